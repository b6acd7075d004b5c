// Builds the text-mode character sets from packaged PSF console fonts (already decompressed):
// every code page 437 character is looked up through the font's Unicode table. The few symbols
// such fonts lack are drawn here.
//
// usage: consolefont FONT14.psf FONT16.psf OUT.cpp
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// Code page 437 as Unicode, the standard mapping (0x00-0x1F as the display glyphs).
constexpr std::array<char32_t, 256> cp437{
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

struct Psf {
    int height = 0;
    int count = 0;
    std::vector<std::vector<std::uint8_t>> glyphs;  // one byte per line (8 pixels wide)
    std::map<char32_t, int> byCodePoint;
};

std::uint32_t le32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

bool readPsf(const char* path, Psf& psf) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (d.size() < 4) return false;
    std::size_t pos = 0, bytesPerGlyph = 0;
    bool unicode = false, psf2 = false;
    if (d[0] == 0x36 && d[1] == 0x04) {  // PSF1
        psf.count = (d[2] & 1) ? 512 : 256;
        unicode = d[2] & 6;
        psf.height = d[3];
        bytesPerGlyph = psf.height;
        pos = 4;
    } else if (d[0] == 0x72 && d[1] == 0xB5 && d[2] == 0x4A && d[3] == 0x86) {  // PSF2
        psf2 = true;
        const std::uint32_t header = le32(d, 8), flags = le32(d, 12);
        psf.count = static_cast<int>(le32(d, 16));
        bytesPerGlyph = le32(d, 20);
        psf.height = static_cast<int>(le32(d, 24));
        if (le32(d, 28) != 8) return false;
        unicode = flags & 1;
        pos = header;
    } else {
        return false;
    }
    for (int g = 0; g < psf.count; ++g) {
        psf.glyphs.emplace_back(d.begin() + static_cast<long>(pos), d.begin() + static_cast<long>(pos + bytesPerGlyph));
        pos += bytesPerGlyph;
    }
    if (!unicode) return true;
    int glyph = 0;
    while (pos < d.size() && glyph < psf.count) {
        if (!psf2) {
            const std::uint16_t v = static_cast<std::uint16_t>(d[pos] | d[pos + 1] << 8);
            pos += 2;
            if (v == 0xFFFF) ++glyph;
            else if (v != 0xFFFE) psf.byCodePoint.emplace(v, glyph);
        } else {
            const std::uint8_t b = d[pos];
            if (b == 0xFF) { ++glyph; ++pos; continue; }
            if (b == 0xFE) { ++pos; continue; }
            char32_t cp = 0;
            int extra = 0;
            if (b < 0x80) cp = b;
            else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; extra = 1; }
            else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; extra = 2; }
            else { cp = b & 0x07; extra = 3; }
            ++pos;
            for (int i = 0; i < extra && pos < d.size(); ++i) cp = cp << 6 | (d[pos++] & 0x3F);
            psf.byCodePoint.emplace(cp, glyph);
        }
    }
    return true;
}

// Glyphs drawn here when a font lacks the code point: scaled from an 8x8 design.
std::vector<std::uint8_t> fallback(char32_t cp, int height) {
    std::array<std::uint8_t, 8> g{};
    switch (cp) {
        case 0x20A7: g = {0xF8, 0xCC, 0xCC, 0xFA, 0xC6, 0xCF, 0xC6, 0xC7}; break;  // peseta
        case 0x2310: g = {0x00, 0x00, 0x00, 0xFC, 0xC0, 0xC0, 0x00, 0x00}; break;  // reversed not
        case 0x2302: g = {0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0x00, 0x00}; break;  // house
        // Block elements, which the text pages draw their panels with.
        case 0x2580: g = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}; break;  // upper half
        case 0x2584: g = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}; break;  // lower half
        case 0x258C: g = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}; break;  // left half
        case 0x2590: g = {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}; break;  // right half
        case 0x2593: g = {0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77}; break;  // dark shade
        default: g = {0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00}; break;      // a box
    }
    std::vector<std::uint8_t> out(height, 0);
    for (int y = 0; y < height; ++y) out[y] = g[y * 8 / height];
    return out;
}

bool emit(std::FILE* f, const Psf& psf, const char* name, int height) {
    std::fprintf(f, "const std::array<std::array<std::uint8_t, %d>, 256> %s{{\n", height, name);
    for (int c = 0; c < 256; ++c) {
        std::vector<std::uint8_t> g;
        const auto it = psf.byCodePoint.find(cp437[c]);
        if (c == 0) g.assign(height, 0);
        else if (it != psf.byCodePoint.end()) g = psf.glyphs[it->second];
        else if (psf.byCodePoint.empty() && c < psf.count) g = psf.glyphs[c];
        else g = fallback(cp437[c], height);
        g.resize(height, 0);
        std::fprintf(f, "    {{");
        for (int y = 0; y < height; ++y) std::fprintf(f, "0x%02X%s", g[y], y + 1 < height ? "," : "");
        std::fprintf(f, "}},\n");
    }
    std::fprintf(f, "}};\n\n");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: consolefont FONT14.psf FONT16.psf OUT.cpp\n");
        return 2;
    }
    Psf f14, f16;
    if (!readPsf(argv[1], f14) || f14.height != 14) {
        std::fprintf(stderr, "consolefont: %s is not an 8x14 PSF font\n", argv[1]);
        return 1;
    }
    if (!readPsf(argv[2], f16) || f16.height != 16) {
        std::fprintf(stderr, "consolefont: %s is not an 8x16 PSF font\n", argv[2]);
        return 1;
    }
    std::FILE* out = std::fopen(argv[3], "w");
    if (!out) {
        std::perror(argv[3]);
        return 1;
    }
    std::fprintf(out, "// Generated by tools/consolefont from packaged console fonts. Do not edit.\n");
    std::fprintf(out, "#include \"pc/textfont.h\"\n\nnamespace vd::pc {\n\n");
    emit(out, f14, "textFont14", 14);
    emit(out, f16, "textFont16", 16);
    std::fprintf(out, "const std::array<char32_t, 256> cp437Unicode{\n");
    for (int c = 0; c < 256; ++c) std::fprintf(out, "0x%04X,%s", static_cast<unsigned>(cp437[c]), c % 16 == 15 ? "\n" : "");
    std::fprintf(out, "};\n\n}  // namespace vd::pc\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
