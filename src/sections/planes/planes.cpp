// The plane animation: eight one-bit ring frames unpacked into plane 0, copied as drawn into
// plane 2 and turned by 180 degrees into plane 3 of eight 8 KB pages, with colour stripes in
// planes 0 and 1; then the display pages through them, two retraces a page, and the palettes
// choose what of the four planes is seen.
#include "sections/planes/planes.h"

#include <algorithm>

#include "data/art.h"
#include "display/display.h"
#include "pc/ega.h"
#include "shell/flags.h"
#include "shell/state.h"
#include "sound/sound.h"

namespace vd::sections {
namespace {

constexpr std::uint16_t frameBytes = 8000;   // 320 x 200 pixels, one bit each, 40 bytes a line
constexpr std::uint32_t unpackedBytes = 8 * frameBytes;
constexpr std::uint16_t pageBytes = 0x2000;  // a page of 8 KB per plane; the first 8,000 bytes show
constexpr std::uint16_t lineBytes = 40;
constexpr std::uint16_t firstFramePage = 0x8000;  // frame k goes to plane 2 at 8000h + k x 2000h

// Stripe blocks: each starts two lines before its page (8,192 - 80 bytes further on) and is 14
// repetitions of the 16-line pattern.
constexpr std::uint16_t stripeBlockStride = pageBytes - 2 * lineBytes;
constexpr int stripeBlockLines = 14 * 16;
constexpr std::array<std::uint8_t, 16> stripeColours{1, 1, 2, 2, 3, 3, 3, 3, 2, 2, 1, 1, 0, 0, 0, 0};

// Byte code of the frame stream: bit 7 or bit 0 set is a literal byte; otherwise bits 5..1 count
// a run of 00h, or of FFh when bit 6 is set.
constexpr std::uint8_t literalBits = 0x81;
constexpr std::uint8_t runOfOnes = 0x40;

constexpr std::uint8_t plane0 = 0x01, plane2 = 0x04, plane3 = 0x08, planes01 = 0x03;
constexpr std::uint8_t writeMode0 = 0x00, writeMode2 = 0x02;

// The stage's palette is reloaded whenever page 4, which holds frame 0, comes on.
constexpr std::uint16_t frameZeroPage = 4 * pageBytes;

// Song positions: the section's music starts at order 14, and the waiting passage before it
// ends each time pattern 20 reaches its last row.
constexpr std::uint8_t sectionOrder = 14;
constexpr sound::MusicPosition endOfWaitingPattern = sound::musicPosition(20, 63);

// Work of the 286 between bus accesses, in cycles (bus accesses are charged by the bus).
constexpr std::uint64_t literalCycles = 25;      // lodsb, test al,81h, jnz, stosb, cmp di, jb
constexpr std::uint64_t runCycles = 45;          // the same plus count and value from the code, rep
constexpr std::uint64_t frameCopySetupCycles = 30;
constexpr std::uint64_t copyByteCycles = 2;      // rep movsb between bus cycles
constexpr std::uint64_t turnAddressCycles = 16;  // inc si, dec di, cmp, jb around each byte
constexpr std::uint64_t shiftBitCycles = 12;     // shr al,1 / rcl ah,1 / loop, once per bit
constexpr std::uint64_t stripeLineCycles = 26;   // pattern byte, mov cx, rep stosb, next line
constexpr std::uint64_t flipCycles = 20;         // add, out16 twice, compare

// A byte of a loop that moves bytes within display memory one at a time: `before` cycles of
// work, a read (none for a loop that writes only), `between` cycles of work, and a write. While
// no frame is being taken and the whole byte surely ends before the next event, nothing can come
// between its pieces, so it is made in one step: the clock and the carried remainder go through
// the same values as piece by piece (work converted piece after piece, carrying the remainder,
// adds up to the conversion of the pieces' sum), and the accesses count as they would.
struct ByteInOneStep {
    bool possible = false;
    pc::Pc::CycleMemo before, between;
    pc::Time most = 0;  // the byte's units at most, each piece's carry included
    bool reads = true;
};

ByteInOneStep byteInOneStep(const pc::Pc& pc, std::uint64_t before, std::uint64_t between, bool reads) {
    ByteInOneStep b;
    b.reads = reads;
    if (!pc.fastForward || !pc::conversionOf(pc, before, b.before) || !pc::conversionOf(pc, between, b.between)) return b;
    b.most = b.before.quotient + b.between.quotient + 2 + (reads ? 2 : 1) * pc.memoryCost;
    b.possible = true;
    return b;
}

// The byte in one step when it can be (the value the write takes made from the one read);
// false, with nothing changed, when it has to go piece by piece.
template <class Make>
[[gnu::always_inline]] inline bool moveInOneStep(pc::Pc& pc, const ByteInOneStep& b, std::uint16_t from, std::uint16_t to,
                                                 Make make) {
    if (!b.possible || pc.scanPending || pc.now + b.most >= pc.nextEvent) return false;
    std::uint64_t r = pc.cycleRemainder;
    pc::Time now = pc.now + pc::carriedUnits(pc, b.before, r);
    std::uint8_t value = 0;
    if (b.reads) {
        now += pc.memoryCost;
        value = pc::egaRead(pc.ega, from);
    }
    now += pc::carriedUnits(pc, b.between, r) + pc.memoryCost;
    pc.now = now;
    pc.cycleRemainder = r;
    pc.accesses += b.reads ? 2 : 1;
    ++pc.displayWrites;
    if (pc::egaPlainWrites(pc.ega)) pc::egaPlainWrite(pc.ega, to, make(value));
    else pc::egaWrite(pc.ega, to, make(value));
    return true;
}

void graphics(pc::Pc& pc, std::uint8_t index, std::uint8_t value) {
    pc::out16(pc, pc::port::graphicsIndex, static_cast<std::uint16_t>(value << 8 | index));
}
void mapMask(pc::Pc& pc, std::uint8_t planes) {
    pc::out16(pc, pc::port::sequencerIndex, static_cast<std::uint16_t>(planes << 8 | pc::seq::mapMask));
}

// Plane 0 is the unpacking buffer. The stream is read where the program was loaded and never
// written; reading stops at its end even if it were short of 64,000 bytes.
void unpackFrames(pc::Pc& pc, const Demo& demo) {
    const std::size_t streamBytes = std::min(data::ringFramesSize, demo.scratch.size());
    std::uint32_t out = 0;
    const ByteInOneStep literal = byteInOneStep(pc, literalCycles, 0, false);
    for (std::size_t in = 0; in < streamBytes && out < unpackedBytes; ++in) {
        const std::uint8_t code = demo.scratch[in];
        if (code & literalBits) {
            const auto at = static_cast<std::uint16_t>(out);
            if (!moveInOneStep(pc, literal, 0, at, [code](std::uint8_t) { return code; })) {
                pc::spend(pc, literalCycles);
                pc::vramWrite(pc, at, code);
            }
            ++out;
        } else {
            pc::spend(pc, runCycles);
            const std::uint32_t count = code >> 1 & 0x1F;
            pc::vramFill(pc, static_cast<std::uint16_t>(out), (code & runOfOnes) ? 0xFF : 0x00, count);
            out += count;
        }
    }
}

void copyFramesToPlane2(pc::Pc& pc) {
    const ByteInOneStep copy = byteInOneStep(pc, copyByteCycles, 0, true);
    for (std::uint16_t k = 0; k < 8; ++k) {
        pc::spend(pc, frameCopySetupCycles);
        const auto from = static_cast<std::uint16_t>(k * frameBytes);
        const auto to = static_cast<std::uint16_t>(firstFramePage + k * pageBytes);  // wraps after page 7
        for (std::uint16_t i = 0; i < frameBytes; ++i) {
            const auto source = static_cast<std::uint16_t>(from + i), target = static_cast<std::uint16_t>(to + i);
            if (moveInOneStep(pc, copy, source, target, [](std::uint8_t b) { return b; })) continue;
            pc::spend(pc, copyByteCycles);
            const std::uint8_t b = pc::vramRead(pc, source);
            pc::vramWrite(pc, target, b);
        }
    }
}

// Every byte's bits in reverse order.
struct ReversedBytes {
    std::array<std::uint8_t, 256> of{};
    constexpr ReversedBytes() {
        for (unsigned b = 0; b < of.size(); ++b)
            for (unsigned bit = 0; bit < 8; ++bit)
                if (b & 1u << bit) of[b] = static_cast<std::uint8_t>(of[b] | 0x80u >> bit);
    }
};
constexpr ReversedBytes reversed;

// The processor's bit by bit reversal: shr al,1 puts the low bit in carry, rcl ah,1 takes it,
// eight times.
std::uint8_t reverseBits(pc::Pc& pc, std::uint8_t in) {
    for (int bit = 0; bit < 8; ++bit) pc::spend(pc, shiftBitCycles);
    return reversed.of[in];
}

// Plane 3, page p, byte i = plane 2, page p, byte 7,999 - i with its bits in reverse order.
void turnFramesIntoPlane3(pc::Pc& pc) {
    const ByteInOneStep turn = byteInOneStep(pc, turnAddressCycles, 8 * shiftBitCycles, true);
    for (std::uint32_t page = 0; page < 8; ++page) {
        const auto base = static_cast<std::uint16_t>(page * pageBytes);
        for (std::uint16_t i = 0; i < frameBytes; ++i) {
            const auto source = static_cast<std::uint16_t>(base + i);
            const auto target = static_cast<std::uint16_t>(base + frameBytes - 1 - i);
            if (moveInOneStep(pc, turn, source, target, [](std::uint8_t b) { return reversed.of[b]; })) continue;
            pc::spend(pc, turnAddressCycles);
            const std::uint8_t b = pc::vramRead(pc, source);
            pc::vramWrite(pc, target, reverseBits(pc, b));
        }
    }
}

// Write mode 2 with the Bit Mask at FFh: each byte sets eight pixels of planes 0 and 1 to the
// written value's bits 0 and 1. Later blocks overwrite where they overlap earlier ones.
void drawStripes(pc::Pc& pc) {
    for (std::uint32_t k = 0; k < 8; ++k) {
        auto at = static_cast<std::uint16_t>(k * stripeBlockStride);
        for (int line = 0; line < stripeBlockLines; ++line) {
            pc::spend(pc, stripeLineCycles);
            pc::vramFill(pc, at, stripeColours[line % 16], lineBytes);
            at = static_cast<std::uint16_t>(at + lineBytes);
        }
    }
}

void traceStage(pc::Pc& pc, const Demo& demo) {
    if (!pc.tracing) return;
    pc::report(pc, pc::StageEvent{"planes", demo.planes.stage, demo.sound.player.place()});
}

}  // namespace

// clang-format off
const std::array<PaletteStage, 4> paletteStages{{
    // The rings in colour 01h; the turned rings.
    {{0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00},
     sound::musicPosition(21, 32)},
    // The stripes inside the rings; inside the turned rings.
    {{0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x39, 0x3B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x39, 0x3B, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x39, 0x3B, 0x00, 0x01, 0x39, 0x3B, 0x00},
     sound::musicPosition(22, 1)},
    // Stripes inside one ring system, the other solid 04h on top; and the reverse.
    {{0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x39, 0x3B, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x04, 0x04, 0x04, 0x04, 0x00, 0x01, 0x39, 0x3B, 0x04, 0x04, 0x04, 0x04, 0x00},
     sound::musicPosition(22, 32)},
    // Stripes outside all rings too; one ring system black.
    {{0x3E, 0x3C, 0x04, 0x00, 0x00, 0x01, 0x39, 0x3B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x3E, 0x3C, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x39, 0x3B, 0x00, 0x00, 0x00, 0x00, 0x00},
     sound::musicPosition(22, 62)},
}};
// clang-format on

void preparePlanes(pc::Pc& pc, Demo& demo) {
    graphics(pc, pc::gc::mode, writeMode0);
    mapMask(pc, plane0);
    unpackFrames(pc, demo);

    graphics(pc, pc::gc::readMapSelect, 0);
    mapMask(pc, plane2);
    copyFramesToPlane2(pc);

    graphics(pc, pc::gc::readMapSelect, 2);
    mapMask(pc, plane3);
    turnFramesIntoPlane3(pc);

    graphics(pc, pc::gc::mode, writeMode2);
    mapMask(pc, planes01);
    drawStripes(pc);
    graphics(pc, pc::gc::mode, writeMode0);
}

bool synchronisePlanes(pc::Pc& pc, Demo& demo) {
    pc::spend(pc, 9);
    if (demo.skipFlag) {
        shell::clearSkip(pc, demo);
        sound::jumpToPosition(pc, demo.sound, sectionOrder);
        return false;
    }
    if (sound::hasReachedOrder(pc, demo.sound, sectionOrder)) {
        // Too late: the run sequence explains, then runs the section again from its own music.
        shell::raiseTooSlow(pc, demo);
        shell::raiseSkip(pc, demo);
        return true;
    }
    sound::waitForPosition(pc, demo.sound, demo.skipFlag, endOfWaitingPattern);
    shell::clearSkip(pc, demo);
    sound::jumpToPosition(pc, demo.sound, sectionOrder);
    return false;
}

void animatePlanes(pc::Pc& pc, Demo& demo) {
    PlaneAnimationState& s = demo.planes;
    s = PlaneAnimationState{};
    traceStage(pc, demo);
    for (;;) {
        pc::spend(pc, flipCycles);
        s.startAddress = static_cast<std::uint16_t>(s.startAddress + pageBytes);
        pc::out16(pc, pc::port::crtcIndex, static_cast<std::uint16_t>((s.startAddress & 0xFF00) | pc::crtc::startHigh));
        pc::out16(pc, pc::port::crtcIndex, static_cast<std::uint16_t>((s.startAddress & 0x00FF) << 8 | pc::crtc::startLow));
        display::waitVerticalRetrace(pc);
        if (s.startAddress == frameZeroPage) {
            s.paletteToggle ^= 17;
            display::loadAttributePalette(pc, paletteStages[s.stage].palettes.data() + s.paletteToggle);
        }
        display::waitVerticalRetrace(pc);
        pc::spend(pc, 9);
        if (demo.skipFlag) return;
        if (sound::isAtPosition(pc, demo.sound, paletteStages[s.stage].endPosition)) {
            if (++s.stage == paletteStages.size()) return;
            traceStage(pc, demo);
        }
    }
}

void planeAnimation(pc::Pc& pc, Demo& demo) {
    preparePlanes(pc, demo);
    synchronisePlanes(pc, demo);
    animatePlanes(pc, demo);
}

}  // namespace vd::sections
