// The end scroller: a strip of 25 lines is moved one byte left each retrace through the
// adapter's latches, and a glyph is drawn whole at the strip's right end, just outside the
// window, whenever the text has moved far enough for the next character.
#include "data/texts.h"
#include "display/display.h"
#include "display/text.h"
#include "pc/ega.h"
#include "sections/finale/finale.h"
#include "shell/state.h"
#include "sound/sound.h"

namespace vd::sections {
namespace {

constexpr std::uint16_t linePitch = 160;
constexpr std::uint16_t stripLeft = 80;    // the strip: 80 bytes left of the edge ...
constexpr std::uint16_t stripBytes = 85;   // ... to 4 right of it (room for the widest glyph)
constexpr std::uint16_t stripLines = 25;   // the tallest glyph, the comma
constexpr std::uint8_t writeMode0 = 0x00;
constexpr std::uint8_t writeMode1 = 0x01;
constexpr std::uint8_t textPlanes = 0x03;

constexpr std::uint64_t copyByteCycles = 4;   // one byte of rep movsb
constexpr std::uint64_t copyLineCycles = 18;  // per line: set si/di/cx, next line
constexpr std::uint64_t frameCycles = 30;     // decrement, compare, flag test

// The scroller is announced in the trace as a section of its own, as the run sequence announces
// the nine.
void reportPhase(pc::Pc& pc, const Demo& demo, const char* phase) {
    if (!pc.tracing) return;
    pc::report(pc, pc::SectionEvent{endScrollerName, phase, pc.retraces, demo.sound.player.place(), demo.finale.textIndex});
}

void scroll(pc::Pc& pc, Demo& demo, std::uint16_t position, std::uint16_t offset, const char* text);

}  // namespace

void endScroller(pc::Pc& pc, Demo& demo, std::uint16_t position, std::uint16_t offset) {
    endScroller(pc, demo, position, offset, data::endScrollText);
}

void endScroller(pc::Pc& pc, Demo& demo, std::uint16_t position, std::uint16_t offset, const char* text) {
    reportPhase(pc, demo, "enter");
    scroll(pc, demo, position, offset, text);
    reportPhase(pc, demo, "leave");
}

namespace {

void scroll(pc::Pc& pc, Demo& demo, std::uint16_t position, std::uint16_t offset, const char* text) {
    FinaleState& s = demo.finale;
    sound::waitForPosition(pc, demo.sound, demo.skipFlag, position);
    if (pc.tracing) pc::report(pc, pc::ScrollEvent{pc.retraces});
    s.scrollEdge = offset;
    s.nextGlyphColumn = offset;
    s.textIndex = 0;
    const auto stripStart = static_cast<std::uint16_t>(s.scrollEdge - stripLeft);
    for (;;) {
        pc::out16(pc, pc::port::graphicsIndex, std::uint16_t(writeMode1 << 8 | pc::gc::mode));
        pc::out8(pc, pc::port::sequencerData, textPlanes);
        // Each byte read loads the latches with all four planes; the write stores planes 0-1.
        for (std::uint16_t line = 0; line < stripLines; ++line) {
            pc::spend(pc, copyLineCycles);
            const auto to = static_cast<std::uint16_t>(stripStart + line * linePitch);
            pc::vramMove(pc, to, static_cast<std::uint16_t>(to + 1), stripBytes, copyByteCycles);
        }
        pc::spend(pc, frameCycles);
        s.nextGlyphColumn = static_cast<std::uint16_t>(s.nextGlyphColumn - 1);
        if (s.nextGlyphColumn <= s.scrollEdge) {
            pc::out16(pc, pc::port::graphicsIndex, std::uint16_t(writeMode0 << 8 | pc::gc::mode));
            const auto character = static_cast<std::uint8_t>(text[s.textIndex]);
            s.textIndex = static_cast<std::uint16_t>(s.textIndex + 1);
            if (character == 0) return;
            std::uint16_t destination = s.scrollEdge;
            s.nextGlyphColumn = static_cast<std::uint16_t>(
                s.nextGlyphColumn + display::glyphStep(pc, character, destination, linePitch));
        }
        display::waitVerticalRetrace(pc);
        if (demo.skipFlag != 0) return;
    }
}

}  // namespace

}  // namespace vd::sections
