// The opening run in-process on a fresh machine: music from its start, the section's own set-up,
// the section routine; checked through its step events, the flags and display memory.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/fonts.h"
#include "data/texts.h"
#include "display/display.h"
#include "display/text.h"
#include "sections/machine.h"
#include "sections/opening/opening.h"
#include "sections/opening/script.h"
#include "shell/demo.h"
#include "sound/sound.h"

namespace vd {
namespace {

namespace opening_script = sections::opening_script;

using Step = sectiontest::ScriptStep;

using sectiontest::Machine;

std::unique_ptr<Machine> machine() { return sectiontest::machine({.beforeMusic = display::setupOpening}); }
void run(Machine& m) { sections::opening(m.pc, *m.demo); }

std::vector<Step> steps(const Machine& m) { return sectiontest::stepsOf(m); }
using sectiontest::stepAt;
using sectiontest::onStep;

// Frames a marquee takes: each glyph its width in bytes, each character without one 2.
std::uint64_t marqueeFrames(const char* text) {
    std::uint64_t frames = 0;
    for (; *text; ++text) {
        const std::uint8_t glyph = data::characterMap[static_cast<std::uint8_t>(*text)];
        frames += glyph == data::noGlyph ? 2 : data::glyphTable[glyph].width;
    }
    return frames;
}

// Plane p's byte at line:byte of the 160-byte-line screen.
std::uint8_t planeByte(const pc::Pc& pc, int plane, int line, int byte) {
    return pc::egaPlaneByte(pc.ega, plane, static_cast<std::uint16_t>(line * 160 + byte));
}

// Planes 2 and 3 hold exactly the logo: 8 x 6 cells from 112:49, plane 2 = bit 0 of the cell.
void expectLogoAlone(const pc::Pc& pc) {
    int wrong = 0;
    for (int line = 0; line < 410; ++line) {
        for (int byte = 0; byte < 160; ++byte) {
            int value = 0;
            const int row = (line - 112) / 6, column = byte - 49;
            if (line >= 112 && row < data::logoRows && column >= 0 && column < data::logoColumns)
                value = data::logoPicture[row * data::logoColumns + column];
            for (int plane : {2, 3}) {
                const std::uint8_t want = (value >> (plane - 2) & 1) ? 0xFF : 0x00;
                if (planeByte(pc, plane, line, byte) != want) ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "bytes of planes 2-3 that differ from the logo";
}

TEST(Opening, StepsRunInScriptOrderAndWaitForTheirMusic) {
    auto m = machine();
    run(*m);

    const std::array<const char*, opening_script::scriptSteps> ops{
        "showLogoPicture", "drawTexts", "waitMusic", "moveBlock", "waitMusic", "moveBlockDown", "clearBlocks",
        "drawTexts", "waitMusic", "moveBlock", "waitMusic", "moveBlockDown", "clearBlocks", "drawTexts",
        "waitMusic", "moveBlock", "waitMusic", "moveBlockDown", "clearBlocks", "drawTexts", "waitMusic",
        "slidePair", "setLogoPalette", "waitFrames", "slidePair", "clearBlocks", "waitFrames", "drawTexts",
        "moveBlock", "drawTexts", "moveBlock", "drawTexts", "moveBlock", "drawTexts", "moveBlock", "waitFrames",
        "moveBlock", "moveBlock", "moveBlock", "moveBlock", "moveBlockDown", "clearBlocks", "clearBlocks",
        "drawTexts", "moveBlock", "waitFrames", "moveBlockDown", "clearBlocks", "waitFrames", "marquee",
        "drawTexts", "moveBlock", "drawTexts", "moveBlock", "marquee", "moveBlockDown", "clearBlocks", "marquee",
        "waitFrames", "endOpening"};
    ASSERT_EQ(steps(*m).size(), ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i) {
        EXPECT_EQ(steps(*m)[i].index, static_cast<int>(i));
        EXPECT_EQ(steps(*m)[i].op, ops[i]) << "step " << i;
    }

    // The step after each music wait begins on the row waited for.
    struct Waited {
        int step, pattern, row;
    };
    for (const Waited w : {Waited{3, 15, 8}, {5, 15, 24}, {9, 15, 40}, {11, 15, 56}, {15, 16, 8}, {17, 16, 24},
                           {21, 16, 58}}) {
        const auto s = stepAt(*m, w.step);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->pattern, w.pattern) << "step " << w.step;
        EXPECT_EQ(s->row, w.row) << "step " << w.step;
    }

    // After the last music wait everything is counted in frames: the moves and waits of the
    // script plus one frame per byte of marquee text.
    const std::uint64_t fixedFrames = 41 + 65 + 41 + 200 + 55 + 48 + 41 + 34 + 65 + 4 * 41 + 55 + 48 + 65 + 48 +
                                      65 + 55 + 48 + 55 + 65;
    const std::uint64_t frames = fixedFrames + marqueeFrames(data::marqueeTexts[0]) +
                                 marqueeFrames(data::marqueeTexts[1]) + marqueeFrames(data::marqueeTexts[2]);
    // (One retrace more or less: the music wait before step 21 may return just before a
    // retrace, and the clearing steps take their time in work, not in frames.)
    const std::uint64_t counted = stepAt(*m, 59)->retrace - stepAt(*m, 21)->retrace;
    EXPECT_TRUE(counted + 1 >= frames && counted <= frames + 1) << counted << " retraces for " << frames << " frames";
    EXPECT_GT(frames, 4000u);
    EXPECT_LT(frames, 4600u);
    EXPECT_EQ(m->demo->skipFlag, 0);
}

// Bytes of planes 0 and 1 around line 190 that differ from "EGA DEMO" drawn where the two
// words meet (bytes 67 and 79).
int misplacedEgaDemo(const pc::Pc& pc) {
    static const std::unique_ptr<Machine> reference = [] {
        auto r = machine();
        pc::out8(r->pc, pc::port::sequencerIndex, pc::seq::mapMask);
        display::drawGlyphString(r->pc, "EGA", 190 * 160 + 67);
        display::drawGlyphString(r->pc, "DEMO", 190 * 160 + 79);
        return r;
    }();
    int wrong = 0;
    for (int line = 186; line < 226; ++line)
        for (int byte = 0; byte < 160; ++byte)
            for (int plane : {0, 1})
                if (planeByte(pc, plane, line, byte) != planeByte(reference->pc, plane, line, byte)) ++wrong;
    return wrong;
}

TEST(Opening, EgaDemoMeetOverTheLogoWhichNoMoveTouches) {
    auto m = machine();
    bool checked = false;
    m->onEvent = onStep([&](Machine& self, const Step& s) {
        if (s.index != 22) return;  // setLogoPalette, right after the words have met
        checked = true;
        EXPECT_EQ(misplacedEgaDemo(self.pc), 0);
        expectLogoAlone(self.pc);
    });
    run(*m);
    EXPECT_TRUE(checked);
    for (int n = 0; n < 16; ++n) EXPECT_EQ(m->pc.ega.attribute[n], opening_script::logoPalette[n]) << n;
    // Thousands of latch copies later the logo is as it was drawn.
    expectLogoAlone(m->pc);
}

TEST(Opening, MarqueeCrawlsOneBytePerFrameAndLeavesItsBandEmpty) {
    auto m = machine();
    // The band of the first marquee, planes 0 and 1, at two successive retraces.
    std::vector<std::array<std::uint8_t, 2 * 25 * 85>> bands;
    std::uint64_t lastRetrace = 0;
    m->onSync = [&](Machine& self) {
        const auto marquee = stepAt(self, 49);
        if (!marquee || stepAt(self, 50) || self.pc.retraces == lastRetrace || bands.size() >= 2) return;
        lastRetrace = self.pc.retraces;
        if (self.pc.retraces < marquee->retrace + 300) return;
        std::array<std::uint8_t, 2 * 25 * 85> band{};
        for (int plane = 0; plane < 2; ++plane)
            for (int line = 0; line < 25; ++line)
                for (int byte = 0; byte < 85; ++byte)
                    band[(plane * 25 + line) * 85 + byte] = planeByte(self.pc, plane, 357 + line, 40 + byte);
        bands.push_back(band);
    };
    bool emptyAtLastWait = false;
    m->onEvent = onStep([&](Machine& self, const Step& s) {
        if (s.index != 58) return;
        emptyAtLastWait = true;
        for (int plane = 0; plane < 2; ++plane)
            for (int line = 357; line < 382; ++line)
                for (int byte = 40; byte < 125; ++byte)
                    if (planeByte(self.pc, plane, line, byte) != 0) emptyAtLastWait = false;
    });
    run(*m);

    ASSERT_EQ(bands.size(), 2u);
    int moved = 0, inked = 0;
    for (int plane = 0; plane < 2; ++plane)
        for (int line = 0; line < 25; ++line)
            for (int byte = 0; byte < 79; ++byte) {  // the bytes left of the draw position
                const std::uint8_t before = bands[0][(plane * 25 + line) * 85 + byte + 1];
                moved += bands[1][(plane * 25 + line) * 85 + byte] == before;
                inked += before != 0;
            }
    EXPECT_EQ(moved, 2 * 25 * 79);
    EXPECT_GT(inked, 100) << "the band should hold text 300 frames into the marquee";
    EXPECT_TRUE(emptyAtLastWait);
}

// Bytes of planes 0 and 1 in a block of `pc` that differ from the block of `reference` at another
// place (positions line:byte, wrapping at the end of the plane).
int blockDifferences(const pc::Pc& pc, int line, int byte, const pc::Pc& reference, int refLine, int refByte,
                     int width, int height) {
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int plane : {0, 1})
                wrong += planeByte(pc, plane, line + y, byte + x) != planeByte(reference, plane, refLine + y, refByte + x);
    return wrong;
}

TEST(Opening, ATitleRisesIntactAndSinksBackToWhereItWasDrawn) {
    auto reference = machine();
    pc::out8(reference->pc, pc::port::sequencerIndex, pc::seq::mapMask);
    display::drawGlyphString(reference->pc, "GORTHIX", 382 * 160 + 70);
    auto m = machine();
    int risen = -1, sunk = -1;
    m->onEvent = onStep([&](Machine& self, const Step& s) {
        // Step 4 follows 48 frames of 4 lines up, step 6 as many down (copied from the bottom line
        // up; copied from the top, each line would take the one above it and the title be lost).
        if (s.index == 4) risen = blockDifferences(self.pc, 190, 70, reference->pc, 382, 70, 20, 32);
        if (s.index == 6) sunk = blockDifferences(self.pc, 382, 70, reference->pc, 382, 70, 20, 32);
    });
    run(*m);
    EXPECT_EQ(risen, 0);
    EXPECT_EQ(sunk, 0);
}

// The skip flag raised at various moments: when the section returns, and what it did first.
TEST(Opening, SkipFlagEndsTheSectionAtItsNextCheck) {
    {  // Raised before the section: one retrace, no step.
        auto m = machine();
        m->demo->skipFlag = 1;
        const std::uint64_t before = m->pc.retraces;
        run(*m);
        EXPECT_TRUE(steps(*m).empty());
        EXPECT_EQ(m->pc.retraces, before + 1);
        EXPECT_EQ(m->demo->skipFlag, 1);
    }
    {  // During a slidePair: the words finish sliding, then the section ends.
        auto m = machine();
        m->onEvent = onStep([](Machine& self, const Step& s) {
            if (s.index == 21) self.demo->skipFlag = 1;
        });
        run(*m);
        EXPECT_EQ(steps(*m).back().index, 21);
        // 41 frames; one retrace more when the music wait returned just before a retrace.
        EXPECT_GE(m->pc.retraces - stepAt(*m, 21)->retrace, 41u);
        EXPECT_LE(m->pc.retraces - stepAt(*m, 21)->retrace, 42u);
        EXPECT_EQ(misplacedEgaDemo(m->pc), 0);
        EXPECT_EQ(m->demo->skipFlag, 1);
    }
    // During a music wait and during a move: the section ends within the frame.
    for (const int step : {2, 3, 49}) {
        auto m = machine();
        pc::Time raised = 0;
        m->onSync = [&](Machine& self) {
            const auto s = stepAt(self, step);
            if (!raised && s && self.pc.retraces >= s->retrace + 10) {
                self.demo->skipFlag = 1;
                raised = self.pc.now;
            }
        };
        run(*m);
        ASSERT_NE(raised, 0u) << "step " << step;
        EXPECT_EQ(steps(*m).back().index, step);
        EXPECT_LT(m->pc.now - raised, m->pc.framePeriod) << "step " << step;
        EXPECT_EQ(m->demo->skipFlag, 1);
    }
}

}  // namespace
}  // namespace vd
