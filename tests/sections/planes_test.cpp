// The plane animation on a fresh machine: what the preparation leaves in the four planes, the
// decision after it (skip, too slow, wait for the music), the paging and the palette toggle.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "data/art.h"
#include "host/headless.h"
#include "host/trace_lines.h"
#include "display/display.h"
#include "sections/planes/planes.h"
#include "sections/machine.h"

namespace vd {
namespace {

using sectiontest::Machine;
using sectiontest::machine;

constexpr std::size_t frameBytes = 8000;
constexpr std::uint16_t pageBytes = 0x2000;

std::uint8_t reversed(std::uint8_t b) {
    std::uint8_t r = 0;
    for (int bit = 0; bit < 8; ++bit) r = static_cast<std::uint8_t>(r | ((b >> bit & 1) << (7 - bit)));
    return r;
}

// The byte code read independently: literals (bit 7 or bit 0 set), runs of 00h or FFh.
std::vector<std::uint8_t> decode(const std::uint8_t* code, std::size_t size, std::size_t& used) {
    std::vector<std::uint8_t> out;
    for (used = 0; used < size && out.size() < 64000; ++used) {
        const std::uint8_t c = code[used];
        if (c & 0x81)
            out.push_back(c);
        else
            out.insert(out.end(), c >> 1 & 0x1F, (c & 0x40) ? 0xFF : 0x00);
    }
    return out;
}

// Frame k as drawn lands on page (k + 4) mod 8 of plane 2; plane 3 holds each page turned.
void expectFramesOnTheirPages(const Machine& m, const std::vector<std::uint8_t>& frames) {
    for (std::size_t k = 0; k < 8; ++k) {
        const auto page = static_cast<std::uint16_t>((k + 4) % 8 * pageBytes);
        int wrongAsDrawn = 0, wrongTurned = 0;
        for (std::size_t i = 0; i < frameBytes; ++i) {
            const std::uint8_t want = frames[k * frameBytes + i];
            wrongAsDrawn += m.planeByte(2, static_cast<std::uint16_t>(page + i)) != want;
            wrongTurned += m.planeByte(3, static_cast<std::uint16_t>(page + frameBytes - 1 - i)) != reversed(want);
        }
        EXPECT_EQ(wrongAsDrawn, 0) << "frame " << k;
        EXPECT_EQ(wrongTurned, 0) << "frame " << k;
    }
}

void prepare(Machine& m) {
    display::setupPlaneAnimation(m.pc);
    sections::preparePlanes(m.pc, *m.demo);
}

TEST(PlaneAnimation, TheRingStreamUnpacksToEightFramesOnTheirPagesAndTurned) {
    std::size_t used = 0;
    const std::vector<std::uint8_t> frames = decode(data::ringFrames, data::ringFramesSize, used);
    ASSERT_EQ(frames.size(), 64000u);
    EXPECT_EQ(used, data::ringFramesSize) << "the stream ends where the 64,000th byte is written";

    auto m = machine();
    prepare(*m);
    expectFramesOnTheirPages(*m, frames);
    // The stream in the scratch memory is read, never written: a second run finds it intact.
    EXPECT_TRUE(std::equal(data::ringFrames, data::ringFrames + data::ringFramesSize, m->demo->scratch.begin()));
}

TEST(PlaneAnimation, ByteCodeLiteralsRunsAndTheTurnedCopyOfATestPage) {
    // Each frame: literals 80h+k and 03h, 16 x FFh, two empty runs, 3 x 00h, 31 x FFh, zeros.
    std::vector<std::uint8_t> code, frames;
    for (std::uint8_t k = 0; k < 8; ++k) {
        for (std::uint8_t c : {std::uint8_t(0x80 | k), std::uint8_t(0x03), std::uint8_t(0x60), std::uint8_t(0x00),
                               std::uint8_t(0x40), std::uint8_t(0x06), std::uint8_t(0x7E)})
            code.push_back(c);
        code.insert(code.end(), 256, 0x3E);  // 256 runs of 31 zeros
        code.push_back(0x18);                // and 12
        const std::size_t start = frames.size();
        frames.resize(start + frameBytes, 0x00);
        frames[start] = static_cast<std::uint8_t>(0x80 | k);
        frames[start + 1] = 0x03;
        std::fill_n(frames.begin() + static_cast<long>(start + 2), 16, 0xFF);
        std::fill_n(frames.begin() + static_cast<long>(start + 21), 31, 0xFF);
    }
    auto m = machine();
    std::copy(code.begin(), code.end(), m->demo->scratch.begin());
    prepare(*m);
    expectFramesOnTheirPages(*m, frames);
    // Spot checks of the turn on the page holding frame 3: last byte first, bits reversed.
    const std::uint16_t page7 = 7 * pageBytes;
    EXPECT_EQ(m->planeByte(3, page7 + 7999), 0xC1);  // 83h reversed
    EXPECT_EQ(m->planeByte(3, page7 + 7998), 0xC0);  // 03h reversed
    EXPECT_EQ(m->planeByte(3, page7 + 7997), 0xFF);
}

// Stripe colour of a pattern line: 1 1 2 2 3 3 3 3 2 2 1 1 0 0 0 0.
int stripe(int line) {
    static constexpr std::array<int, 16> colours{1, 1, 2, 2, 3, 3, 3, 3, 2, 2, 1, 1, 0, 0, 0, 0};
    return colours[static_cast<std::size_t>(line % 16)];
}

TEST(PlaneAnimation, StripeLinesPerPageAndTheOverlapsOfLaterBlocks) {
    auto m = machine();
    prepare(*m);
    auto colourAt = [&](std::uint16_t offset) {
        return (m->planeByte(0, offset) == 0xFF ? 1 : 0) | (m->planeByte(1, offset) == 0xFF ? 2 : 0);
    };
    for (int p = 0; p < 8; ++p) {
        int outside = 0;
        for (int y = 0; y < 200; ++y)
            for (int b = 0; b < 40; ++b) {
                const auto offset = static_cast<std::uint16_t>(p * pageBytes + y * 40 + b);
                const std::uint8_t p0 = m->planeByte(0, offset), p1 = m->planeByte(1, offset);
                ASSERT_TRUE((p0 == 0 || p0 == 0xFF) && (p1 == 0 || p1 == 0xFF)) << "whole bytes of one colour";
                if (colourAt(offset) == stripe(y + 2 * p)) continue;
                // Only where a later block overlaps: page 0's first 208 bytes (the wrapped end of
                // block 7), and from 8,112 - 80p on in page p (the start of block p + 1).
                const int inPage = y * 40 + b;
                const bool overlap = (p == 0 && inPage < 208) || (p < 7 && inPage >= 8112 - 80 * p);
                EXPECT_TRUE(overlap) << "page " << p << " line " << y << " byte " << b;
                ++outside;
            }
        if (p >= 3 && p <= 6) {
            EXPECT_GT(outside, 0) << "page " << p << " shows the next block's first lines";
        }
    }
    // Page 0 starts with block 7's last 208 bytes: block lines (8,752 + i) / 40 of its pattern.
    for (int i = 0; i < 208; ++i)
        EXPECT_EQ(colourAt(static_cast<std::uint16_t>(i)), stripe((8752 + i) / 40)) << "byte " << i;
}

// Palettes as they reach the attribute controller, with the start address then in force.
struct Load {
    std::array<std::uint8_t, 16> palette;
    std::uint16_t start;
    std::uint64_t retrace;
};

struct PlaneRun {
    std::unique_ptr<Machine> m = machine();
    std::vector<Load> loads;
    std::uint64_t animationStart = 0;  // retraces before the first flip

    PlaneRun() {
        display::setupPlaneAnimation(m->pc);
        m->onSync = [this](Machine& self) {
            std::array<std::uint8_t, 16> now{};
            std::copy_n(self.pc.ega.attribute.begin(), 16, now.begin());
            if (loads.empty() ? now != std::array<std::uint8_t, 16>{} : now != loads.back().palette) {
                const auto start = static_cast<std::uint16_t>(self.pc.ega.crtc[0x0C] << 8 | self.pc.ega.crtc[0x0D]);
                loads.push_back(Load{now, start, self.pc.retraces});
            }
        };
        m->onEvent = [this](Machine& self, const sectiontest::Seen& e) {
            if (const auto* stage = e.as<pc::StageEvent>(); stage && stage->stage == 0) animationStart = self.pc.retraces;
        };
    }
    void run() { sections::planeAnimation(m->pc, *m->demo); }
    std::vector<sectiontest::Found<pc::StageEvent>> stages() const { return m->all<pc::StageEvent>(); }
    int firstOrderAfterStage0() const {
        const auto found = stages();
        return found.empty() ? -1 : m->firstOrderAfter(found[0].index);
    }
};

bool isPalette(const Load& load, int stage, bool b) {
    const auto& all = sections::paletteStages[static_cast<std::size_t>(stage)].palettes;
    return std::equal(load.palette.begin(), load.palette.end(), all.begin() + (b ? 17 : 0));
}

TEST(PlaneAnimation, PaletteToggleStartsWithBAndAlternatesAcrossTheStagesOnPageFour) {
    PlaneRun r;
    r.m->demo->skipFlag = 1;  // SPACE during the preparation: the animation still runs in full
    r.run();
    EXPECT_EQ(r.m->demo->skipFlag, 0);

    const auto stages = r.stages();
    ASSERT_EQ(stages.size(), 4u);
    EXPECT_EQ(r.firstOrderAfterStage0(), 14) << "the animation's music";
    const std::array<int, 4> begins{-1, 0x1520, 0x1601, 0x1620};
    for (std::size_t s = 1; s < 4; ++s) EXPECT_EQ(sectiontest::position(stages[s]->at), begins[s]) << "stage " << s;
    EXPECT_EQ(r.m->position(), 0x163E) << "the section ends on pattern 22, row 62";

    ASSERT_GT(r.loads.size(), 20u);
    // Pages 1, 2, 3 at two retraces each in black, then page 4 and stage 0's palette B.
    EXPECT_TRUE(isPalette(r.loads[0], 0, true));
    EXPECT_EQ(r.loads[0].retrace - r.animationStart, 7u);
    for (std::size_t i = 0; i < r.loads.size(); ++i) {
        const Load& load = r.loads[i];
        EXPECT_EQ(load.start, 0x8000) << "load " << i;
        if (i > 0) {
            EXPECT_EQ(load.retrace - r.loads[i - 1].retrace, 16u) << "load " << i;
        }
        // The stage in force at the load: the last one begun before it.
        int stage = 0;
        for (std::size_t s = 1; s < 4; ++s)
            if (stages[s].retrace <= load.retrace) stage = static_cast<int>(s);
        EXPECT_TRUE(isPalette(load, stage, i % 2 == 0)) << "load " << i << " in stage " << stage;
    }
}

TEST(PlaneAnimation, SkipTooSlowAndInTime) {
    {  // In time: waits for pattern 20's last row, then the music jumps to order 14.
        auto m = machine();
        display::setupPlaneAnimation(m->pc);
        sections::preparePlanes(m->pc, *m->demo);
        EXPECT_FALSE(sections::synchronisePlanes(m->pc, *m->demo));
        EXPECT_EQ(m->position(), 0x143F);
        EXPECT_EQ(m->demo->sound.player.orderPointer, 14);
        EXPECT_EQ(m->demo->tooSlowFlag, 0);
    }
    {  // SPACE during the wait: it ends, the flag is cleared, the animation runs in full.
        PlaneRun r;
        r.m->onEvent = nullptr;
        bool pressed = false;
        auto record = r.m->onSync;
        r.m->onSync = [&](Machine& self) {
            record(self);
            if (!pressed && self.demo->sound.player.orderPointer >= 4) {
                pressed = true;
                self.demo->skipFlag = 1;
            }
        };
        r.run();
        EXPECT_TRUE(pressed);
        EXPECT_EQ(r.m->demo->skipFlag, 0);
        EXPECT_EQ(r.stages().size(), 4u);
        EXPECT_EQ(r.firstOrderAfterStage0(), 14);
        EXPECT_EQ(r.m->position(), 0x163E);
    }
    {  // SPACE during the animation: the page's second retrace completes, the flag stays.
        PlaneRun r;
        r.m->demo->skipFlag = 1;
        std::uint64_t pressedAt = 0;
        auto record = r.m->onSync;
        r.m->onSync = [&](Machine& self) {
            record(self);
            if (!pressedAt && r.animationStart && self.pc.retraces == r.animationStart + 41) {
                pressedAt = self.pc.retraces;
                self.demo->skipFlag = 1;
            }
        };
        r.run();
        ASSERT_NE(pressedAt, 0u);
        EXPECT_EQ(r.m->pc.retraces, pressedAt + 1) << "the flip's second retrace";
        EXPECT_EQ(r.m->demo->skipFlag, 1);
        EXPECT_EQ(r.stages().size(), 1u);
    }
    {  // Too slow: the song is past order 14 when the preparation ends.
        PlaneRun r;
        sound::jumpToPosition(r.m->pc, r.m->demo->sound, 15);
        r.run();
        EXPECT_EQ(r.m->demo->tooSlowFlag, 1);
        EXPECT_EQ(r.m->demo->skipFlag, 1);
        EXPECT_EQ(r.m->pc.retraces - r.animationStart, 2u) << "one page for two retraces";
        EXPECT_EQ(r.m->pc.ega.crtc[0x0C], 0x20) << "page 1";
        EXPECT_TRUE(r.loads.empty()) << "still the set-up's black palette";
    }
}


// The whole run sequence headless, up to the starfield: on a 10 MHz AT mixing at 16 kHz the
// opening's larger moves take two retraces a frame, it ends late, and the plane animation finds
// the song past order 14 once it has prepared; at 12 kHz the same machine is in time.
TEST(PlaneAnimation, TooSlowPageThenTheSectionAgainFromItsOwnMusic) {
    struct Case {
        const char* cpu;
        const char* rate;
        bool tooSlow;
    };
    for (const Case c : {Case{"at10", "16", true}, {"at10", "12", false}}) {
        host::HeadlessOptions options;
        options.machine.cpu = pc::findCpuProfile(c.cpu);
        // SPACE once the too-slow page is up: long after the first preparation has ended.
        options.keys = host::withPreselection(host::MenuPreselection{-1, -1, host::rateChoiceIndex(c.rate), host::demoSections().menuStart},
                                              host::keysFrom(c.tooSlow ? "ENTER@wait,ENTER@wait,SPACE@section:planes+600f"
                                                                       : "ENTER@wait,ENTER@wait"));
        options.until = host::momentFrom("section:starfield+10f");
        options.collectTrace = true;
        // Just before SPACE: the too-slow page in text mode, or the rings being shown.
        options.frameList = {host::momentFrom("section:planes+590f")};
        pc::ScreenKind shown = pc::ScreenKind::text;
        bool framed = false;
        options.onFrame = [&](const pc::Frame& frame) {
            framed = true;
            shown = frame.kind;
        };
        const host::HeadlessResult r = host::runHeadless(options);
        ASSERT_EQ(r.exitCode, 0) << c.cpu << " " << c.rate << ": " << r.error;

        std::vector<std::string> entered;  // sections, and "late" where the too-slow flag rose
        std::vector<int> planeStages;  // positions of the stage changes of the last run
        int starfieldOrder = -1;
        for (const std::string& line : r.trace) {
            const std::string ev = host::fieldString(line, "ev").value_or("");
            if (ev == "section" && host::fieldString(line, "phase") == "enter") {
                entered.push_back(host::fieldString(line, "name").value_or("?"));
                if (entered.back() == "planes") planeStages.clear();
                if (entered.back() == "starfield") starfieldOrder = static_cast<int>(host::fieldInteger(line, "order").value_or(-1));
            } else if (ev == "flag" && host::fieldString(line, "name") == "tooslow" &&
                       host::fieldInteger(line, "value") == 1) {
                entered.push_back("late");
            } else if (ev == "stage") {
                planeStages.push_back(static_cast<int>(host::fieldInteger(line, "pattern").value_or(0) << 8 |
                                                                 host::fieldInteger(line, "row").value_or(0)));
            }
        }
        const std::vector<std::string> expected =
            c.tooSlow ? std::vector<std::string>{"opening", "planes", "late", "planes", "starfield"}
                      : std::vector<std::string>{"opening", "planes", "starfield"};
        EXPECT_EQ(entered, expected) << c.cpu << " " << c.rate;
        ASSERT_TRUE(framed);
        EXPECT_EQ(shown == pc::ScreenKind::text, c.tooSlow) << c.cpu << " " << c.rate;
        // The (last) run of the section plays all four stages of its music from order 14.
        ASSERT_EQ(planeStages.size(), 4u) << c.cpu << " " << c.rate;
        EXPECT_EQ(planeStages[1], 0x1520);
        EXPECT_EQ(planeStages[2], 0x1601);
        EXPECT_EQ(planeStages[3], 0x1620);
        // The starfield begins at the end of order 15, pattern 22; where the mixing leaves the
        // machine little time, its set-up (a mode set) ends a row or two into order 16.
        EXPECT_GE(starfieldOrder, 15) << c.cpu << " " << c.rate;
        EXPECT_LE(starfieldOrder, c.tooSlow ? 16 : 15) << c.cpu << " " << c.rate;
    }
}

}  // namespace
}  // namespace vd
