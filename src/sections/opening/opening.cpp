// The opening: an interpreter over the step list in script.cpp. Titles are drawn below the
// visible window and moved with the adapter's latches (write mode 1, Map Mask 03h), so each
// byte copied carries eight pixels of planes 0 and 1 in one read and one write, and the logo in
// planes 2 and 3 is never touched.
#include "sections/opening/opening.h"

#include "data/fonts.h"
#include "display/display.h"
#include "display/text.h"
#include "pc/ega.h"
#include "sections/opening/script.h"
#include "shell/state.h"
#include "sound/sound.h"

namespace vd::sections {
namespace {

namespace op = opening_script;

constexpr std::uint16_t linePitch = 160;  // bytes per line of the opening's virtual screen

// Graphics Mode values and Map Mask values of the opening.
constexpr std::uint8_t writeMode0 = 0x00;  // CPU byte to the enabled planes
constexpr std::uint8_t writeMode1 = 0x01;  // the four latches to the enabled planes
constexpr std::uint8_t writeMode2 = 0x02;  // plane n takes bit n of the CPU byte
constexpr std::uint8_t textPlanes = 0x03;  // planes 0 and 1: titles, greys
constexpr std::uint8_t logoPlanes = 0x0C;  // planes 2 and 3: the logo

// The logo: 8 x 6-pixel cells from 112:49; its value v becomes colour 4 x v (planes 2 and 3).
constexpr std::uint16_t logoOrigin = 112 * linePitch + 49;

// The marquee's band: the 85 bytes from 80 left of the draw position to 4 right of it, 25 lines.
constexpr std::uint16_t bandLeft = 80;
constexpr std::uint16_t bandBytes = 85;
constexpr std::uint16_t bandLines = 25;

// Work of the 286 between bus accesses, in cycles.
constexpr std::uint64_t dispatchCycles = 24;   // lodsw, bounds, jump through the operation table
constexpr std::uint64_t argumentCycles = 5;    // lodsw of one argument
constexpr std::uint64_t flagTestCycles = 9;    // cmp byte [skip], 0 / jnz
constexpr std::uint64_t copyByteCycles = 4;    // one byte of rep movsb
constexpr std::uint64_t copyLineCycles = 18;   // per line: set si/di/cx, rep prefix, next line
constexpr std::uint64_t logoLineCycles = 4;    // add di, 160 between the stores of a cell

struct Interpreter {
    pc::Pc& pc;
    Demo& demo;

    std::uint16_t next() {
        pc::spend(pc, argumentCycles);
        return op::script[demo.opening.scriptWord++];
    }
    bool skipSeen() {
        pc::spend(pc, flagTestCycles);
        return demo.skipFlag != 0;
    }
    void writeMode(std::uint8_t mode) { pc::out16(pc, pc::port::graphicsIndex, std::uint16_t(mode << 8 | pc::gc::mode)); }
    // The sequencer's index stays at Map Mask for the whole section.
    void mapMask(std::uint8_t planes) { pc::out8(pc, pc::port::sequencerData, planes); }

    // One byte through the latches: the read loads all four planes, the write stores planes 0-1.
    void copyByte(std::uint16_t from, std::uint16_t to) {
        pc::spend(pc, copyByteCycles);
        pc::vramRead(pc, from);
        pc::vramWrite(pc, to, 0);
    }
    // A line of `width` bytes copied left to right.
    void copyLine(std::uint16_t from, std::int16_t step, std::uint16_t width) {
        pc::spend(pc, copyLineCycles);
        for (std::uint16_t b = 0; b < width; ++b) {
            const auto src = static_cast<std::uint16_t>(from + b);
            copyByte(src, static_cast<std::uint16_t>(src + step));
        }
    }
    // A line of `width` bytes ending at `right`, copied right to left.
    void copyLineBackwards(std::uint16_t right, std::int16_t step, std::uint16_t width) {
        pc::spend(pc, copyLineCycles);
        for (std::uint16_t b = 0; b < width; ++b) {
            const auto src = static_cast<std::uint16_t>(right - b);
            copyByte(src, static_cast<std::uint16_t>(src + step));
        }
    }

    void drawTexts() {
        writeMode(writeMode0);
        for (std::uint16_t n = next(); n > 0; --n) {
            const std::uint16_t position = next();
            display::drawGlyphString(pc, op::openingText(next()), position);
        }
    }

    // Returns false when the skip flag ended the section.
    bool waitFrames() {
        for (std::uint16_t n = next(); n > 0; --n) {
            display::waitVerticalRetrace(pc);
            if (skipSeen()) return false;
        }
        return true;
    }

    void waitMusic() { sound::waitForPosition(pc, demo.sound, demo.skipFlag, next()); }

    void clearBlocks() {
        writeMode(writeMode0);
        mapMask(textPlanes);
        for (std::uint16_t n = next(); n > 0; --n) {
            const std::uint16_t position = next();
            const std::uint16_t widthWords = next();
            display::clearRect(pc, position, widthWords, next());
        }
    }

    // moveBlock copies lines from the top down (right for steps up or left); moveBlockDown
    // starts at the bottom line and copies upwards (right for steps down).
    bool moveBlock(bool bottomUp) {
        const std::uint16_t width = next();
        const std::uint16_t height = next();
        std::uint16_t p = next();
        const auto step = static_cast<std::int16_t>(next());
        const std::uint16_t frames = next();
        writeMode(writeMode1);
        mapMask(textPlanes);
        for (std::uint16_t f = 0; f < frames; ++f) {
            for (std::uint16_t line = 0; line < height; ++line) {
                const std::uint16_t offset = line * linePitch;
                copyLine(static_cast<std::uint16_t>(bottomUp ? p - offset : p + offset), step, width);
            }
            p = static_cast<std::uint16_t>(p + step);
            if (skipSeen()) return false;
            display::waitVerticalRetrace(pc);
        }
        return true;
    }

    // Two blocks slide apart or together one byte a frame; the frames always run to the end.
    void slidePair() {
        const std::uint16_t width = next();
        const std::uint16_t height = next();
        std::uint16_t left = next();
        std::uint16_t right = next();
        const std::uint16_t frames = next();
        writeMode(writeMode1);
        mapMask(textPlanes);
        for (std::uint16_t f = 0; f < frames; ++f) {
            for (std::uint16_t line = 0; line < height; ++line)
                copyLine(static_cast<std::uint16_t>(left + line * linePitch), -1, width);
            --left;
            for (std::uint16_t line = 0; line < height; ++line)
                copyLineBackwards(static_cast<std::uint16_t>(right + line * linePitch), 1, width);
            ++right;
            display::waitVerticalRetrace(pc);
        }
    }

    // A text crawls in from the draw position, one byte (8 pixels) a frame. The cursor says how
    // far right of the draw position the last glyph still reaches.
    bool marquee() {
        const std::uint16_t drawPosition = next();
        const char* text = op::openingText(next());
        const auto bandStart = static_cast<std::uint16_t>(drawPosition - bandLeft);
        std::uint16_t cursor = drawPosition;
        for (;;) {
            writeMode(writeMode1);
            mapMask(textPlanes);
            for (std::uint16_t line = 0; line < bandLines; ++line) {
                const auto to = static_cast<std::uint16_t>(bandStart + line * linePitch);
                copyLine(static_cast<std::uint16_t>(to + 1), -1, bandBytes);
            }
            --cursor;
            pc::spend(pc, flagTestCycles);
            if (cursor <= drawPosition) {
                const auto character = static_cast<std::uint8_t>(*text++);
                if (character == 0) return true;
                writeMode(writeMode0);
                std::uint16_t destination = drawPosition;
                cursor = static_cast<std::uint16_t>(
                    cursor + display::glyphStep(pc, character, destination, linePitch));
            }
            display::waitVerticalRetrace(pc);
            if (skipSeen()) return false;
        }
    }

    void showLogoPicture() {
        writeMode(writeMode2);
        mapMask(logoPlanes);
        display::drawLogoPicture(pc, logoOrigin, linePitch, logoLineCycles);
        writeMode(writeMode0);
        mapMask(textPlanes);
    }

    void traceStep(std::uint16_t operation) {
        if (!pc.tracing) return;
        pc::report(pc, pc::StepEvent{"opening", demo.opening.step,
                                     operation < op::opCount ? op::opNames[operation] : "?", demo.sound.player.place(), {}});
    }

    // Performs the next step; false when the section ends.
    bool step() {
        pc::spend(pc, dispatchCycles);
        const std::uint16_t operation = op::script[demo.opening.scriptWord++];
        traceStep(operation);
        bool goOn = true;
        switch (operation) {
            case op::drawTexts: drawTexts(); break;
            case op::waitFrames: goOn = waitFrames(); break;
            case op::waitMusic: waitMusic(); break;
            case op::clearBlocks: clearBlocks(); break;
            case op::moveBlock: goOn = moveBlock(false); break;
            case op::moveBlockDown: goOn = moveBlock(true); break;
            case op::slidePair: slidePair(); break;
            case op::marquee: goOn = marquee(); break;
            case op::showLogoPicture: showLogoPicture(); break;
            case op::setLogoPalette: display::loadAttributePalette(pc, op::logoPalette.data()); break;
            default: return false;  // endOpening
        }
        ++demo.opening.step;
        return goOn;
    }
};

}  // namespace

void opening(pc::Pc& pc, Demo& demo) {
    display::waitVerticalRetrace(pc);
    demo.opening = OpeningState{};
    pc::out8(pc, pc::port::sequencerIndex, pc::seq::mapMask);
    Interpreter interpreter{pc, demo};
    while (!interpreter.skipSeen() && interpreter.step()) {
    }
}

}  // namespace vd::sections
