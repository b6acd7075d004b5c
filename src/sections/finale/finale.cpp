// The finale: an interpreter over the entry list in script.cpp. Planes 0 and 1 carry the story's
// text and planes 2 and 3 the background (the logo letters, the dot cloud in plane 2 alone, the
// logo picture); every finale palette keeps the text colours whatever lies behind, so text is
// always on top and the pictures change by palette alone.
#include "sections/finale/finale.h"

#include <iterator>

#include "data/fonts.h"
#include "data/texts.h"
#include "display/display.h"
#include "display/random.h"
#include "display/text.h"
#include "display/trig.h"
#include "pc/ega.h"
#include "sections/finale/script.h"
#include "shell/flags.h"
#include "shell/state.h"
#include "sound/sound.h"

namespace vd::sections {
namespace {

namespace op = finale_script;

constexpr std::uint16_t linePitch = 160;      // bytes per line of the virtual screen
constexpr std::uint16_t textLineStep = 0x1400;  // 0Dh: 32 lines further down
constexpr std::uint8_t carriageReturn = 0x0D;
constexpr std::uint8_t firstEntry = 0x38;     // order-list position where the finale's music begins

// Graphics Mode values and Map Mask values.
constexpr std::uint8_t writeMode0 = 0x00;
constexpr std::uint8_t writeMode2 = 0x02;
constexpr std::uint8_t textPlanes = 0x03;
constexpr std::uint8_t plane2 = 0x04;
constexpr std::uint8_t plane3 = 0x08;
constexpr std::uint8_t backgroundPlanes = 0x0C;
constexpr std::uint8_t cloudReadPlane = 2;  // Read Map Select: the cloud's read-modify-write

// The logo letter 'G' and where its three sizes stand.
constexpr std::uint8_t logoLetter = 'G';
constexpr std::uint16_t bigLetterOrigin = 0x2334;  // line 56, byte 52: visible (96, 24)
constexpr int bigLetterFirstLine = 2;              // glyph lines 2..12
constexpr int bigLetterLines = 11;
constexpr std::uint16_t bigPixelBytes = 8;   // one glyph pixel: 8 bytes x 32 lines
constexpr std::uint16_t bigPixelLines = 32;
constexpr std::uint16_t mediumLetterAt = 0xB08E;  // visible (304, 250)
constexpr std::uint16_t smallLetterAt = 0xB3AF;   // visible (312, 255), and one byte either side
constexpr int blockGlyphLines = 14;

// The logo picture: 8 x 6-pixel cells from visible (72, 80).
constexpr std::uint16_t logoOrigin = 0x4631;

// writeWithCloud clears the text band: lines 132 to 281 (visible 100 to 249).
constexpr std::uint16_t textBandStart = 0x5280;
constexpr std::uint32_t textBandBytes = 24000;

// The cloud's centre, visible (320, 175), on the virtual screen.
constexpr std::uint16_t cloudCentreX = 640;
constexpr std::uint16_t cloudCentreY = 207;
constexpr int cloudDots = 200;

constexpr int paletteStepFrames = 10;

// Work of the processor between bus accesses, in cycles.
constexpr std::uint64_t dispatchCycles = 24;   // lodsw, jump through the operation table
constexpr std::uint64_t argumentCycles = 5;    // lodsw of one argument
constexpr std::uint64_t flagTestCycles = 9;    // cmp byte [skip], 0 / jnz
constexpr std::uint64_t textByteCycles = 10;   // lodsb, compare with 0 and 0Dh
constexpr std::uint64_t cloudDotCycles = 140;  // three random numbers, two lookups, two imuls
constexpr std::uint64_t fillLineCycles = 10;   // per line of a block fill

struct Interpreter {
    pc::Pc& pc;
    Demo& demo;
    FinaleState& s = demo.finale;

    std::uint16_t next() {
        pc::spend(pc, argumentCycles);
        return op::script[s.scriptWord++];
    }
    bool skipSeen() {
        pc::spend(pc, flagTestCycles);
        return demo.skipFlag != 0;
    }
    void writeMode(std::uint8_t mode) { pc::out16(pc, pc::port::graphicsIndex, std::uint16_t(mode << 8 | pc::gc::mode)); }
    // The sequencer's index stays at Map Mask for the whole section.
    void mapMask(std::uint8_t planes) { pc::out8(pc, pc::port::sequencerData, planes); }

    // Zero into all 64 KB of the planes given, in one pass.
    void clearPlanes(std::uint8_t planes) {
        mapMask(planes);
        pc::vramFill(pc, 0, 0, 0x10000);
    }

    void loadPalette(int number) { display::loadAttributePalette(pc, op::finalePalettes[std::size_t(number)].data()); }

    // A story page: 0Dh starts the next line 32 lines below the start of the last one, at the
    // same column. With the cloud on, each line break and each gap grows it by one step.
    void writeText(std::uint16_t offset, const char* text, bool cloud) {
        s.lineStart = offset;
        std::uint16_t position = s.lineStart;
        for (;; ++text) {
            pc::spend(pc, textByteCycles);
            const auto character = static_cast<std::uint8_t>(*text);
            if (character == 0) return;
            if (character == carriageReturn) {
                s.lineStart = static_cast<std::uint16_t>(s.lineStart + textLineStep);
                position = s.lineStart;
                if (cloud) dotCloudStep(pc, demo);
                continue;
            }
            const bool gap = data::characterMap[character] == data::noGlyph;
            display::glyphStep(pc, character, position, linePitch);
            if (cloud && gap) dotCloudStep(pc, demo);
        }
    }
    const char* storyText(std::uint16_t entry) {
        const char* text = entry < std::size(data::storyTexts) ? data::storyTexts[entry] : nullptr;
        return text ? text : "";
    }

    void clearAndWrite() {
        const std::uint16_t position = next();
        const std::uint16_t offset = next();
        const char* text = storyText(next());
        sound::waitForPosition(pc, demo.sound, demo.skipFlag, position);
        clearPlanes(textPlanes);
        writeText(offset, text, false);
    }
    void writeMore() {
        const std::uint16_t position = next();
        const std::uint16_t offset = next();
        const char* text = storyText(next());
        sound::waitForPosition(pc, demo.sound, demo.skipFlag, position);
        writeText(offset, text, false);
    }
    // Grows the cloud once a retrace until the music is at `position` (or can no longer come to
    // it); the skip flag is not looked at meanwhile.
    void cloudUntil(std::uint16_t position) {
        sound::PositionWatch watch{position};
        do {
            display::waitVerticalRetrace(pc);
            dotCloudStep(pc, demo);
        } while (sound::isAtPosition(pc, demo.sound, position) == 0 && watch.stillToCome(pc, demo.sound));
    }
    void writeWithCloud() {
        const std::uint16_t position = next();
        const std::uint16_t offset = next();
        const char* text = storyText(next());
        cloudUntil(position);
        mapMask(textPlanes);
        pc::vramFill(pc, textBandStart, 0, textBandBytes);
        dotCloudStep(pc, demo);
        writeText(offset, text, true);
    }
    void setPalette(int number) {
        sound::waitForPosition(pc, demo.sound, demo.skipFlag, next());
        display::waitVerticalRetrace(pc);
        loadPalette(number);
    }
    void paletteStepsWithCloud() {
        cloudUntil(next());
        display::waitVerticalRetrace(pc);
        dotCloudStep(pc, demo);
        loadPalette(3);
        for (int palette : {4, 5}) {
            for (int f = 0; f < paletteStepFrames; ++f) {
                display::waitVerticalRetrace(pc);
                dotCloudStep(pc, demo);
            }
            loadPalette(palette);
        }
    }
    void paletteSteps() {
        sound::waitForPosition(pc, demo.sound, demo.skipFlag, next());
        display::waitVerticalRetrace(pc);
        loadPalette(6);
        for (int palette : {7, 8}) {
            for (int f = 0; f < paletteStepFrames; ++f) display::waitVerticalRetrace(pc);
            loadPalette(palette);
        }
    }

    const std::array<std::uint8_t, 14>& logoBlockGlyph() {
        return data::blockFont[data::characterMap[logoLetter]];
    }
    // Each pixel of glyph lines 2..12 becomes a block of 8 bytes x 32 lines in plane 2.
    void showBigLetter() {
        mapMask(plane2);
        const auto& glyph = logoBlockGlyph();
        for (int j = 0; j < bigLetterLines; ++j) {
            const std::uint8_t bits = glyph[std::size_t(bigLetterFirstLine + j)];
            for (int k = 0; k < 8; ++k) {
                const std::uint8_t fill = (bits << k & 0x80) ? 0xFF : 0x00;
                const auto block = static_cast<std::uint16_t>(bigLetterOrigin + j * textLineStep + k * bigPixelBytes);
                for (std::uint16_t line = 0; line < bigPixelLines; ++line) {
                    pc::spend(pc, fillLineCycles);
                    pc::vramFill(pc, static_cast<std::uint16_t>(block + line * linePitch), fill, bigPixelBytes);
                }
            }
        }
    }
    // The GlyphFont's letter with its shades in planes 2 and 3: colours 4, 8 and 12.
    void showMediumLetter() {
        sound::waitForPosition(pc, demo.sound, demo.skipFlag, next());
        clearPlanes(backgroundPlanes);
        std::uint16_t destination = mediumLetterAt;
        display::glyphStep(pc, logoLetter, destination, linePitch, plane2, plane3);
    }
    // The BlockFont's letter, one byte a line, into planes 2 and 3 together (colour 12).
    void copySmallLetter(std::uint16_t at) {
        const auto& glyph = logoBlockGlyph();
        for (int line = 0; line < blockGlyphLines; ++line) {
            pc::spend(pc, fillLineCycles);
            pc::vramWrite(pc, static_cast<std::uint16_t>(at + line * linePitch), glyph[std::size_t(line)]);
        }
    }
    void showSmallLetter() {
        sound::waitForPosition(pc, demo.sound, demo.skipFlag, next());
        clearPlanes(backgroundPlanes);
        copySmallLetter(smallLetterAt);
    }
    void addTwoSmallLetters() {
        mapMask(backgroundPlanes);
        copySmallLetter(smallLetterAt - 1);
        copySmallLetter(smallLetterAt + 1);
    }
    // Write mode 2 with the Bit Mask at FFh: plane n takes bit n of 4 x v, a whole byte of it.
    void showLogoPicture() {
        writeMode(writeMode2);
        mapMask(backgroundPlanes);
        display::drawLogoPicture(pc, logoOrigin, linePitch, 0);  // no work between the stores
        writeMode(writeMode0);
        mapMask(textPlanes);
    }

    void traceEntry(std::uint16_t operation) {
        if (!pc.tracing) return;
        pc::report(pc, pc::StepEvent{"finale", s.entry, operation < op::opCount ? op::opNames[operation] : "?",
                                     demo.sound.player.place(), {}});
    }

    // Performs the next entry; false when the section ends.
    bool entry() {
        pc::spend(pc, dispatchCycles);
        const std::uint16_t operation = op::script[s.scriptWord++];
        ++s.entry;
        traceEntry(operation);
        switch (operation) {
            case op::clearAndWrite: clearAndWrite(); break;
            case op::writeMore: writeMore(); break;
            case op::writeWithCloud: writeWithCloud(); break;
            case op::setPalette1: setPalette(1); break;
            case op::setPalette2: setPalette(2); break;
            case op::paletteStepsWithCloud: paletteStepsWithCloud(); break;
            case op::paletteSteps: paletteSteps(); break;
            case op::showBigLetter: showBigLetter(); break;
            case op::showMediumLetter: showMediumLetter(); break;
            case op::showSmallLetter: showSmallLetter(); break;
            case op::addTwoSmallLetters: addTwoSmallLetters(); break;
            case op::clearBackground: clearPlanes(backgroundPlanes); break;
            case op::showLogoPicture: showLogoPicture(); break;
            case op::endScroller: {
                const std::uint16_t position = next();
                endScroller(pc, demo, position, next());
                break;
            }
            default: return false;  // endFinale
        }
        return true;
    }
};

// The low 16 bits of a signed 16 x 16 product, as signed, shifted right arithmetically by 6
// (imul, then sar). A radius of 129 or more times a sine near 255 wraps here.
std::int16_t scaledProduct(std::uint16_t radius, std::int16_t trig) {
    const auto product = static_cast<std::int32_t>(static_cast<std::int16_t>(radius)) * trig;
    return static_cast<std::int16_t>(static_cast<std::int16_t>(static_cast<std::uint16_t>(product)) >> 6);
}

}  // namespace

CloudDot cloudDot(std::uint16_t r1, std::uint16_t r2, std::uint16_t angle) {
    return {static_cast<std::uint16_t>(cloudCentreX + scaledProduct(r1, display::sine(angle))),
            static_cast<std::uint16_t>(cloudCentreY + scaledProduct(r2, display::cosine(angle)))};
}

void dotCloudStep(pc::Pc& pc, Demo& demo) {
    FinaleState& s = demo.finale;
    pc::out8(pc, pc::port::sequencerData, plane2);
    for (int dot = 0; dot < cloudDots; ++dot) {
        pc::spend(pc, cloudDotCycles);
        // The three numbers are drawn in this order for every dot.
        const std::uint16_t angle = display::nextRandom(demo.random, 360);
        const std::uint16_t r1 = display::nextRandom(demo.random, s.cloudWidth / 4);
        const std::uint16_t r2 = display::nextRandom(demo.random, s.cloudHeight / 4);
        const CloudDot d = cloudDot(r1, r2, angle);
        // No clipping: offsets wrap within the plane. Read Map Select is 2.
        const auto offset = static_cast<std::uint16_t>(d.y * linePitch + (d.x >> 3));
        const auto bit = static_cast<std::uint8_t>(0x80 >> (d.x & 7));
        pc::vramWrite(pc, offset, static_cast<std::uint8_t>(pc::vramRead(pc, offset) | bit));
    }
    s.cloudWidth = static_cast<std::uint16_t>(s.cloudWidth + 4);
    s.cloudHeight = static_cast<std::uint16_t>(s.cloudHeight + 1);
}

void finale(pc::Pc& pc, Demo& demo) {
    if (demo.skipFlag != 0) {
        shell::clearSkip(pc, demo);
        sound::jumpToPosition(pc, demo.sound, firstEntry);
    }
    display::waitVerticalRetrace(pc);
    pc::out16(pc, pc::port::graphicsIndex, std::uint16_t(writeMode0 << 8 | pc::gc::mode));
    pc::out16(pc, pc::port::graphicsIndex, std::uint16_t(cloudReadPlane << 8 | pc::gc::readMapSelect));
    pc::out8(pc, pc::port::sequencerIndex, pc::seq::mapMask);
    demo.finale.scriptWord = 0;
    demo.finale.entry = 0;
    Interpreter interpreter{pc, demo};
    while (!interpreter.skipSeen() && interpreter.entry()) {
    }
}

}  // namespace vd::sections
