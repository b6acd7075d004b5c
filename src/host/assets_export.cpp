/*
 * Renders the font and logo tables into RGB sheets in memory and saves each as a PNG, without
 * going through the PC's display. exportAssets makes the directory, then runs the three exporters
 * in turn and stops at the first that fails. Each exporter works out its sheet size, fills an
 * Image, paints enlarged pixels with Image::block and hands the result to the local writePng. The
 * layout sums and the drawing loops use the same cell sizes and must change together.
 */
#include "host/assets_export.h"

#include "data/fonts.h"
#include "host/frame_image.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <string_view>
#include <vector>


namespace vd::host {
namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

// A 6-bit EGA colour (rgbRGB): the primary bits give two thirds of full intensity, the
// secondary bits one third.
constexpr Rgb egaColour(std::uint8_t c) {
    // Bits 0-2 are the primaries blue, green, red and bits 3-5 their secondaries. 01h gives blue
    // AAh; 09h adds bit 3 and gives AAh + 55h = FFh, the largest sum, so a channel cannot
    // overflow.
    auto channel = [c](int primary, int secondary) {
        return std::uint8_t(((c >> primary) & 1) * 0xAA + ((c >> secondary) & 1) * 0x55);
    };
    return {channel(2, 5), channel(1, 4), channel(0, 3)};
}

// The greys of the text planes (black, dark grey 38h, light grey 07h, white 3Fh), and the
// opening's logo colours for values 1, 2, 3 (09h, 01h, 08h).
constexpr std::array<Rgb, 4> glyphGreys{egaColour(0x00), egaColour(0x38), egaColour(0x07), egaColour(0x3F)};
constexpr std::array<Rgb, 4> logoColours{egaColour(0x00), egaColour(0x09), egaColour(0x01), egaColour(0x08)};
constexpr Rgb sheetBackground{0x30, 0x30, 0x48};  // between glyph boxes, so each box shows

// Rows run from the top without padding, three bytes a pixel: pixel (x, y) starts at (y x width +
// x) x 3.
struct Image {
    int width;
    int height;
    std::vector<std::uint8_t> rgb;

    Image(int w, int h, Rgb fill) : width(w), height(h), rgb(std::size_t(w) * std::size_t(h) * 3) {
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            rgb[i] = fill.r;
            rgb[i + 1] = fill.g;
            rgb[i + 2] = fill.b;
        }
    }
    void block(int x, int y, int w, int h, Rgb c) {
        for (int yy = y; yy < y + h; ++yy) {
            for (int xx = x; xx < x + w; ++xx) {
                // The clip has to come before the index: a negative x would become a huge offset,
                // and x = width would land on the next row.
                if (xx < 0 || yy < 0 || xx >= width || yy >= height) continue;
                std::uint8_t* p = &rgb[(std::size_t(yy) * std::size_t(width) + std::size_t(xx)) * 3];
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
        }
    }
};

// A glyph's level at (x, y): plane-0 bit plus twice the plane-1 bit.
int glyphLevel(int glyph, int x, int y) {
    // The index is not checked, so callers must sort out noGlyph (255) first; it lies far beyond
    // the 46 entries.
    const data::GlyphEntry& e = data::glyphTable[std::size_t(glyph)];
    const std::size_t plane = std::size_t(e.width) * e.height;
    // In a glyph 3 bytes wide, pixel (10, 2) is in byte 2 x 3 + 1 = 7, bit 7 - 2 = 5; the same bit
    // of plane 1 lies width x height bytes further on.
    const std::size_t at = e.offset + std::size_t(y) * e.width + std::size_t(x / 8);
    const int bit = 7 - x % 8;
    return ((data::glyphBitmaps[at] >> bit) & 1) | (((data::glyphBitmaps[at + plane] >> bit) & 1) << 1);
}

// Level 0 is painted too, in black, so the glyph's whole box covers the sheet's background.
void drawGlyph(Image& image, int glyph, int x0, int y0, int zoom) {
    const data::GlyphEntry& e = data::glyphTable[std::size_t(glyph)];
    for (int y = 0; y < e.height; ++y) {
        for (int x = 0; x < e.width * 8; ++x) {
            image.block(x0 + x * zoom, y0 + y * zoom, zoom, zoom, glyphGreys[std::size_t(glyphLevel(glyph, x, y))]);
        }
    }
}

// Texts are laid out as the demo draws them: boxes side by side, 16 pixels for a character
// without a glyph.
int glyphTextWidth(std::string_view text) {
    // Counts unzoomed pixels and must advance exactly as drawGlyphText does, since the sheet width
    // and the black strip behind a sample are taken from it.
    int w = 0;
    for (char c : text) {
        const std::uint8_t g = data::characterMap[std::uint8_t(c)];
        w += g == data::noGlyph ? 16 : data::glyphTable[g].width * 8;
    }
    return w;
}

void drawGlyphText(Image& image, std::string_view text, int x, int y, int zoom) {
    for (char c : text) {
        // The cast keeps a character above 7Fh from becoming a negative index where char is
        // signed.
        const std::uint8_t g = data::characterMap[std::uint8_t(c)];
        if (g == data::noGlyph) {
            x += 16 * zoom;
            continue;
        }
        drawGlyph(image, g, x, y, zoom);
        x += data::glyphTable[g].width * 8 * zoom;
    }
}

// Capitals only, because the map has no small letters and would leave gaps; # stands for the
// closing double quote.
constexpr std::array<std::string_view, 5> glyphSamples{
    "GORTHIX PRESENTS HIS FINAL EGA DEMO",
    "THE VELDRIME DEMO  BY GORTHIX",
    "\"AND I AM CUTE, TOO.# SAID IT'S QUIZ:",
    "(WAVY JUMPS) - 0123456789 ?",
    "BANG. FOR IT HAD BECOME: THE END",
};

// Reports a failure on standard error here, so the exporters can simply return the result.
bool writePng(const std::string& path, const Image& image) {
    std::string error;
    if (host::writePng(path, RgbImage{image.width, image.height, image.rgb}, error)) return true;
    std::fprintf(stderr, "veldrime: %s\n", error.c_str());
    return false;
}

// Every glyph in index order at 4x zoom, then sample lines at 2x.
bool exportGlyphFont(const std::string& path) {
    constexpr int zoom = 4;
    constexpr int perRow = 12;
    // Room for a glyph 5 bytes wide (160 pixels at this zoom) and 25 lines high, plus an 8-pixel
    // gap; a larger glyph would run into its neighbour's cell.
    constexpr int cellW = 5 * 8 * zoom + 8;
    constexpr int cellH = 25 * zoom + 8;
    constexpr int sampleZoom = 2;
    // Rounded up: (46 + 11) / 12 gives 4 rows, the last one partly filled.
    const int rows = (data::glyphCount + perRow - 1) / perRow;
    int sampleW = 0;
    for (std::string_view s : glyphSamples) sampleW = std::max(sampleW, glyphTextWidth(s) * sampleZoom);
    const int width = std::max(perRow * cellW, sampleW) + 8;
    const int samplesTop = rows * cellH + 8;
    const int height = samplesTop + int(glyphSamples.size()) * (26 * sampleZoom + 8) + 8;
    Image image(width, height, sheetBackground);
    for (int g = 0; g < data::glyphCount; ++g) {
        // Glyph 13 goes to column 1 of row 1, at x = 8 + 168 = 176 and y = 8 + 108 = 116.
        drawGlyph(image, g, 8 + (g % perRow) * cellW, 8 + (g / perRow) * cellH, zoom);
    }
    for (std::size_t i = 0; i < glyphSamples.size(); ++i) {
        const int y = samplesTop + int(i) * (26 * sampleZoom + 8);
        // The strip comes first because drawGlyphText paints nothing for a gap, which would
        // otherwise show the sheet's background.
        image.block(8, y, glyphTextWidth(glyphSamples[i]) * sampleZoom, 25 * sampleZoom, glyphGreys[0]);
        drawGlyphText(image, glyphSamples[i], 8, y, sampleZoom);
    }
    return writePng(path, image);
}

// The 34 glyphs at 8x zoom, each 8 x 14 box shown on its own, then a sample line.
bool exportBlockFont(const std::string& path) {
    constexpr int zoom = 8;
    constexpr int perRow = 12;
    constexpr int cellW = 8 * zoom + 8;
    constexpr int cellH = 14 * zoom + 8;
    constexpr std::string_view sample = "SOME SCROLLERS SUCK.?? \"GORTHIX#, IT'S - WHY:";
    constexpr int sampleZoom = 3;
    const int rows = (data::blockGlyphCount + perRow - 1) / perRow;
    // Here the sample decides: 45 characters x 24 pixels = 1080, against 12 x 72 = 864 for the
    // glyph rows.
    const int width = std::max(perRow * cellW, int(sample.size()) * 8 * sampleZoom) + 8;
    const int height = rows * cellH + 8 + 14 * sampleZoom + 8;
    Image image(width, height, sheetBackground);
    auto drawBlock = [&](int glyph, int x0, int y0, int z) {
        for (int y = 0; y < 14; ++y) {
            const std::uint8_t bits = data::blockFont[std::size_t(glyph)][std::size_t(y)];
            for (int x = 0; x < 8; ++x) {
                // One bit a pixel, so only the black and white ends of the grey table are used.
                image.block(x0 + x * z, y0 + y * z, z, z, glyphGreys[(bits >> (7 - x)) & 1 ? 3 : 0]);
            }
        }
    };
    for (int g = 0; g < data::blockGlyphCount; ++g) {
        drawBlock(g, 8 + (g % perRow) * cellW, 8 + (g / perRow) * cellH, zoom);
    }
    int x = 8;
    const int y = rows * cellH + 8;
    for (char c : sample) {
        const std::uint8_t g = data::characterMap[std::uint8_t(c)];
        // One test catches both noGlyph and indices 34-45, the parentheses and digits, which this
        // font lacks; they become black boxes of the same width.
        if (g < data::blockGlyphCount) {
            drawBlock(g, x, y, sampleZoom);
        } else {
            image.block(x, y, 8 * sampleZoom, 14 * sampleZoom, glyphGreys[0]);
        }
        x += 8 * sampleZoom;
    }
    return writePng(path, image);
}

// The picture as the opening shows it, every cell an 8 x 6 block, at 2x zoom on black.
bool exportLogo(const std::string& path) {
    constexpr int zoom = 2;
    constexpr int border = 16;
    // 63 x 16 + 32 = 1040 pixels wide and 35 x 12 + 32 = 452 high.
    Image image(data::logoColumns * 8 * zoom + 2 * border, data::logoRows * 6 * zoom + 2 * border, glyphGreys[0]);
    for (int row = 0; row < data::logoRows; ++row) {
        for (int col = 0; col < data::logoColumns; ++col) {
            const std::uint8_t v = data::logoPicture[std::size_t(row * data::logoColumns + col)];
            // The mask keeps the index inside the four colours whatever the cell holds.
            image.block(border + col * 8 * zoom, border + row * 6 * zoom, 8 * zoom, 6 * zoom, logoColours[v & 3]);
        }
    }
    return writePng(path, image);
}

}  // namespace

int exportAssets(const std::string& dir) {
    // An empty name means the current directory. Missing parents are created as well, and a
    // directory that already exists is no error.
    if (!dir.empty()) {
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        if (error) {
            std::fprintf(stderr, "veldrime: %s: cannot create the directory (%s)\n", dir.c_str(), error.message().c_str());
            return 1;
        }
    }
    // The empty test must come first, as back() is undefined on an empty string.
    const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    // After a failure the later files are not attempted, and those already written stay.
    const bool ok = exportGlyphFont(base + "glyphfont.png") && exportBlockFont(base + "blockfont.png") &&
                    exportLogo(base + "logo.png");
    return ok ? 0 : 1;
}

}  // namespace vd::host
