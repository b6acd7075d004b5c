// The fake ending: an interpreter over the script in script.cpp. Typed text goes into planes 0
// and 1 (greys and black on the white background), the handwriting into plane 2 (blue), so the
// pen writes over the text without destroying it and neither ever redraws the other.
#include "sections/fakeend/fakeend.h"

#include "data/art.h"
#include "display/display.h"
#include "display/random.h"
#include "display/text.h"
#include "pc/ega.h"
#include "sections/fakeend/script.h"
#include "shell/flags.h"
#include "shell/state.h"
#include "sound/sound.h"

namespace vd::sections {
namespace {

namespace fs = fakeend_script;

constexpr std::uint16_t linePitch = 80;     // bytes per line in mode 10h
constexpr std::uint32_t planeBytes = 0x10000;
constexpr std::uint16_t sectionOrder = 32;  // where the music of the fake ending begins

// Graphics Controller and Sequencer values.
constexpr std::uint8_t writeMode0 = 0x00;
constexpr std::uint8_t allPixels = 0xFF;    // Bit Mask
constexpr std::uint8_t allPlanes = 0x0F;    // Map Mask
constexpr std::uint8_t penPlane = 0x04;     // Map Mask: plane 2, the blue ink
constexpr std::uint8_t penPlaneRead = 2;    // Read Map Select of the same plane

// Typing: a pause of 5 to 19 retraces after each character.
constexpr std::uint16_t typingPauseBase = 5;
constexpr std::uint16_t typingPauseRange = 15;

// Pen path records that are not brush positions.
constexpr std::int16_t endMarkY = -1;
constexpr std::int16_t endMark = 2;    // (2, 2)
constexpr std::int16_t pauseMark = 4;  // (4, 4): the pen is lifted
constexpr int liftedPenRetraces = 10;
constexpr unsigned brushPositionsPerRetrace = 4;
constexpr std::uint16_t brushBytes = 2;
constexpr std::uint16_t brushLines = 5;

// Work of the 286 between bus accesses, in cycles.
constexpr std::uint64_t dispatchCycles = 24;   // lodsw, bounds, jump through the command table
constexpr std::uint64_t argumentCycles = 5;    // lodsw of an inline argument
constexpr std::uint64_t flagTestCycles = 9;    // cmp byte [skip], 0 / jnz
constexpr std::uint64_t randomCycles = 45;     // nextRandom: two loads, add, store, mul
constexpr std::uint64_t recordCycles = 16;     // two lodsw and the compares for the marks
constexpr std::uint64_t brushSetupCycles = 40; // y x 80 (mul), x shifted, x and 7 times 10

struct Interpreter {
    pc::Pc& pc;
    Demo& demo;

    bool skipSeen() {
        pc::spend(pc, flagTestCycles);
        return demo.skipFlag != 0;
    }
    void graphics(std::uint8_t index, std::uint8_t value) {
        pc::out16(pc, pc::port::graphicsIndex, static_cast<std::uint16_t>(value << 8 | index));
    }
    void mapMask(std::uint8_t planes) {
        pc::out16(pc, pc::port::sequencerIndex, static_cast<std::uint16_t>(planes << 8 | pc::seq::mapMask));
    }

    void clearScreen() {
        graphics(pc::gc::mode, writeMode0);
        graphics(pc::gc::bitMask, allPixels);
        mapMask(allPlanes);
        pc::spend(pc, argumentCycles);
        pc::vramFill(pc, 0, 0, planeBytes);
    }

    // Returns false when the skip flag ended a pause.
    bool retraces(std::uint16_t count) {
        for (; count > 0; --count) {
            display::waitVerticalRetrace(pc);
            if (skipSeen()) return false;
        }
        return true;
    }

    // The sequencer's index is at Map Mask (clearScreen and handwrite leave it there); write
    // mode 0 and Bit Mask FFh as clearScreen left them. Each glyph replaces its box in planes
    // 0 and 1; a blank only moves the pen 16 pixels on. Every character, blanks and the last
    // one included, is followed by its pause.
    bool typeText(std::uint16_t pen, const char* text) {
        for (; *text != 0; ++text) {
            display::glyphStep(pc, static_cast<std::uint8_t>(*text), pen, linePitch);
            pc::spend(pc, randomCycles);
            const auto pause =
                static_cast<std::uint16_t>(typingPauseBase + display::nextRandom(demo.random, typingPauseRange));
            if (!retraces(pause)) return false;
        }
        return true;
    }

    // Replays the picture at the pen cursor, four brush positions per retrace, each ORed into
    // plane 2 so that overlapping strokes add up. False when the skip flag ended it.
    bool handwrite() {
        mapMask(penPlane);
        graphics(pc::gc::readMapSelect, penPlaneRead);
        graphics(pc::gc::mode, writeMode0);
        unsigned dots = 0;
        std::uint16_t& cursor = demo.fakeEnding.penCursor;
        // The path is fixed data whose pictures all end with an end record; the bound only keeps
        // a handwrite beyond the last picture from reading past the table.
        while (cursor < data::penPathLength) {
            pc::spend(pc, recordCycles);
            const data::PenRecord record = data::penPath[cursor++];
            if (record.y == endMarkY || (record.x == endMark && record.y == endMark)) return true;
            if (record.x == pauseMark && record.y == pauseMark) {
                for (int n = 0; n < liftedPenRetraces; ++n) display::waitVerticalRetrace(pc);
                continue;
            }
            const auto x = static_cast<std::uint16_t>(record.x);
            const auto y = static_cast<std::uint16_t>(record.y);
            pc::spend(pc, brushSetupCycles);
            display::orBlit(pc, data::brushShapes[x % 8].data(), static_cast<std::uint16_t>(y * linePitch + x / 8),
                            brushBytes, brushLines);
            if (++dots % brushPositionsPerRetrace == 0) display::waitVerticalRetrace(pc);
            if (skipSeen()) return false;
        }
        return true;
    }

    void traceStep(const fs::Step& step) {
        if (!pc.tracing) return;
        pc::StepEvent event{"fakeend", demo.fakeEnding.step, fs::commandNames[step.command], {}, {}};
        if (step.command == fs::handwrite) event.pen = demo.fakeEnding.penCursor;
        pc::report(pc, event);
    }

    // Performs the next command; false when the section ends.
    bool step() {
        pc::spend(pc, dispatchCycles);
        if (demo.fakeEnding.step >= fs::scriptSteps) return false;
        const fs::Step& command = fs::script[demo.fakeEnding.step];
        traceStep(command);
        bool goOn = true;
        switch (command.command) {
            case fs::clearScreen: clearScreen(); break;
            case fs::typeText: goOn = typeText(command.argument, command.text); break;
            case fs::waitFrames: goOn = retraces(command.argument); break;
            case fs::handwrite: goOn = handwrite(); break;
            default: return false;  // end
        }
        ++demo.fakeEnding.step;
        return goOn;
    }
};

}  // namespace

void fakeEnding(pc::Pc& pc, Demo& demo) {
    if (demo.skipFlag != 0) {
        shell::clearSkip(pc, demo);
        sound::jumpToPosition(pc, demo.sound, sectionOrder);
    }
    demo.fakeEnding.step = 0;
    Interpreter interpreter{pc, demo};
    while (!interpreter.skipSeen() && interpreter.step()) {
    }
}

}  // namespace vd::sections
