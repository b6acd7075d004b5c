/*
 * Draws glyphs, cleared rectangles, ORed blocks and the logo into display memory, charging
 * processor cycles with spend along the way. The caller prepares the adapter; only glyphStep sets
 * a register, the Map Mask through the sequencer's data port. drawGlyphString walks a text through
 * glyphStep, which moves the destination on by reference. Row addresses are cut to 16 bits, so
 * FFF0h plus a 160-byte line goes on at 0090h.
 */
#include "display/text.h"

#include "data/fonts.h"

namespace vd::display {
namespace {

// Per byte of a block copy: the load, the store and the loop around them.
constexpr std::uint64_t copyLoopCycles = 4;

}  // namespace

std::uint16_t glyphStep(pc::Pc& pc, std::uint8_t character, std::uint16_t& destination, std::uint16_t pitch,
                        std::uint8_t firstMask, std::uint8_t secondMask) {
    spend(pc, 12);  // map look-up and table entry
    const std::uint8_t glyph = data::characterMap[character];
    if (glyph == data::noGlyph) {
        // Nothing is written for a gap, so the old picture shows through and the Map Mask stays as
        // it was.
        destination = static_cast<std::uint16_t>(destination + 2);
        return 2;
    }
    const data::GlyphEntry& entry = data::glyphTable[glyph];
    const std::uint8_t* bits = data::glyphBitmaps.data() + entry.offset;
    // bits is not reset between the passes: after width x height bytes it stands at the plane-1
    // image. A glyph 3 bytes wide and 25 lines high starts its second pass 75 bytes in.
    for (const std::uint8_t mask : {firstMask, secondMask}) {
        out8(pc, pc::port::sequencerData, mask);
        for (std::uint16_t line = 0; line < entry.height; ++line) {
            const auto row = static_cast<std::uint16_t>(destination + line * pitch);
            for (std::uint16_t b = 0; b < entry.width; ++b) {
                spend(pc, copyLoopCycles);
                vramWrite(pc, static_cast<std::uint16_t>(row + b), *bits++);
            }
        }
    }
    destination = static_cast<std::uint16_t>(destination + entry.width);
    return entry.width;
}

void drawGlyphString(pc::Pc& pc, const char* text, std::uint16_t destination) {
    for (; *text; ++text) glyphStep(pc, static_cast<std::uint8_t>(*text), destination, 160);
}

void clearRect(pc::Pc& pc, std::uint16_t destination, std::uint16_t widthWords, std::uint16_t height) {
    for (std::uint16_t line = 0; line < height; ++line) {
        const auto row = static_cast<std::uint16_t>(destination + line * 160);
        // rep stosw: each word is two byte cycles on the adapter's 8-bit bus.
        spend(pc, 8);
        // Doubled in 32 bits, so 8000h words give 65,536 bytes and not 0.
        pc::vramFill(pc, row, 0, static_cast<std::uint32_t>(widthWords) * 2);
    }
}

void orBlit(pc::Pc& pc, const std::uint8_t* source, std::uint16_t destination, std::uint16_t width,
            std::uint16_t height) {
    for (std::uint16_t line = 0; line < height; ++line) {
        const auto row = static_cast<std::uint16_t>(destination + line * 80);
        for (std::uint16_t b = 0; b < width; ++b) {
            const auto at = static_cast<std::uint16_t>(row + b);
            const std::uint8_t old = vramRead(pc, at);
            spend(pc, copyLoopCycles);
            vramWrite(pc, at, static_cast<std::uint8_t>(old | *source++));
        }
    }
}

void drawLogoPicture(pc::Pc& pc, std::uint16_t origin, std::uint16_t pitch, std::uint64_t lineCycles) {
    constexpr std::uint64_t cellCycles = 14;  // lodsb, shl, loop over the cell's lines
    constexpr std::uint16_t cellLines = 6;
    const std::uint8_t* cell = data::logoPicture.data();
    std::uint16_t rowStart = origin;
    // The end byte is tested only where a row begins; a 0 further along a row would be drawn as a
    // cell.
    while (*cell != 0) {
        for (int column = 0; column < data::logoColumns; ++column) {
            pc::spend(pc, cellCycles);
            // Write mode 2 takes one bit per plane: 1 becomes 04h (plane 2), 2 becomes 08h (plane
            // 3), 3 becomes 0Ch (both).
            const auto value = static_cast<std::uint8_t>(*cell++ << 2);
            const auto top = static_cast<std::uint16_t>(rowStart + column);
            for (std::uint16_t line = 0; line < cellLines; ++line) {
                if (lineCycles != 0) pc::spend(pc, lineCycles);
                pc::vramWrite(pc, static_cast<std::uint16_t>(top + line * pitch), value);
            }
        }
        rowStart = static_cast<std::uint16_t>(rowStart + cellLines * pitch);
    }
}

}  // namespace vd::display
