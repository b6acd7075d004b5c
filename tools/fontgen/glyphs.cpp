// The GlyphFont: every glyph rendered from an outline font into its box and reduced to the
// four levels of two bit planes (0 background, 1 and 2 edge shades, 3 ink).
//
// The glyph list (tools/fontgen/glyphs.txt) gives, per glyph, the character, the code point
// to take from the font, the box (width in bytes, height in lines) and the rectangle in the box
// that the outline's ink box is fitted to; further parts ("+ U+XXXX left top right bottom") are
// drawn over it. A "pixels" block replaces a rendered glyph by hand.
#include "builders.h"
#include "data/fonts.h"
#include "raster.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <sstream>

namespace vd::fontgen {
namespace {

// Turns the glyph list into C++ source for a table of glyph entries and the bitmaps they refer to.
// parseSpec fills one GlyphSpec per glyph index and refuses a list that leaves one out.
// buildGlyphFont then goes through the indices in order, takes the levels from a hand-drawn block
// or else from the rendered parts, and packs them into two bit planes. It appends all bitmaps to
// one byte array, so an entry's offset depends on the sizes of the glyphs before it.
struct GlyphPart {
    std::uint32_t codePoint;
    InkRect rect;
};

// One entry of the list. given is set once the entry's line has passed its checks, and it is what
// detects duplicates, omissions and a pixels block that comes too early.
struct GlyphSpec {
    bool given = false;
    int widthBytes = 0;
    int height = 0;
    std::vector<GlyphPart> parts;
    std::vector<std::uint8_t> handLevels;  // width*8 x height levels, or empty
};

std::string where(std::size_t lineIndex) { return "line " + std::to_string(lineIndex + 1) + ": "; }

// Only one-byte names can be looked up; a character that takes several bytes in UTF-8 yields
// noGlyph.
int glyphIndexOf(const std::string& name) {
    if (name.size() != 1) return data::noGlyph;
    return data::characterMap[std::uint8_t(name[0])];
}

// Expects specs in its default state, because given flags or parts left from earlier use would
// count as part of this list.
bool parseSpec(const std::string& text, std::array<GlyphSpec, data::glyphCount>& specs,
               std::string& error) {
    const std::vector<std::string> lines = splitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (isCommentOrBlank(lines[i])) continue;
        std::istringstream in(lines[i]);
        std::string name;
        in >> name;
        if (name == "pixels") {
            // pixels C, then one line per glyph line: '.' for 0, or the level 1, 2 or 3.
            in >> name;
            const int g = glyphIndexOf(name);
            // The glyph's own line has to come first, since its box decides how many pixel lines
            // follow and how long they are.
            if (g == data::noGlyph || !specs[std::size_t(g)].given) {
                error = where(i) + "pixels for an unknown or not yet listed glyph";
                return false;
            }
            GlyphSpec& s = specs[std::size_t(g)];
            const std::size_t w = std::size_t(s.widthBytes) * 8;
            // A later pixels block for the same glyph replaces the earlier one instead of adding
            // to it.
            s.handLevels.clear();
            for (int row = 0; row < s.height; ++row) {
                // Consumes the block's lines inside the outer loop, which then continues after
                // them. Lines here are not tested for being comments or blank: each one counts as
                // a row of pixels.
                ++i;
                if (i >= lines.size() || lines[i].size() != w) {
                    error = where(i) + "expected a line of " + std::to_string(w) + " pixels";
                    return false;
                }
                for (char c : lines[i]) {
                    if (c == '.') {
                        s.handLevels.push_back(0);
                    } else if (c >= '1' && c <= '3') {
                        s.handLevels.push_back(std::uint8_t(c - '0'));
                    } else {
                        error = where(i) + "pixels are '.', '1', '2' or '3'";
                        return false;
                    }
                }
            }
            continue;
        }
        // C U+XXXX WIDTHxHEIGHT left top right bottom [+ U+XXXX left top right bottom]...
        const int g = glyphIndexOf(name);
        if (g == data::noGlyph) {
            error = where(i) + "'" + name + "' has no glyph in the character map";
            return false;
        }
        GlyphSpec& s = specs[std::size_t(g)];
        if (s.given) {
            error = where(i) + "'" + name + "' is listed twice";
            return false;
        }
        std::string source;
        std::string size;
        InkRect rect{};
        in >> source >> size >> rect.left >> rect.top >> rect.right >> rect.bottom;
        char x = 0;
        std::istringstream sizeIn(size);
        // One test of the stream covers all fields, because a failed read makes the later ones
        // fail too. A size such as 2x14 is read as number, character, number.
        if (!in || source.rfind("U+", 0) != 0 || !(sizeIn >> s.widthBytes >> x >> s.height) || x != 'x') {
            error = where(i) + "expected: char U+XXXX WxH left top right bottom";
            return false;
        }
        // The digits after "U+" are hexadecimal: U+0041 becomes 65.
        s.parts.push_back({std::uint32_t(std::stoul(source.substr(2), nullptr, 16)), rect});
        std::string plus;
        // Ends when the line has no more words. Each further part reads all four edges anew, so
        // nothing carries over from the previous rectangle.
        while (in >> plus) {
            if (plus != "+" || !(in >> source >> rect.left >> rect.top >> rect.right >> rect.bottom) ||
                source.rfind("U+", 0) != 0) {
                error = where(i) + "expected: + U+XXXX left top right bottom";
                return false;
            }
            s.parts.push_back({std::uint32_t(std::stoul(source.substr(2), nullptr, 16)), rect});
        }
        // The box width is given in bytes but the rectangles are in pixels: with 2 bytes, right
        // may be at most 16.
        const double boxWidth = s.widthBytes * 8;
        for (const GlyphPart& part : s.parts) {
            const InkRect& r = part.rect;
            // Also guarantees a box of at least 8 by 1 pixels for every accepted glyph, so the
            // level buffers are never empty.
            if (s.widthBytes < 1 || s.height < 1 || r.left < 0 || r.right > boxWidth || r.top < 0 ||
                r.bottom > s.height || r.left >= r.right || r.top >= r.bottom) {
                error = where(i) + "the ink rectangle must lie inside the box";
                return false;
            }
        }
        s.given = true;
    }
    for (int g = 0; g < data::glyphCount; ++g) {
        if (!specs[std::size_t(g)].given) {
            error = "glyph " + std::to_string(g) + " is not listed";
            return false;
        }
    }
    return true;
}

// Coverage 0..255 to the nearest of four levels.
std::uint8_t level(std::uint8_t coverage) { return std::uint8_t((coverage * 3 + 127) / 255); }

}  // namespace

bool buildGlyphFont(const std::string& fontPath, const std::string& spec, std::string& cpp,
                    std::string& error) {
    std::array<GlyphSpec, data::glyphCount> specs{};
    // Parsing comes before the font is opened, so this early return has nothing to close.
    if (!parseSpec(spec, specs, error)) return false;
    FontFile* font = openFont(fontPath, error);
    if (font == nullptr) return false;

    std::vector<std::uint8_t> bitmaps;
    std::vector<std::array<int, 3>> table;
    std::string art;  // every glyph as text, for looking at
    for (int g = 0; g < data::glyphCount; ++g) {
        const GlyphSpec& s = specs[std::size_t(g)];
        const int w = s.widthBytes * 8;
        std::vector<std::uint8_t> levels = s.handLevels;
        // Levels drawn by hand replace the rendering completely; the glyph's parts are then not
        // rendered at all.
        if (levels.empty()) {
            std::vector<std::uint8_t> coverage(std::size_t(w) * std::size_t(s.height), 0);
            for (const GlyphPart& part : s.parts) {
                std::vector<std::uint8_t> grey;
                if (!renderGlyph(font, part.codePoint, part.rect, w, s.height, grey, error)) {
                    closeFont(font);
                    return false;
                }
                // Keeps the stronger coverage of each pixel. Where parts give 200 and 90 the
                // result is 200, and the empty area of a later part does not erase an earlier one.
                for (std::size_t p = 0; p < grey.size(); ++p) coverage[p] = std::max(coverage[p], grey[p]);
            }
            // Rounding happens after the parts are merged: 0 to 42 become level 0, 43 to 127 level
            // 1, 128 to 212 level 2 and 213 to 255 level 3.
            for (std::uint8_t c : coverage) levels.push_back(level(c));
        }
        // The offset must be taken before this glyph's bytes are appended. A 2-byte by 14-line
        // glyph takes 2 * 14 * 2 = 56 bytes, so the next entry's offset is 56 higher.
        table.push_back({int(bitmaps.size()), s.widthBytes, s.height});
        // All lines of plane 0, the low bit of each level, come before those of plane 1. Level 2
        // sets a bit only in plane 1, level 3 in both.
        for (int plane = 0; plane < 2; ++plane) {
            for (int y = 0; y < s.height; ++y) {
                for (int bx = 0; bx < s.widthBytes; ++bx) {
                    std::uint8_t byte = 0;
                    for (int k = 0; k < 8; ++k) {
                        const std::uint8_t v = levels[std::size_t(y * w + bx * 8 + k)];
                        // The leftmost of the eight pixels goes to the top bit.
                        if ((v >> plane) & 1) byte |= std::uint8_t(0x80 >> k);
                    }
                    bitmaps.push_back(byte);
                }
            }
        }
        art += "// glyph " + std::to_string(g) + "\n";
        for (int y = 0; y < s.height; ++y) {
            art += "//   ";
            for (int x = 0; x < w; ++x) {
                const std::uint8_t v = levels[std::size_t(y * w + x)];
                // These are the characters a pixels block accepts, so a printed glyph can be
                // copied into the list, without its "//   " prefix, and touched up there.
                art += v == 0 ? '.' : char('0' + v);
            }
            art += "\n";
        }
    }
    closeFont(font);
    // The emitted array is declared with glyphBitmapBytes elements, so changing a box size in the
    // list means changing that constant too.
    if (bitmaps.size() != std::size_t(data::glyphBitmapBytes)) {
        error = "the glyphs take " + std::to_string(bitmaps.size()) + " bytes, not " +
                std::to_string(data::glyphBitmapBytes);
        return false;
    }

    // Only the font's file name is written, so its directory does not alter the output. With no
    // '/' in the path, npos + 1 wraps to 0 and the whole string is kept.
    cpp = generatedHeader("tools/fontgen/glyphs.txt and " + fontPath.substr(fontPath.find_last_of('/') + 1));
    cpp += "#include \"data/fonts.h\"\n\nnamespace vd::data {\n\n";
    cpp += "const std::array<GlyphEntry, glyphCount> glyphTable{{\n";
    char buf[64];
    for (const auto& e : table) {
        // Three ints of at most 11 characters plus the punctuation come to 45, which fits the
        // buffer.
        std::snprintf(buf, sizeof buf, "    {%d, %d, %d},\n", e[0], e[1], e[2]);
        cpp += buf;
    }
    cpp += "}};\n\nconst std::array<std::uint8_t, glyphBitmapBytes> glyphBitmaps{{\n";
    cpp += hexBytes(bitmaps.data(), bitmaps.size(), "    ");
    cpp += "}};\n\n}  // namespace vd::data\n\n";
    cpp += "// The glyphs as levels ('.' background, 1 and 2 shades, 3 ink):\n" + art;
    return true;
}

}  // namespace vd::fontgen
