#include "pc/ega.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "pc/textfont.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vd::pc {
namespace {

constexpr std::array<std::uint8_t, 16> palette200{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                                  0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
constexpr std::array<std::uint8_t, 16> palette350{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                  0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

}  // namespace

void egaPortWrite(Ega& ega, std::uint16_t port, std::uint8_t value) {
    switch (port) {
        case port::attributeController:
            if (!ega.attributeFlipFlopData) {
                ega.attributeIndex = value & 0x3F;
            } else {
                ega.attribute[ega.attributeIndex & 0x1F] = value;
            }
            ega.attributeFlipFlopData = !ega.attributeFlipFlopData;
            return;
        case port::sequencerIndex: ega.sequencerIndex = value & 7; return;
        case port::sequencerData: ega.sequencer[ega.sequencerIndex & 7] = value; return;
        case port::graphicsIndex: ega.graphicsIndex = value & 0x0F; return;
        case port::graphicsData: egaGraphicsDataWrite(ega, value); return;
        case port::crtcIndex: ega.crtcIndex = value & 0x1F; return;
        case port::crtcData: ega.crtc[ega.crtcIndex & 0x1F] = value; return;
        default: return;  // misc output, mono CRTC: no effect on this adapter's picture
    }
}

std::uint8_t egaPortRead(const Ega& ega, std::uint16_t port) {
    switch (port) {
        case port::attributeRead: return ega.attribute[ega.attributeIndex & 0x1F];
        case port::sequencerIndex: return ega.sequencerIndex;
        case port::sequencerData: return ega.sequencer[ega.sequencerIndex & 7];
        case port::graphicsIndex: return ega.graphicsIndex;
        case port::graphicsData: return ega.graphics[ega.graphicsIndex & 0x0F];
        case port::crtcIndex: return ega.crtcIndex;
        case port::crtcData: return ega.crtc[ega.crtcIndex & 0x1F];
        default: return 0xFF;
    }
}

#if defined(__x86_64__) || defined(__i386__)
const bool egaDetail::haveAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

egaDetail::SpreadWay egaDetail::widestSpreadWay() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("gfni"))
        return SpreadWay::gf;
    return __builtin_cpu_supports("avx2") ? SpreadWay::avx2 : SpreadWay::bytes;
}
egaDetail::SpreadWay egaDetail::spreadWay = widestSpreadWay();
#endif

PlaneBytes egaPlanes(const Ega& ega) {
    PlaneBytes planes;
    for (std::size_t i = 0; i < ega.memory.size(); ++i)
        for (std::size_t p = 0; p < 4; ++p) planes[p][i] = static_cast<std::uint8_t>(ega.memory[i] >> (8 * p));
    return planes;
}

void egaResetForMode(Ega& ega, std::uint8_t mode) {
    const bool text = mode == 0x03;
    ega.mode = mode;
    ega.latches = {};
    ega.sequencer = {};
    ega.sequencer[seq::reset] = 0x03;
    ega.sequencer[seq::mapMask] = text ? 0x03 : 0x0F;
    ega.sequencer[seq::memoryMode] = text ? 0x03 : 0x06;
    ega.graphics = {};
    ega.graphics[gc::mode] = text ? 0x10 : 0x00;
    ega.graphics[gc::misc] = text ? 0x0E : 0x05;
    ega.graphics[gc::colorDontCare] = 0x0F;
    ega.graphics[gc::bitMask] = 0xFF;
    ega.crtc = {};
    ega.crtc[crtc::offset] = mode == 0x0D ? 0x14 : 0x28;
    ega.crtc[crtc::cursorStart] = 0x0B;
    ega.crtc[crtc::cursorEnd] = 0x0C;
    ega.attribute = {};
    const auto& pal = mode == 0x0D ? palette200 : palette350;
    std::copy(pal.begin(), pal.end(), ega.attribute.begin());
    ega.attribute[attr::modeControl] = text ? 0x08 : 0x01;
    ega.attribute[attr::overscan] = 0;
    ega.attribute[attr::colorPlaneEnable] = 0x0F;
    ega.attribute[attr::pelPanning] = 0;
    ega.attributeIndex = attr::paletteAddressSource;
    ega.attributeFlipFlopData = false;
    ega.latchedStart = 0;
}

std::uint32_t egaColourRgb(std::uint8_t value, ScreenKind kind) {
    if (kind == ScreenKind::graphics200) {
        // 200-line modes drive the monitor with red, green, blue and intensity (bit 4); dark
        // yellow is shown as brown, as the monitor does in this mode.
        const bool b = value & 1, g = value & 2, r = value & 4, i = value & 0x10;
        std::uint32_t rr = (r ? 0xAA : 0) + (i ? 0x55 : 0);
        std::uint32_t gg = (g ? 0xAA : 0) + (i ? 0x55 : 0);
        const std::uint32_t bb = (b ? 0xAA : 0) + (i ? 0x55 : 0);
        if (r && g && !b && !i) gg = 0x55;
        return rr << 16 | gg << 8 | bb;
    }
    const auto channel = [&](int primary, int secondary) -> std::uint32_t {
        return ((value >> primary & 1) ? 0xAA : 0) + ((value >> secondary & 1) ? 0x55 : 0);
    };
    return channel(2, 5) << 16 | channel(1, 4) << 8 | channel(0, 3);
}

DisplayState egaCaptureDisplay(const Ega& ega) {
    DisplayState s;
    s.startAddress = ega.latchedStart;
    s.pitch = static_cast<std::uint16_t>(ega.crtc[crtc::offset] * 2);
    s.pelPanning = ega.attribute[attr::pelPanning] & 0x0F;
    s.planeEnable = ega.attribute[attr::colorPlaneEnable] & 0x0F;
    s.overscan = ega.attribute[attr::overscan] & 0x3F;
    s.blanked = !(ega.attributeIndex & attr::paletteAddressSource);
    for (int i = 0; i < 16; ++i) s.palette[i] = ega.attribute[i] & 0x3F;
    s.cursorAddress = static_cast<std::uint16_t>(ega.crtc[crtc::cursorHigh] << 8 | ega.crtc[crtc::cursorLow]);
    s.cursorStart = ega.crtc[crtc::cursorStart] & 0x1F;
    s.cursorEnd = ega.crtc[crtc::cursorEnd] & 0x1F;
    return s;
}

namespace {

// Each bit of a plane byte spread to its own byte of a 64-bit word, leftmost pixel first in
// memory order, so four lookups make eight pixels.
struct BitSpread {
    std::array<std::uint64_t, 256> word{};
    constexpr BitSpread() {
        for (int b = 0; b < 256; ++b) {
            std::uint64_t w = 0;
            for (int pixel = 0; pixel < 8; ++pixel)
                if (b >> (7 - pixel) & 1) w |= std::uint64_t{1} << (8 * pixel);
            word[static_cast<std::size_t>(b)] = w;
        }
    }
};
constexpr BitSpread bitSpread;
static_assert(std::endian::native == std::endian::little, "the pixel spread assumes little-endian words");

#if defined(__x86_64__) || defined(__i386__)
// 32 pixels of a line from four bytes of each plane, without panning: each plane's bytes
// spread one to eight bytes, each byte kept where its pixel's bit is set. Starts at byte `done`
// of the line (addr its address, `line` the line's start) and returns the bytes of the line taken
// (whole runs of four, none across the end of the planes). With `mark`, the blocks whose pixels
// it changed go into `changed`.
template <bool mark>
__attribute__((target("avx2"))) int spreadRuns(const Ega& ega, std::uint16_t addr, int done, int bytes, std::uint8_t enable,
                                               std::uint8_t* line, std::uint64_t& changed) {
    // Byte j of each 16 is pixel j % 8 of a source byte: its bit 7 - j % 8.
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x0102040810204080ull));
    // Plane p's byte of the four offsets' words, each to eight bytes: the low lane takes offsets
    // 0 and 1, the high lane 2 and 3 (byte 4k + p of the words).
    const __m256i offsets = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4,  //
                                             8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 12, 12, 12);
    const __m256i ofPlane[4] = {offsets, _mm256_add_epi8(offsets, _mm256_set1_epi8(1)),
                                _mm256_add_epi8(offsets, _mm256_set1_epi8(2)), _mm256_add_epi8(offsets, _mm256_set1_epi8(3))};
    const __m256i keep = _mm256_set1_epi8(static_cast<char>(enable));
    std::uint8_t* dst = line + static_cast<std::size_t>(done) * 8;
    for (; done + 4 <= bytes && addr <= 0x10000 - 4; done += 4, addr = static_cast<std::uint16_t>(addr + 4), dst += 32) {
        const __m256i words = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&ega.memory[addr])));
        __m256i pixels = _mm256_setzero_si256();
        for (int p = 0; p < 4; ++p) {
            const __m256i spread = _mm256_shuffle_epi8(words, ofPlane[p]);
            const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
            pixels = _mm256_or_si256(pixels, _mm256_and_si256(set, _mm256_set1_epi8(static_cast<char>(1 << p))));
        }
        pixels = _mm256_and_si256(pixels, keep);
        if constexpr (mark) {
            const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
            const auto same = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(before, pixels)));
            const auto x = static_cast<std::size_t>(done) * 8;
            if ((same & 0xFFFF) != 0xFFFF) changed |= blockBit(x);
            if ((same >> 16) != 0xFFFF) changed |= blockBit(x + 16);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), pixels);
    }
    return done;
}

// The same, 64 pixels from eight bytes of each plane at a time, with the Galois-field affine
// instruction: a plane byte's eight bits, one per pixel, are a row of an 8 x 8 bit matrix
// whose transpose has a pixel in each byte. The eight words' plane bytes are gathered into
// eight such matrices (the byte of plane p as row p, the bits of planes not enabled and rows 4
// to 7 cleared), and one transposition gives the 64 pixels.
struct PlaneRows {
    // Byte 8k + 7 - p of the gathered matrices is byte 4k + p of the eight words.
    std::array<std::uint8_t, 64> index{};
    constexpr PlaneRows() {
        for (int k = 0; k < 8; ++k)
            for (int p = 0; p < 4; ++p) index[static_cast<std::size_t>(8 * k + 7 - p)] = static_cast<std::uint8_t>(4 * k + p);
    }
};
constexpr PlaneRows planeRows;

template <bool mark>
__attribute__((target("avx512f,avx512bw,avx512vbmi,gfni"))) int spreadRunsGf(const Ega& ega, std::uint16_t addr, int bytes,
                                                                            std::uint8_t enable, std::uint8_t* line,
                                                                            std::uint64_t& changed) {
    const __m512i index = _mm512_loadu_si512(planeRows.index.data());
    // The matrix's rows that hold an enabled plane: row p is byte 7 - p of each eight.
    const std::uint64_t rows = static_cast<std::uint64_t>((enable & 1) << 7 | (enable & 2) << 5 | (enable & 4) << 3 | (enable & 8) << 1);
    const __mmask64 keep = rows * 0x0101010101010101ull;
    // Pixel i of a byte is its bit 7 - i: byte i of each eight selects that column.
    const __m512i column = _mm512_set1_epi64(static_cast<long long>(0x0102040810204080ull));
    int done = 0;
    std::uint8_t* dst = line;
    for (; done + 8 <= bytes && addr <= 0x10000 - 8; done += 8, addr = static_cast<std::uint16_t>(addr + 8), dst += 64) {
        const __m512i words = _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(&ega.memory[addr])));
        const __m512i matrices = _mm512_maskz_permutexvar_epi8(keep, index, words);
        const __m512i pixels = _mm512_gf2p8affine_epi64_epi8(column, matrices, 0);
        if constexpr (mark) {
            // Two eights of pixels to a block of 16.
            const unsigned differ = _mm512_cmpneq_epi64_mask(_mm512_loadu_si512(dst), pixels);
            if (differ != 0) {
                const auto x = static_cast<std::size_t>(done) * 8;
                for (unsigned b = 0; b < 4; ++b)
                    if (differ >> (2 * b) & 3) changed |= blockBit(x + 16 * b);
            }
        }
        _mm512_storeu_si512(dst, pixels);
    }
    return done;
}

// The longest stretch of a line's bytes from addr that the processor's vector instructions
// spread (see SpreadWay), into line from its start.
template <bool mark>
int spreadFast(const Ega& ega, std::uint16_t addr, int bytes, std::uint8_t enable, std::uint8_t* line, std::uint64_t& changed) {
    int done = 0;
    switch (egaDetail::spreadWay) {
        case egaDetail::SpreadWay::gf:
            done = spreadRunsGf<mark>(ega, addr, bytes, enable, line, changed);
            [[fallthrough]];
        case egaDetail::SpreadWay::avx2:
            return spreadRuns<mark>(ega, static_cast<std::uint16_t>(addr + done), done, bytes, enable, line, changed);
        case egaDetail::SpreadWay::bytes: break;
    }
    return done;
}

#endif

// Eight pixels stored at column x of a line, with `mark`, noting the blocks where they change
// what the line held (two at most).
template <bool mark>
void storeEight(std::uint8_t* line, int x, std::uint64_t eight, std::uint64_t& changed) {
    std::uint8_t* at = line + x;
    if constexpr (mark) {
        std::uint64_t before;
        std::memcpy(&before, at, 8);
        if (const std::uint64_t differ = before ^ eight; differ != 0) {
            const auto column = static_cast<std::size_t>(x);
            const int first = 16 - x % 16;  // the pixels in x's block; byte 0 is pixel x
            if (first >= 8) {
                changed |= blockBit(column);
            } else {
                const std::uint64_t inFirst = (std::uint64_t{1} << (8 * first)) - 1;
                if (differ & inFirst) changed |= blockBit(column);
                if (differ & ~inFirst) changed |= blockBit(column + static_cast<std::size_t>(first));
            }
        }
    }
    std::memcpy(at, &eight, 8);
}

// The same for up to eight pixels.
template <bool mark>
void storePixels(std::uint8_t* line, int x, const std::uint8_t* pixels, int count, std::uint64_t& changed) {
    std::uint8_t* at = line + x;
    if constexpr (mark) {
        for (int i = 0; i < count; ++i)
            if (at[i] != pixels[i]) changed |= blockBit(static_cast<std::size_t>(x + i));
    }
    std::memcpy(at, pixels, static_cast<std::size_t>(count));
}

// A whole line of pixels stored, with `mark` noting the blocks of 16 where they change what the
// line held.
constexpr int maxLineWidth = 1024;
template <bool mark>
void storeLine(std::uint8_t* line, const std::uint8_t* pixels, int width, std::uint64_t& changed) {
    if constexpr (mark) {
        for (int x = 0; x < width; x += 16) {
            const int count = std::min(16, width - x);
            if (std::memcmp(line + x, pixels + x, static_cast<std::size_t>(count)) != 0) changed |= blockBit(static_cast<std::size_t>(x));
        }
    }
    std::memcpy(line, pixels, static_cast<std::size_t>(width));
}

template <bool mark>
void scanGraphics(const Ega& ega, const DisplayState& s, Frame& out, int from, int to) {
    std::uint16_t lineStart = static_cast<std::uint16_t>(s.startAddress + from * s.pitch);
    const std::uint64_t enable = (s.planeEnable & 0x0F) * 0x0101010101010101ull;
    const auto eightAt = [&ega, enable](std::uint16_t addr) {
        const std::uint32_t w = ega.memory[addr];
        return (bitSpread.word[w & 0xFF] | bitSpread.word[w >> 8 & 0xFF] << 1 | bitSpread.word[w >> 16 & 0xFF] << 2 |
                bitSpread.word[w >> 24] << 3) &
               enable;
    };
    // A panned line is spread whole into `wide`, a byte more than the width, and taken from
    // the panning on.
    std::array<std::uint8_t, maxLineWidth + 16> wide;
    for (int y = from; y < to; ++y) {
        std::uint16_t addr = lineStart;
        lineStart = static_cast<std::uint16_t>(lineStart + s.pitch);
        std::uint8_t* const line = out.pixels.data() + static_cast<std::size_t>(y) * out.width;
        std::uint64_t changed = 0;
        const int skip = s.pelPanning & 7;
        if (out.width % 8 != 0 || out.width > maxLineWidth) {
            // Eight pixels at a time, each byte's from the panning on.
            int x = 0, first = skip;
            std::uint8_t pixels[8];
            while (x < out.width) {
                const std::uint64_t eight = eightAt(addr);
                std::memcpy(pixels, &eight, 8);  // little-endian: byte 0 is the leftmost pixel
                const int count = std::min(8 - first, out.width - x);
                storePixels<mark>(line, x, pixels + first, count, changed);
                x += count;
                first = 0;
                addr = static_cast<std::uint16_t>(addr + 1);
            }
        } else {
            // Each byte of the planes is eight whole pixels: straight into the line without
            // panning, otherwise into `wide` first.
            std::uint8_t* const into = skip == 0 ? line : wide.data();
            const int bytes = out.width / 8 + (skip != 0);
            int done = 0;
#if defined(__x86_64__) || defined(__i386__)
            done = skip == 0 ? spreadFast<mark>(ega, addr, bytes, static_cast<std::uint8_t>(enable), into, changed)
                             : spreadFast<false>(ega, addr, bytes, static_cast<std::uint8_t>(enable), into, changed);
            addr = static_cast<std::uint16_t>(addr + done);
#endif
            for (; done < bytes; ++done) {
                if (skip == 0)
                    storeEight<mark>(into, 8 * done, eightAt(addr), changed);  // little-endian: byte 0 is the leftmost pixel
                else
                    storeEight<false>(into, 8 * done, eightAt(addr), changed);
                addr = static_cast<std::uint16_t>(addr + 1);
            }
            if (skip != 0) storeLine<mark>(line, wide.data() + skip, out.width, changed);
        }
        if constexpr (mark) out.rowsChanged[static_cast<std::size_t>(y)] |= changed;
    }
}

// A character row's cells are looked up once for all its lines: the glyph, and the colours as
// bytes repeated across a word (a line's eight pixels are then the background with the
// foreground where the glyph's bits are set). The cursor's lines put the foreground in all
// eight pixels of its cell.
template <bool mark>
void scanText(const Ega& ega, const DisplayState& s, bool vga, std::uint64_t frameNumber, Frame& out, int from,
              int to) {
    const int cellW = vga ? 9 : 8, cellH = vga ? 16 : 14;
    const bool cursorOn = (frameNumber / 16) % 2 == 0;  // the cursor blinks every 16 frames (as display.cpp)
    const std::uint32_t cursorCell = s.cursorAddress & 0x3FFF;
    struct Cell {
        const std::uint8_t* glyph;
        std::uint64_t background, difference;  // bg, fg ^ bg in every byte
        std::uint8_t fg, bg;
        bool extend;  // the VGA's ninth column repeats the eighth (line-drawing characters)
    };
    std::array<Cell, 80> cells;
    constexpr std::uint64_t everyByte = 0x0101010101010101ull;
    for (int y = from; y < to;) {
        const int row = y / cellH;
        if (row >= 25) break;
        const int rowEnd = std::min(to, (row + 1) * cellH);
        int cursorCol = -1;
        for (int col = 0; col < 80; ++col) {
            const std::uint32_t cellIndex = (s.startAddress + static_cast<std::uint32_t>(row) * s.pitch + col) & 0x3FFF;
            const std::uint8_t ch = ega.text[cellIndex * 2];
            const std::uint8_t at = ega.text[cellIndex * 2 + 1];
            // Bit 7 of the attribute is taken as background intensity, not blink.
            const std::uint8_t fg = at & 0x0F, bg = at >> 4;
            cells[col] = {vga ? textFont16[ch].data() : textFont14[ch].data(), bg * everyByte,
                          static_cast<std::uint64_t>(fg ^ bg) * everyByte, fg, bg, ch >= 0xC0 && ch <= 0xDF};
            if (cursorOn && cellIndex == cursorCell) cursorCol = col;
        }
        for (; y < rowEnd; ++y) {
            const int line = y - row * cellH;
            std::uint8_t* const start = out.pixels.data() + static_cast<std::size_t>(y) * out.width;
            const bool cursorLine = line >= s.cursorStart && line <= s.cursorEnd;
            std::uint64_t changed = 0;
            for (int col = 0, x = 0; col < 80; ++col, x += cellW) {
                const Cell& c = cells[col];
                std::uint8_t bits = c.glyph[line];
                const bool cursorHere = col == cursorCol;
                if (cursorHere && cursorLine) bits = 0xFF;
                const std::uint64_t fore = bitSpread.word[bits] * 0xFF;  // 0xFF in each foreground pixel
                const std::uint64_t eight = c.background ^ (c.difference & fore);
                storeEight<mark>(start, x, eight, changed);
                if (vga) {
                    const std::uint8_t ninth = (c.extend && (bits & 1)) || (cursorHere && bits == 0xFF) ? c.fg : c.bg;
                    storePixels<mark>(start, x + 8, &ninth, 1, changed);
                }
            }
            if constexpr (mark) out.rowsChanged[static_cast<std::size_t>(y)] |= changed;
        }
    }
}

}  // namespace

void egaBeginFrame(const Ega& ega, const DisplayState& s, bool vga, Frame& out) {
    out.mode = ega.mode;
    const int width = out.width, height = out.height;
    if (ega.mode == 0x03) {
        out.kind = ScreenKind::text;
        out.width = vga ? 720 : 640;
        out.height = vga ? 400 : 350;
    } else if (ega.mode == 0x0D) {
        out.kind = ScreenKind::graphics200;
        out.width = 320;
        out.height = 200;
    } else {
        out.kind = ScreenKind::graphics350;
        out.width = 640;
        out.height = 350;
    }
    const std::size_t size = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height);
    // The buffer holds the frame scanned before when it has this frame's size.
    out.changesKnown = out.marksChanges && width == out.width && height == out.height && out.pixels.size() == size;
    out.pixels.resize(size);
    if (out.marksChanges) out.rowsChanged.assign(static_cast<std::size_t>(out.height), 0);
    out.blanked = s.blanked;
    // The VGA shows the 200-line modes through a colour table the BIOS loads to look like the
    // EGA's, so both adapters use the same rule per mode.
    for (int i = 0; i < 16; ++i) out.rgb[i] = s.blanked ? 0 : egaColourRgb(s.palette[i], out.kind);
    out.overscanRgb = s.blanked ? 0 : egaColourRgb(s.overscan, out.kind);
}

void egaScanLines(const Ega& ega, const DisplayState& s, bool vga, Frame& out, int from, int to) {
    to = std::min(to, out.height);
    if (from >= to) return;
    // Marks only where asked for and sized for (a frame not begun by egaBeginFrame has none).
    const bool mark = out.marksChanges && out.rowsChanged.size() == static_cast<std::size_t>(out.height);
    if (out.kind == ScreenKind::text)
        mark ? scanText<true>(ega, s, vga, out.number, out, from, to) : scanText<false>(ega, s, vga, out.number, out, from, to);
    else
        mark ? scanGraphics<true>(ega, s, out, from, to) : scanGraphics<false>(ega, s, out, from, to);
}

void egaScanFrame(const Ega& ega, const DisplayState& s, bool vga, Frame& out) {
    egaBeginFrame(ega, s, vga, out);
    egaScanLines(ega, s, vga, out, 0, out.height);
}

}  // namespace vd::pc
