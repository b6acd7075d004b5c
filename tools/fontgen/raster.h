// Renders one outline glyph of a TrueType font into a box of 2-bit pixels.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vd::fontgen {

// Where the glyph's ink bounding box goes inside the box, in pixels from the box's top-left
// corner (fractions allowed): left and right edges, top and bottom edges.
struct InkRect {
    double left;
    double top;
    double right;
    double bottom;
};

struct InkBox {
    double left;  // font units, y up
    double bottom;
    double right;
    double top;
};

class FontFile;  // opaque; one FreeType library and face

FontFile* openFont(const std::string& path, std::string& error);
void closeFont(FontFile* font);

// The ink bounding box of a code point's outline in font units; false if the font lacks it.
bool inkBox(FontFile* font, std::uint32_t codePoint, InkBox& box);
int unitsPerEm(FontFile* font);

// Bends the part of an outline below the baseline (a tail): its depth is multiplied by squash
// and it is pushed right by shift times its depth, so a downward tail turns towards the right.
struct Bend {
    double squash = 1.0;
    double shift = 0.0;
};

// Renders codePoint, bent, so that its ink box lands on rect, into a width x height grey map
// (0..255, row by row from the top).
bool renderGlyph(FontFile* font, std::uint32_t codePoint, const Bend& bend, const InkRect& rect,
                 int width, int height, std::vector<std::uint8_t>& grey, std::string& error);

}  // namespace vd::fontgen
