// The EGA adapter: four 64 KB planes at A000h, the colour text buffer at B800h, and the
// sequencer, graphics controller, CRT controller and attribute controller registers.
#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pc/clock.h"

namespace vd::pc {

// I/O ports of the adapter (colour addresses).
namespace port {
constexpr std::uint16_t attributeController = 0x3C0;
constexpr std::uint16_t attributeRead = 0x3C1;
constexpr std::uint16_t miscOutput = 0x3C2;
constexpr std::uint16_t sequencerIndex = 0x3C4;
constexpr std::uint16_t sequencerData = 0x3C5;
constexpr std::uint16_t graphicsIndex = 0x3CE;
constexpr std::uint16_t graphicsData = 0x3CF;
constexpr std::uint16_t crtcIndex = 0x3D4;
constexpr std::uint16_t crtcData = 0x3D5;
constexpr std::uint16_t inputStatus1 = 0x3DA;
constexpr std::uint16_t crtcIndexMono = 0x3B4;
constexpr std::uint16_t crtcDataMono = 0x3B5;
constexpr std::uint16_t inputStatus1Mono = 0x3BA;
}  // namespace port

// Register indices used by the demo and the BIOS.
namespace seq {
constexpr std::uint8_t reset = 0x00, clocking = 0x01, mapMask = 0x02, charMap = 0x03, memoryMode = 0x04;
}
namespace gc {
constexpr std::uint8_t setReset = 0x00, enableSetReset = 0x01, colorCompare = 0x02, dataRotate = 0x03,
                       readMapSelect = 0x04, mode = 0x05, misc = 0x06, colorDontCare = 0x07, bitMask = 0x08;
// Bits of the Mode register.
namespace modeBits {
constexpr std::uint8_t writeMode = 0x03;     // 0 processor data, 1 the latches, 2 colour fill
constexpr std::uint8_t colourCompare = 0x08; // read mode 1
}  // namespace modeBits
}
namespace crtc {
constexpr std::uint8_t cursorStart = 0x0A, cursorEnd = 0x0B, startHigh = 0x0C, startLow = 0x0D,
                       cursorHigh = 0x0E, cursorLow = 0x0F, offset = 0x13;
}
namespace attr {
constexpr std::uint8_t modeControl = 0x10, overscan = 0x11, colorPlaneEnable = 0x12, pelPanning = 0x13;
constexpr std::uint8_t paletteAddressSource = 0x20;  // index bit 5: the display shows the palette
}

enum class ScreenKind : std::uint8_t { text, graphics200, graphics350 };

// One picture as the monitor showed it: palette indices, the colours they stood for, and the
// geometry of the mode. Frame n is the picture displayed after the n-th vertical retrace.
struct Frame {
    std::uint64_t number = 0;
    Time time = 0;  // when its display began
    std::uint8_t mode = 0;
    ScreenKind kind = ScreenKind::text;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;   // width x height indices 0..15
    std::array<std::uint32_t, 16> rgb{};  // 0xRRGGBB of each index
    std::uint32_t overscanRgb = 0;
    bool blanked = false;  // the attribute controller blanked the display for the whole frame
    // Nothing it shows differs from the frame handed over before it (only number and time are
    // new): display memory was not written and the display state is the same, so it was not
    // scanned again and a host may keep what it drew of the previous frame.
    bool unchanged = false;
    // Where the scan changed the picture, for a host that draws only that (asked for with
    // marksChanges): each row's blocks of 16 pixels (blockBit) whose pixels differ from those
    // the buffer held before the frame's scan. changesKnown when that was the frame scanned
    // before, of the same size; otherwise the buffer was new and nothing can be compared.
    bool marksChanges = false;
    bool changesKnown = false;
    std::vector<std::uint64_t> rowsChanged;
};

// The bit of a row's changed blocks for a column: one for each 16 pixels, the last bit for all
// beyond the 64th block.
inline std::uint64_t blockBit(std::size_t column) { return std::uint64_t{1} << (column / 16 < 63 ? column / 16 : 63); }

// Register state that the monitor picks up at the start of a frame's display.
struct DisplayState {
    std::uint16_t startAddress = 0;
    std::uint16_t pitch = 80;  // bytes per line: 2 x CRTC Offset
    std::uint8_t pelPanning = 0;
    std::uint8_t planeEnable = 0x0F;
    std::uint8_t overscan = 0;
    bool blanked = false;
    std::array<std::uint8_t, 16> palette{};
    std::uint16_t cursorAddress = 0;
    std::uint8_t cursorStart = 0, cursorEnd = 0;
    bool operator==(const DisplayState&) const = default;
};

struct Ega {
    // Display memory: the four planes' bytes at each offset as one word, plane p in byte p, so
    // that a read of all four latches or a write through the Map Mask is one access.
    std::array<std::uint32_t, 0x10000> memory{};
    std::array<std::uint8_t, 4> latches{};
    std::array<std::uint8_t, 0x8000> text{};  // colour text buffer at B800h: character, attribute

    std::uint8_t sequencerIndex = 0;
    std::array<std::uint8_t, 8> sequencer{};
    std::uint8_t graphicsIndex = 0;
    std::array<std::uint8_t, 16> graphics{};
    std::uint8_t crtcIndex = 0;
    std::array<std::uint8_t, 32> crtc{};
    bool attributeFlipFlopData = false;  // false: the next write to 3C0h is an index
    std::uint8_t attributeIndex = 0;     // with bit 5
    std::array<std::uint8_t, 32> attribute{};
    std::uint8_t mode = 0x03;  // BIOS video mode in force

    std::uint16_t latchedStart = 0;  // start address latched at the last vertical retrace
    DisplayState shown;              // what the frame now on display was started with
};

// One plane's byte at an offset of display memory.
inline std::uint8_t egaPlaneByte(const Ega& ega, int plane, std::uint16_t offset) {
    return static_cast<std::uint8_t>(ega.memory[offset] >> (8 * plane));
}
inline void egaSetPlaneByte(Ega& ega, int plane, std::uint16_t offset, std::uint8_t value) {
    const int shift = 8 * plane;
    ega.memory[offset] = (ega.memory[offset] & ~(0xFFu << shift)) | static_cast<std::uint32_t>(value) << shift;
}
// The four planes' 64 KB each, copied out, plane by plane.
using PlaneBytes = std::array<std::array<std::uint8_t, 0x10000>, 4>;
PlaneBytes egaPlanes(const Ega& ega);

inline int egaWriteMode(const Ega& ega) { return ega.graphics[gc::mode] & gc::modeBits::writeMode; }
// Read mode 1: a read answers where the planes match the colour compare.
inline bool egaColourCompareRead(const Ega& ega) { return ega.graphics[gc::mode] & gc::modeBits::colourCompare; }
// Write mode 1 with read mode 0: a read loads the latches and a write stores them, a plain copy.
inline bool egaLatchCopy(const Ega& ega) {
    return (ega.graphics[gc::mode] & (gc::modeBits::writeMode | gc::modeBits::colourCompare)) == 1;
}

// Display-memory accesses (offset within the 64 KB window of segment A000h), inline: a
// section's inner loop makes one or two for every pixel. The four planes' bytes at an offset
// are worked on together as one 32-bit word, plane p in byte p.
namespace egaDetail {
// Each of the low four bits of an index widened to a whole byte: bit p to 0xFF in byte p.
struct NibbleSpread {
    std::array<std::uint32_t, 16> word{};
    constexpr NibbleSpread() {
        for (unsigned n = 0; n < 16; ++n)
            for (unsigned p = 0; p < 4; ++p)
                if (n >> p & 1) word[n] |= 0xFFu << (8 * p);
    }
};
inline constexpr NibbleSpread nibbleSpread;
// The latches are loaded and read as one word (little-endian: latch p in byte p), so that a
// write just after the read that loaded them takes them straight from the store.
static_assert(std::endian::native == std::endian::little, "the planes' word assumes little-endian order");
inline std::uint32_t latchWord(const Ega& ega) {
    std::uint32_t word = 0;
    std::memcpy(&word, ega.latches.data(), sizeof word);
    return word;
}
// The four planes' bytes at `offset`, plane p in byte p.
inline std::uint32_t planesWord(const Ega& ega, std::uint16_t offset) { return ega.memory[offset]; }
inline void loadLatches(Ega& ega, std::uint16_t offset) {
    const std::uint32_t word = planesWord(ega, offset);
    std::memcpy(ega.latches.data(), &word, sizeof word);
}
// `word`'s bytes where `planes` (a byte of ones for each plane) has them, `was`'s elsewhere.
inline std::uint32_t mergePlanes(std::uint32_t was, std::uint32_t word, std::uint32_t planes) {
    return (was & ~planes) | (word & planes);
}
// Byte p of `word` into plane p at `offset`, for the planes of `mapMask`.
inline void storePlanes(Ega& ega, std::uint16_t offset, std::uint32_t word, std::uint8_t mapMask) {
    ega.memory[offset] = mergePlanes(ega.memory[offset], word, nibbleSpread.word[mapMask & 0x0F]);
}
// Write mode 2's replacing write of colour `value` against `latch`: the colour's bits inside
// the Bit Mask, the latch's outside.
inline std::uint32_t colourReplaceWord(const Ega& ega, std::uint8_t value, std::uint32_t latch) {
    const std::uint32_t bits = ega.graphics[gc::bitMask] * 0x01010101u;
    return (nibbleSpread.word[value & 0x0F] & bits) | (latch & ~bits);
}
#if defined(__x86_64__) || defined(__i386__)
// The processor runs AVX2 (found out during the static constructors, before which the
// processor's features are not known unless asked for).
extern const bool haveAvx2;
// How a scan spreads the planes' bytes into pixels: eight at a time through tables, 32 at a
// time with AVX2, or 64 with AVX-512's byte permutation and the Galois-field affine
// instruction. The widest the processor runs is chosen when the program loads; each gives the
// same pixels, and a test may choose a narrower one to check that.
enum class SpreadWay : std::uint8_t { bytes, avx2, gf };
SpreadWay widestSpreadWay();
extern SpreadWay spreadWay;
#endif
}  // namespace egaDetail

// A read loads all four latches and answers the plane of Read Map Select, or in read mode 1
// a bit set where every plane that counts (Color Don't Care) matches the Color Compare.
inline std::uint8_t egaRead(Ega& ega, std::uint16_t offset) {
    egaDetail::loadLatches(ega, offset);
    if (!egaColourCompareRead(ega)) return ega.latches[ega.graphics[gc::readMapSelect] & 3];
    const std::uint32_t care = egaDetail::nibbleSpread.word[ega.graphics[gc::colorDontCare] & 0x0F];
    const std::uint32_t want = egaDetail::nibbleSpread.word[ega.graphics[gc::colorCompare] & 0x0F];
    const std::uint32_t differ = (egaDetail::latchWord(ega) ^ want) & care;
    return static_cast<std::uint8_t>(~(differ | differ >> 8 | differ >> 16 | differ >> 24));
}

// What a write of `value` gives each plane (byte p for plane p), before the Map Mask: it depends
// on the value, the registers and the latches only, not on the offset. Write mode 1 gives the
// latches; the others a byte per plane (mode 2 each plane's colour bit widened, modes 0 and 3
// the rotated processor byte or the Set/Reset colour where it is enabled), combined with the
// latch by the function of Data Rotate, the latch's bits kept outside the Bit Mask.
inline std::uint32_t egaWriteWord(const Ega& ega, std::uint8_t value) {
    std::uint32_t word = 0;
    if (egaWriteMode(ega) == 1) {
        word = egaDetail::latchWord(ega);
    } else {
        const std::uint32_t latch = egaDetail::latchWord(ega);
        const std::uint8_t dataRotate = ega.graphics[gc::dataRotate];
        std::uint32_t data = 0;
        if (egaWriteMode(ega) == 2) {
            data = egaDetail::nibbleSpread.word[value & 0x0F];
        } else {
            const int count = dataRotate & 7;
            const auto rotated = static_cast<std::uint8_t>(value >> count | value << ((8 - count) & 7));
            const std::uint32_t enabled = egaDetail::nibbleSpread.word[ega.graphics[gc::enableSetReset] & 0x0F];
            data = (egaDetail::nibbleSpread.word[ega.graphics[gc::setReset] & 0x0F] & enabled) |
                   (rotated * 0x01010101u & ~enabled);
        }
        switch (dataRotate >> 3 & 3) {
            case 1: data &= latch; break;
            case 2: data |= latch; break;
            case 3: data ^= latch; break;
            default: break;
        }
        const std::uint32_t bits = ega.graphics[gc::bitMask] * 0x01010101u;
        word = (data & bits) | (latch & ~bits);
    }
    return word;
}
// A write in the mode of the Mode register to the planes of the Map Mask.
inline void egaWrite(Ega& ega, std::uint16_t offset, std::uint8_t value) {
    egaDetail::storePlanes(ega, offset, egaWriteWord(ega, value), ega.sequencer[seq::mapMask] & 0x0F);
}
// Write mode 0 as the mode set leaves it: no rotation, the replacing function, no Set/Reset, the
// Bit Mask open. While it holds, egaPlainWrite is a write in it, cheaper.
inline bool egaPlainWrites(const Ega& ega) {
    return egaWriteMode(ega) == 0 && ega.graphics[gc::dataRotate] == 0 && (ega.graphics[gc::enableSetReset] & 0x0F) == 0 &&
           ega.graphics[gc::bitMask] == 0xFF;
}
// egaWrite(ega, offset, value) while egaPlainWrites: each plane of the Map Mask takes the byte.
inline void egaPlainWrite(Ega& ega, std::uint16_t offset, std::uint8_t value) {
    egaDetail::storePlanes(ega, offset, value * 0x01010101u, ega.sequencer[seq::mapMask] & 0x0F);
}
// Write mode 2 with the function that replaces: the mode of a section that sets pixels in a
// colour through the Bit Mask. While it holds, the two calls below are a write in it, cheaper.
inline bool egaColourReplaceWrites(const Ega& ega) {
    return egaWriteMode(ega) == 2 && (ega.graphics[gc::dataRotate] & 0x18) == 0;
}
// egaWrite(ega, offset, value) while egaColourReplaceWrites.
inline void egaColourWrite(Ega& ega, std::uint16_t offset, std::uint8_t value) {
    egaDetail::storePlanes(ega, offset, egaDetail::colourReplaceWord(ega, value, egaDetail::latchWord(ega)),
                           ega.sequencer[seq::mapMask] & 0x0F);
}
// egaRead(ega, offset) and then egaWrite(ega, offset, value) while egaColourReplaceWrites: the
// planes outside the Map Mask keep what the read loaded, so all four are stored.
inline void egaReadThenColourWrite(Ega& ega, std::uint16_t offset, std::uint8_t value) {
    egaDetail::loadLatches(ega, offset);
    const std::uint32_t latch = egaDetail::latchWord(ega);
    const std::uint32_t planes = egaDetail::nibbleSpread.word[ega.sequencer[seq::mapMask] & 0x0F];
    const std::uint32_t word = egaDetail::colourReplaceWord(ega, value, latch);
    ega.memory[offset] = egaDetail::mergePlanes(latch, word, planes);
}

void egaPortWrite(Ega& ega, std::uint16_t port, std::uint8_t value);
// A write to the Graphics Controller's data port: the register its index selects.
inline void egaGraphicsDataWrite(Ega& ega, std::uint8_t value) { ega.graphics[ega.graphicsIndex & 0x0F] = value; }
// The registers' read ports (Input Status 1, which shows the beam, is in display.h).
std::uint8_t egaPortRead(const Ega& ega, std::uint16_t port);
void egaResetForMode(Ega& ega, std::uint8_t mode);

// The 6-bit colour of a palette register as the monitor shows it in the given kind of mode.
std::uint32_t egaColourRgb(std::uint8_t value, ScreenKind kind);

// Latch what a frame shows at the start of its display.
DisplayState egaCaptureDisplay(const Ega& ega);
// Scan a frame from display memory with the given register state. The text font comes from
// the adapter profile (8x14 on EGA, 9x16 on VGA); the cursor blinks with the frame number.
void egaScanFrame(const Ega& ega, const DisplayState& state, bool vga, Frame& out);
// The same in steps, as the beam draws it: the frame's geometry and colours, then its lines
// [from, to) from display memory as it is at the time of the call.
void egaBeginFrame(const Ega& ega, const DisplayState& state, bool vga, Frame& out);
void egaScanLines(const Ega& ega, const DisplayState& state, bool vga, Frame& out, int from, int to);

}  // namespace vd::pc
