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

struct FontFile;  // one FreeType library and face

FontFile* openFont(const std::string& path, std::string& error);
void closeFont(FontFile* font);

// Renders codePoint so that its ink box lands on rect, into a width x height grey map
// (0..255, row by row from the top).
bool renderGlyph(FontFile* font, std::uint32_t codePoint, const InkRect& rect,
                 int width, int height, std::vector<std::uint8_t>& grey, std::string& error);

}  // namespace vd::fontgen
