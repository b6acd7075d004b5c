// PNG previews of the generated art, drawn the way the sections show it: EGA colours, the
// frames as pages, the pen's brush stamped over the typed lines' boxes, the stars projected.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <stb/stb_image_write.h>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wshadow"
#include <stb/stb_easy_font.h>
#pragma GCC diagnostic pop

#include "emit.h"

namespace vd::artgen {

namespace {

struct Image {
    int width;
    int height;
    std::vector<std::uint8_t> rgb;
    Image(int w, int h, std::uint32_t colour) : width(w), height(h), rgb(std::size_t(w) * h * 3) {
        for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
            put(i, colour);
        }
    }
    void put(std::size_t i, std::uint32_t c) {
        rgb[i * 3] = std::uint8_t(c >> 16);
        rgb[i * 3 + 1] = std::uint8_t(c >> 8);
        rgb[i * 3 + 2] = std::uint8_t(c);
    }
    void set(int x, int y, std::uint32_t c) {
        if (x >= 0 && y >= 0 && x < width && y < height) {
            put(std::size_t(y) * width + x, c);
        }
    }
    void box(int x, int y, int w, int h, std::uint32_t c) {
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
                set(x + i, y + j, c);
            }
        }
    }
    void save(const std::string& path, int scaleX = 1, int scaleY = 1) const {
        std::vector<std::uint8_t> big(std::size_t(width) * scaleX * height * scaleY * 3);
        for (int y = 0; y < height * scaleY; ++y) {
            for (int x = 0; x < width * scaleX; ++x) {
                std::memcpy(&big[(std::size_t(y) * width * scaleX + x) * 3], &rgb[(std::size_t(y / scaleY) * width + x / scaleX) * 3], 3);
            }
        }
        if (!stbi_write_png(path.c_str(), width * scaleX, height * scaleY, 3, big.data(), width * scaleX * 3)) {
            throw std::runtime_error("cannot write " + path);
        }
    }
};

// EGA 6-bit colour (bits 0-2 blue, green, red at 2/3; bits 3-5 the same at 1/3) as 0xRRGGBB.
std::uint32_t ega(int c) {
    auto level = [&](int primary, int secondary) { return ((c >> primary) & 1) * 0xAA + ((c >> secondary) & 1) * 0x55; };
    return std::uint32_t(level(2, 5) << 16 | level(1, 4) << 8 | level(0, 3));
}

// Simple text for labels, from stb_easy_font's quads, scaled.
void label(Image& image, int x, int y, const std::string& text, std::uint32_t colour, int scale = 1) {
    static float buffer[9999 * 4];
    std::string copy = text;
    unsigned char white[4] = {255, 255, 255, 255};
    const int quads = stb_easy_font_print(0, 0, copy.data(), white, buffer, sizeof buffer);
    for (int q = 0; q < quads; ++q) {
        const float* v = &buffer[q * 16];  // four vertices of x, y, z, colour
        for (int j = int(v[1]) * scale; j < int(v[9]) * scale; ++j) {
            for (int i = int(v[0]) * scale; i < int(v[4]) * scale; ++i) {
                image.set(x + i, y + j, colour);
            }
        }
    }
}

constexpr int frameBytes = 8000;

bool framePixel(const std::vector<std::uint8_t>& frames, int frame, int x, int y) {
    return frames[std::size_t(frame) * frameBytes + y * 40 + x / 8] & (0x80 >> (x % 8));
}

void previewRings(const ArtData& art, const std::string& dir) {
    const auto& frames = art.rings.frames;
    Image sheet(4 * 324 - 4, 2 * 204 - 4, 0x808080);
    for (int k = 0; k < 8; ++k) {
        const int ox = (k % 4) * 324;
        const int oy = (k / 4) * 204;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                sheet.set(ox + x, oy + y, framePixel(frames, k, x, y) ? 0xFFFFFF : 0x000000);
            }
        }
    }
    sheet.save(dir + "/rings_frames.png", 1, 1);

    // Page 4 (frame 0 as drawn in plane 2, turned in plane 3, stripes in planes 0-1) under
    // palette A of each of the four stages.
    constexpr int stagePalettes[4][16] = {
        {0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01},
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x39, 0x3B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x39, 0x3B},
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x39, 0x3B, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},
        {0x3E, 0x3C, 0x04, 0x00, 0x00, 0x01, 0x39, 0x3B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    };
    constexpr int stripe[16] = {1, 1, 2, 2, 3, 3, 3, 3, 2, 2, 1, 1, 0, 0, 0, 0};
    Image scenes(2 * 324 - 4, 2 * 204 - 4, 0x808080);
    const int page = 4;
    const int frame = (page + 4) % 8;
    for (int s = 0; s < 4; ++s) {
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const int value = stripe[(y + 2 * page) % 16] | framePixel(frames, frame, x, y) << 2 |
                                  framePixel(frames, frame, 319 - x, 199 - y) << 3;
                scenes.set((s % 2) * 324 + x, (s / 2) * 204 + y, ega(stagePalettes[s][value]));
            }
        }
    }
    scenes.save(dir + "/rings_stages.png", 2, 2);
}

// Glyph widths in bytes of the typewriter's font (the comma hangs 2 lines lower, the quotes
// and apostrophe are 6 lines high); characters without a glyph advance by 2 bytes.
int glyphWidth(char c) {
    switch (c) {
        case 'A': case 'M': case 'Q': case 'V': return 4;
        case 'W': return 5;
        case 'I': case '1': case '5': case '6': case '8': case '9': case '-': return 2;
        case '.': case ':': case '(': case ')': case ',': case '\'': return 1;
        case '"': case '#': return 2;
        default: return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '?' ? 3 : 0;
    }
}

struct Typed {
    int line;
    int byte;
    const char* text;
};

void drawTyped(Image& image, const Typed& t) {
    int x = t.byte * 8;
    for (const char* p = t.text; *p; ++p) {
        const int w = glyphWidth(*p);
        if (w == 0) {
            x += 16;
            continue;
        }
        const int h = *p == ',' ? 25 : (*p == '\'' || *p == '"') ? 6 : 23;
        image.box(x, t.line, w * 8, h, ega(0x07));
        label(image, x + 2, t.line + 2, std::string(1, *p), ega(0x00), 3);
        x += w * 8;
    }
}

void previewPen(const ArtData& art, const std::string& dir) {
    const std::vector<std::vector<Typed>> typed = {
        {{143, 27, "THE END"}},
        {{43, 25, "YES, IT IS"}, {133, 27, "THE END"}},
        {{163, 15, "WHAT'S NEXT THEN?"}},
        {{133, 10, "WOW,  THAT'S AMAZING."}, {163, 15, "HOW DO YOU DO IT?"}},
    };
    for (std::size_t n = 0; n < art.pen.size(); ++n) {
        Image image(640, 350, ega(0x3F));
        for (const Typed& t : typed[std::min(n, typed.size() - 1)]) {
            drawTyped(image, t);
        }
        for (const PenPoint& p : art.pen[n].records) {
            if ((p.x == 4 && p.y == 4) || (p.x == 2 && p.y == 2)) {
                continue;
            }
            const std::uint8_t* copy = &art.brush[std::size_t(p.x % 8) * 10];
            for (int row = 0; row < 5; ++row) {
                for (int bit = 0; bit < 16; ++bit) {
                    if (copy[row * 2 + bit / 8] & (0x80 >> (bit % 8))) {
                        image.set((p.x / 8) * 8 + bit, p.y + row, ega(0x01));
                    }
                }
            }
        }
        // Shown at the monitor's proportions: 640 x 350 on 4:3 is about 640 x 480.
        Image tall(640, 480, 0);
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                std::memcpy(&tall.rgb[(std::size_t(y) * 640 + x) * 3], &image.rgb[(std::size_t(y * 350 / 480) * 640 + x) * 3], 3);
            }
        }
        image.save(dir + "/pen_" + std::to_string(n + 1) + ".png");
        tall.save(dir + "/pen_" + std::to_string(n + 1) + "_4x3.png");
    }
}

void previewStars(const ArtData& art, const std::string& dir) {
    // Stars as formPicture places them, each segment picked through the reference table, drawn
    // at depth 400 (divisor 101) in the upper half and at depth 100 (divisor 26) in the lower.
    Image image(640, 700, 0);
    Prng rng{12345};
    for (int depth : {400, 100}) {
        const int d = depth / 4 + 1;
        const int top = depth == 400 ? 0 : 350;
        const std::uint32_t colour = ega(depth == 400 ? 0x09 : 0x1B);
        for (int n = 0; n < 1600; ++n) {
            const Segment& s = art.stars.segments[art.stars.picks[rng.next() % 51]];
            const int along = s.start + int(rng.next() % std::uint32_t(s.length));
            const int x = s.vertical ? s.fixed : along;
            const int y = s.vertical ? along : s.fixed;
            image.set(x / d + 320, top + y / d + 175, colour);
        }
    }
    label(image, 4, 4, "depth 400", 0x808080, 2);
    label(image, 4, 354, "depth 100", 0x808080, 2);
    image.save(dir + "/stars.png");
}

void previewScroller(const ArtData& art, const std::string& dir) {
    // The 204-byte scene line of planes 0 and 1, coloured as the letters show it: colour 8
    // where neither is set, 9 and 11 (05h) where plane 0 is, 10 (20h) where only plane 1 is.
    constexpr int lineBytes = 204;
    constexpr int lines = 300;
    std::vector<std::uint8_t> plane0(std::size_t(lineBytes) * lines), plane1(plane0.size());
    const auto& e = art.scroller.entries;
    const auto& b = art.scroller.bitmaps;
    for (int i = 0; i < e[2]; ++i) {
        std::fill_n(&plane0[std::size_t(20 + i) * lineBytes], lineBytes, b[e[0] + i]);
    }
    for (int i = 0; i < e[5]; ++i) {
        std::fill_n(&plane1[std::size_t(118 + i) * lineBytes], lineBytes, b[e[3] + i]);
    }
    const int placement[7][2] = {{2, 20}, {4, 55}, {3, 80}, {5, 110}, {4, 135}, {6, 150}, {3, 172}};
    for (const auto& [entry, at] : placement) {
        const int position = e[entry * 3];
        const int width = e[entry * 3 + 1];
        for (int row = 0; row < e[entry * 3 + 2]; ++row) {
            std::copy_n(&b[position + row * width], width, &plane0[std::size_t(92 + row) * lineBytes + at]);
        }
    }
    Image image(lineBytes * 8, lines, 0);
    for (int y = 0; y < lines; ++y) {
        for (int x = 0; x < lineBytes * 8; ++x) {
            const std::size_t i = std::size_t(y) * lineBytes + x / 8;
            const int bit = 0x80 >> (x % 8);
            image.set(x, y, ega((plane0[i] & bit) ? 0x05 : (plane1[i] & bit) ? 0x20 : 0x08));
        }
    }
    image.save(dir + "/scroller_scene.png");
    // The left 640 pixels, as the first frame shows them, at the monitor's proportions.
    Image first(640, lines, 0);
    for (int y = 0; y < lines; ++y) {
        std::memcpy(&first.rgb[std::size_t(y) * 640 * 3], &image.rgb[std::size_t(y) * image.width * 3], 640 * 3);
    }
    first.save(dir + "/scroller_view.png", 2, 3);
}

void previewPositions(const ArtData& art, const std::string& dir) {
    const auto& table = art.positions;
    auto split = [](int entry, int& dx, int& dy) {
        dy = int(std::lround(entry / 320.0));
        dx = entry - dy * 320;
    };
    // dx (blue) and dy (red) against the index, one pixel per entry, stretch boundaries in grey.
    Image graph(int(table.size()), 320, 0xFFFFFF);
    for (int boundary : {138, 496, 616, 692, 764, 1844, 1940, 2120, 2504}) {
        graph.box(boundary, 0, 1, 320, 0xC0C0C0);
    }
    graph.box(0, 160, int(table.size()), 1, 0xC0C0C0);
    for (std::size_t i = 0; i < table.size(); ++i) {
        int dx = 0, dy = 0;
        split(table[i], dx, dy);
        graph.box(int(i), 160 - dx, 1, 2, 0x0000C0);
        graph.box(int(i), 160 - dy, 1, 2, 0xC00000);
    }
    graph.save(dir + "/positions_graph.png");

    // The paths on the 320 x 200 screen with the balls' offsets: the column (x = 159), the
    // spiral and the outline (from 159, 95) and the wave (row from 27, 95), balls stamped at
    // every entry of the outline and dots elsewhere.
    auto screenOf = [](int entry, int baseX, int baseY, int& x, int& y) {
        const int p = entry + baseY * 320 + baseX;
        x = p % 320;
        y = p / 320;
    };
    Image paths(2 * 324 - 4, 2 * 204 - 4, 0x808080);
    struct Panel {
        int first, last, baseX, baseY;
    };
    const Panel panels[4] = {{0, 692, 159, 182}, {764, 1844, 159, 95}, {1940, 2120, 27, 95}, {2504, 2825, 159, 95}};
    for (int n = 0; n < 4; ++n) {
        const int ox = (n % 2) * 324;
        const int oy = (n / 2) * 204;
        paths.box(ox, oy, 320, 200, 0);
        paths.box(ox + 27, oy + 6, 291 - 27 + 24, 183 - 6 + 14, 0x101030);  // where balls may go
        for (int i = panels[n].first; i < panels[n].last; ++i) {
            int x = 0, y = 0;
            screenOf(table[std::size_t(i)], panels[n].baseX, panels[n].baseY, x, y);
            if (n == 3) {
                const std::uint8_t* ball = &art.ball[0];
                for (int row = 0; row < 14; ++row) {
                    for (int bit = 0; bit < 24; ++bit) {
                        if (ball[row * 3 + bit / 8] & (0x80 >> (bit % 8))) {
                            paths.set(ox + x + bit, oy + y + row, ega(0x3C));
                        }
                    }
                }
            } else {
                paths.set(ox + x + 8, oy + y + 7, n == 1 ? ega(0x3D) : ega(0x3C));
            }
        }
    }
    paths.save(dir + "/positions_paths.png", 2, 2);

    // The outline as the section shows it: the twelve balls started 32 entries apart in the rest
    // before the outline, one entry per frame, with the three older planes of the trail (8, 16
    // and 24 frames back) in their dimmer colours; two moments of the last path record.
    Image outline(2 * 324 - 4, 204 - 4, 0x808080);
    const int moments[2] = {400, 599};
    for (int n = 0; n < 2; ++n) {
        const int ox = n * 324;
        outline.box(ox, 0, 320, 200, 0);
        const std::uint32_t shades[4] = {ega(0x01), ega(0x39), ega(0x3D), ega(0x3C)};
        for (int age = 3; age >= 0; --age) {
            const int frames = moments[n] - 8 * age;
            for (int object = 0; object < 12; ++object) {
                int position = 2120 + 32 * object;
                for (int f = 0; f < frames; ++f) {
                    position += 1;
                    if (position >= 2825) {
                        position = position - 2825 + 2504;
                    }
                }
                int x = 0, y = 0;
                screenOf(table[std::size_t(position)], 159, 95, x, y);
                for (int row = 0; row < 14; ++row) {
                    for (int bit = 0; bit < 24; ++bit) {
                        if (art.ball[std::size_t(row * 3 + bit / 8)] & (0x80 >> (bit % 8))) {
                            outline.set(ox + x + bit, y + row, shades[3 - age]);
                        }
                    }
                }
            }
        }
    }
    outline.save(dir + "/objects_outline.png", 2, 2);
}

}  // namespace

void writePreviews(const ArtData& art, const std::string& dir) {
    previewRings(art, dir);
    previewPen(art, dir);
    previewStars(art, dir);
    previewScroller(art, dir);
    previewPositions(art, dir);
}

}  // namespace vd::artgen
