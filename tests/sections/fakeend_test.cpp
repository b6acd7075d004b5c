// The fake ending on a fresh machine in mode 10h under its own palette: the script's order and
// timing, the pen cursor moving picture by picture, the handwriting's pixels, and the skip flag.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "data/art.h"
#include "display/display.h"
#include "display/random.h"
#include "sections/fakeend/fakeend.h"
#include "sections/fakeend/script.h"
#include "sections/machine.h"

namespace vd {
namespace {

using sectiontest::Machine;

struct Step {
    int index;
    std::string op;
    std::int64_t pen;  // handwrite only
    std::uint64_t retrace;
};

// The section's set-up in the run: the starfield's mode, then the fake ending's palette.
void setup(pc::Pc& pc) {
    display::setupStarfield(pc);
    display::setupFakeEnding(pc);
}

struct FakeEndingRun {
    std::unique_ptr<Machine> m = std::make_unique<Machine>(sectiontest::Setup{.beforeMusic = setup});
    std::vector<Step> steps;
    FakeEndingRun() {
        m->onEvent = [this](Machine&, const sectiontest::Seen& e) {
            const auto* step = e.as<pc::StepEvent>();
            if (!step) return;
            steps.push_back({step->index, std::string(step->op), step->pen.value_or(-1), e.retrace});
        };
    }
    void run() { sections::fakeEnding(m->pc, *m->demo); }
};

// The pen path cut into its pictures: first record, brush positions and pauses of each.
struct Picture {
    std::size_t first;
    std::vector<data::PenRecord> dots;
    int pauses = 0;
};
std::vector<Picture> penPictures() {
    std::vector<Picture> pictures;
    Picture current{0, {}, 0};
    for (std::size_t i = 0; i < data::penPathLength; ++i) {
        const data::PenRecord r = data::penPath[i];
        if (r.y == -1 || (r.x == 2 && r.y == 2)) {
            pictures.push_back(current);
            current = Picture{i + 1, {}, 0};
        } else if (r.x == 4 && r.y == 4) {
            ++current.pauses;
        } else {
            current.dots.push_back(r);
        }
    }
    return pictures;
}

// Plane 2 as the brush positions of a picture leave it on an empty plane.
std::array<std::uint8_t, 0x10000> inked(const Picture& picture) {
    std::array<std::uint8_t, 0x10000> plane{};
    for (const data::PenRecord& r : picture.dots)
        for (int row = 0; row < 5; ++row)
            for (int b = 0; b < 2; ++b)
                plane[static_cast<std::uint16_t>((r.y + row) * 80 + r.x / 8 + b)] |= data::brushShapes[r.x % 8][row * 2 + b];
    return plane;
}

TEST(FakeEnding, ScriptRunsInOrderWithItsDelaysAndThePenMovesPictureByPicture) {
    FakeEndingRun r;
    display::RandomState random = r.m->demo->random;  // the typing delays are its only draws
    const std::vector<Picture> pictures = penPictures();
    ASSERT_EQ(pictures.size(), 4u);

    // Planes at the start of the first handwrite and just after it.
    std::array<std::array<std::uint8_t, 0x10000>, 4> before{}, after{};
    r.m->onEvent = [&, inner = r.m->onEvent](Machine& m, const sectiontest::Seen& e) {
        inner(m, e);
        if (!e.as<pc::StepEvent>()) return;
        if (r.steps.back().index == 3) before = pc::egaPlanes(m.pc.ega);
        if (r.steps.back().index == 4) after = pc::egaPlanes(m.pc.ega);
    };
    r.run();

    namespace fs = sections::fakeend_script;
    ASSERT_EQ(r.steps.size(), 24u);
    int picture = 0;
    for (std::size_t i = 0; i + 1 < r.steps.size(); ++i) {
        const Step& s = r.steps[i];
        const fs::Step& command = fs::script[i];
        EXPECT_EQ(s.index, static_cast<int>(i));
        EXPECT_EQ(s.op, fs::commandNames[command.command]) << "step " << i;
        const std::uint64_t took = r.steps[i + 1].retrace - s.retrace;
        std::uint64_t want = 0;
        switch (command.command) {
            case fs::typeText:
                // Every character, blanks and the last one included, waits 5 + random(15).
                for (const char* c = command.text; *c; ++c) want += 5 + display::nextRandom(random, 15);
                break;
            case fs::waitFrames: want = command.argument; break;
            case fs::handwrite: {
                // Four brush positions per retrace, ten retraces per lifted pen.
                const Picture& p = pictures[static_cast<std::size_t>(picture++)];
                EXPECT_EQ(s.pen, static_cast<std::int64_t>(p.first)) << "pen cursor at handwrite " << picture;
                EXPECT_GT(p.pauses, 0);
                want = p.dots.size() / 4 + 10 * static_cast<std::uint64_t>(p.pauses);
                break;
            }
            default: continue;  // clearScreen: the time of 64 KB of writes
        }
        EXPECT_EQ(took, want) << "retraces of step " << i << " (" << s.op << ")";
    }
    EXPECT_EQ(picture, 4);
    EXPECT_EQ(r.steps.back().op, "end");
    EXPECT_EQ(r.m->demo->fakeEnding.penCursor, data::penPathLength) << "past the last picture's end record";
    EXPECT_EQ(r.m->demo->skipFlag, 0);

    // The handwriting ORs the brush into plane 2 alone; the typed words in planes 0 and 1 stay.
    const auto ink = inked(pictures[0]);
    int wrongInk = 0;
    for (std::size_t i = 0; i < ink.size(); ++i) wrongInk += after[2][i] != ink[i];
    EXPECT_EQ(wrongInk, 0) << "bytes of plane 2 that differ from picture 1's brush positions";
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[3], before[3]);
    int typed = 0;
    for (std::uint8_t b : after[0]) typed += b != 0;
    EXPECT_GT(typed, 50) << "\"THE END\" is in plane 0";
}

TEST(FakeEnding, EnteredWithTheSkipFlagItJumpsTheMusicAndPlaysTheWholeScript) {
    FakeEndingRun r;
    r.m->demo->skipFlag = 1;
    int orderAtFirstStep = -1;
    r.m->onEvent = [&, inner = r.m->onEvent](Machine& m, const sectiontest::Seen& e) {
        inner(m, e);
        if (e.as<pc::StepEvent>() && orderAtFirstStep < 0) orderAtFirstStep = m.demo->sound.player.orderPointer;
    };
    r.run();
    EXPECT_EQ(orderAtFirstStep, 32);
    EXPECT_EQ(r.steps.size(), 24u);
    EXPECT_EQ(r.m->demo->skipFlag, 0);
}

// SPACE while a letter is being typed: the section returns at the end of that retrace. While
// the pen writes: after the brush position that follows, so at most a lifted pen's ten retraces
// later. The flag stays set for the next section.
TEST(FakeEnding, SkipFlagEndsTheSectionPromptlyAndStaysSet) {
    struct Case {
        int stepIndex;
        std::uint64_t latest;  // retraces after the one in which the flag was set
    };
    for (const Case c : {Case{1, 0}, Case{3, 10}}) {
        FakeEndingRun r;
        std::uint64_t pressedAt = 0;
        r.m->onRetrace = [&](Machine& m) {
            if (pressedAt == 0 && !r.steps.empty() && r.steps.back().index == c.stepIndex &&
                m.pc.retraces >= r.steps.back().retrace + 12) {
                m.demo->skipFlag = 1;
                pressedAt = m.pc.retraces;
            }
        };
        r.run();
        ASSERT_NE(pressedAt, 0u) << "step " << c.stepIndex;
        EXPECT_LE(r.m->pc.retraces - pressedAt, c.latest) << "step " << c.stepIndex;
        EXPECT_EQ(r.steps.back().index, c.stepIndex);
        EXPECT_EQ(r.m->demo->skipFlag, 1);
    }
}

}  // namespace
}  // namespace vd
