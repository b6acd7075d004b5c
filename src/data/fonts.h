// The two fonts, their shared character map and the logo picture.
#pragma once
#include <array>
#include <cstdint>

namespace vd::data {

constexpr std::uint8_t noGlyph = 255;
constexpr int glyphCount = 46;
constexpr int blockGlyphCount = 34;
constexpr int glyphBitmapBytes = 5492;

// Character code -> glyph index (0..45), or noGlyph.
extern const std::array<std::uint8_t, 256> characterMap;

// GlyphFont: offset of the glyph's bitmap from the start of glyphBitmaps, width in bytes,
// height in lines. The bitmap is the plane-0 image (width x height bytes) then the plane-1 image.
struct GlyphEntry {
    std::uint16_t offset;
    std::uint16_t width;
    std::uint16_t height;
};
extern const std::array<GlyphEntry, glyphCount> glyphTable;
extern const std::array<std::uint8_t, glyphBitmapBytes> glyphBitmaps;

// BlockFont: 34 glyphs of 8 x 14 one-bit pixels, one byte per line, most significant bit leftmost.
extern const std::array<std::array<std::uint8_t, 14>, blockGlyphCount> blockFont;

// LogoPicture: 35 rows of 63 cells (values 1..3), then the 0 byte where a 36th row would begin.
constexpr int logoColumns = 63;
constexpr int logoRows = 35;
extern const std::array<std::uint8_t, logoColumns * logoRows + 1> logoPicture;

}  // namespace vd::data
