// The starfield on a fresh machine: the start, one star's flight and drawing, the formation
// change's bookkeeping, the per-frame counters, the picture, and the schedule with the music.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "data/art.h"
#include "display/display.h"
#include "display/trig.h"
#include "sections/machine.h"
#include "sections/starfield/starfield.h"

namespace vd {
namespace {

using sectiontest::Machine;
using sectiontest::machine;
using sections::Star;

// A machine in the starfield's mode with the section started for `stars` stars.
std::unique_ptr<Machine> started(std::uint16_t stars) {
    auto m = machine();
    m->demo->starCount = stars;
    display::setupStarfield(m->pc);
    sections::startStarfield(m->pc, *m->demo);
    return m;
}

// Schedule entries are taken only at this position, which the song never reaches here.
constexpr sound::MusicPosition never = 0xFF00;

TEST(Starfield, StartClearsTheSkipFlagFillsTheTableAndSetsTheAdapter) {
    auto m = machine();
    m->demo->starCount = 1600;
    m->demo->skipFlag = 1;
    display::setupStarfield(m->pc);
    const std::size_t before = m->events.size();
    sections::startStarfield(m->pc, *m->demo);
    EXPECT_EQ(m->demo->skipFlag, 0);
    const Star* stars = sections::starTable(*m->demo);
    const std::vector<Star> table(stars, stars + 1600);
    m->idle(4'000'000);
    EXPECT_EQ(m->firstOrderAfter(before), 16) << "the music jumps to the starfield's order";

    for (const Star& star : table) {
        ASSERT_GE(star.x, -25600);
        ASSERT_LT(star.x, 25600);
        ASSERT_GE(star.y, -19200);
        ASSERT_LT(star.y, 19200);
        ASSERT_LT(star.z, 400);
        ASSERT_EQ(star.screen, 0);
    }
    EXPECT_EQ(m->pc.ega.sequencer[pc::seq::mapMask], 0x07);
    EXPECT_EQ(m->pc.ega.graphics[pc::gc::readMapSelect], 3);
    EXPECT_EQ(m->pc.ega.graphics[pc::gc::mode] & 3, 2);
    EXPECT_EQ(m->demo->starfield.spokeAngle, 36);
    EXPECT_EQ(m->demo->starfield.nextPosition, 0x0001);

    // SPACE during the flight: the frame completes and the section returns with the flag set.
    ASSERT_TRUE(sections::starfieldFrame(m->pc, *m->demo));
    m->demo->skipFlag = 1;
    EXPECT_FALSE(sections::starfieldFrame(m->pc, *m->demo));
    EXPECT_EQ(m->demo->starfield.turnCounter, 2);
    EXPECT_EQ(m->demo->skipFlag, 1);
}

// Pixel (x, y) of the 640 x 350 screen as a colour of planes 0-2.
int colourAt(const Machine& m, int x, int y) {
    const auto offset = static_cast<std::uint16_t>(y * 80 + x / 8);
    const int bit = 7 - x % 8;
    int colour = 0;
    for (int plane = 0; plane < 3; ++plane) colour |= (m.planeByte(plane, offset) >> bit & 1) << plane;
    return colour;
}

TEST(Starfield, AStarIsRebornUnseenAndDrawnAtDepth396InTheColourOfItsDepth) {
    auto m = started(2);
    Star* stars = sections::starTable(*m->demo);
    m->demo->starfield.nextPosition = never;
    // Star 0 passes the viewer in this frame; star 1 moves to depth 200 (d = 51).
    stars[0] = Star{0, 0, 2, static_cast<std::uint16_t>(100 * 80 + 43)};
    stars[1] = Star{-255, -3825, 204, 0};  // X = -5 + 320, Y = -75 + 175
    // Something drawn in star 0's old byte, which its erase must clear.
    pc::egaSetPlaneByte(m->pc.ega, 0, 100 * 80 + 43, 0xFF);
    ASSERT_TRUE(sections::starfieldFrame(m->pc, *m->demo));
    EXPECT_EQ(stars[0].z, 400);
    EXPECT_EQ(stars[0].screen, 0x8000) << "not drawn in the frame of its rebirth";
    EXPECT_EQ(m->planeByte(0, 100 * 80 + 43), 0) << "the reborn star's old byte is erased";
    EXPECT_EQ(stars[1].screen, 100 * 80 + 315 / 8);
    EXPECT_EQ(colourAt(*m, 315, 100), 5) << "(400 - 51) / 25 = 13, of which planes 0-2 take 5";
    for (int x = 312; x < 320; ++x)
        if (x != 315) {
            EXPECT_EQ(colourAt(*m, x, 100), 0) << "only the star's own pixel";
        }

    // Next frame: star 0 is drawn at depth 396 (colour 4), star 1 moves on and erases its byte.
    const std::int16_t x0 = stars[0].x, y0 = stars[0].y;
    m->demo->starfield.swayX = m->demo->starfield.swayY = 0;
    ASSERT_TRUE(sections::starfieldFrame(m->pc, *m->demo));
    EXPECT_EQ(stars[0].z, 396);
    const int X = x0 / 100 + 320, Y = y0 / 100 + 175;
    if (X >= 0 && X < 640 && Y >= 0 && Y < 350) {
        EXPECT_EQ(colourAt(*m, X, Y), 4);
    }
}

TEST(Starfield, TwoStarsInOneByteTheLaterErasesTheEarliersPixel) {
    auto m = started(2);
    Star* stars = sections::starTable(*m->demo);
    m->demo->starfield.nextPosition = never;
    const std::uint16_t shared = 175 * 80 + 40;  // the centre's byte
    stars[0] = Star{0, 0, 104, 0x7000};          // drawn at the centre, pixel 320
    stars[1] = Star{-2000, -2000, 104, shared};  // was drawn there last frame, flies elsewhere
    ASSERT_TRUE(sections::starfieldFrame(m->pc, *m->demo));
    EXPECT_EQ(stars[0].screen, shared);
    EXPECT_EQ(colourAt(*m, 320, 175), 0) << "star 1's erase takes star 0's pixel with it";
    EXPECT_NE(colourAt(*m, -2000 / 26 + 320, -2000 / 26 + 175), 0);
}

TEST(Starfield, RebirthTakesThePreviousFormationWhileTheRandomNumberIsBelowTheCountdown) {
    auto m = started(0);
    sections::StarfieldState& s = m->demo->starfield;
    s.previousFormation = sections::formBox;
    s.currentFormation = sections::formRing;
    s.transitionLength = 400;
    struct Case {
        std::uint16_t countdown;
        int lowest, highest;  // of 4,000 rebirths taking the previous formation
    };
    for (const Case c : {Case{400, 4000, 4000}, {300, 2800, 3200}, {100, 850, 1150}, {1, 0, 30}}) {
        s.transitionCountdown = c.countdown;
        int previous = 0;
        for (int i = 0; i < 4000; ++i) previous += sections::rebirthFormation(m->pc, *m->demo) == sections::formBox;
        EXPECT_GE(previous, c.lowest) << "countdown " << c.countdown;
        EXPECT_LE(previous, c.highest) << "countdown " << c.countdown;
    }

    // The countdown runs down once a frame; at 0 the change is complete.
    s.transitionCountdown = 3;
    s.nextPosition = never;
    for (int frame = 1; frame <= 3; ++frame) {
        EXPECT_EQ(s.previousFormation, sections::formBox) << "frame " << frame;
        sections::starfieldFrame(m->pc, *m->demo);
    }
    EXPECT_EQ(s.previousFormation, sections::formRing);
    EXPECT_EQ(s.transitionCountdown, 1);
}

TEST(Starfield, SpokeAngleSwayAndTurnCounterPerFrame) {
    auto m = started(0);
    sections::StarfieldState& s = m->demo->starfield;
    s.nextPosition = never;
    const std::array<int, 18> spokeCycle{32, 28, 24, 20, 16, 12, 8, 4, 0, 68, 64, 60, 56, 52, 48, 44, 40, 36};
    for (int frame = 1; frame <= 800; ++frame) {
        ASSERT_TRUE(sections::starfieldFrame(m->pc, *m->demo));
        ASSERT_EQ(s.spokeAngle, spokeCycle[static_cast<std::size_t>((frame - 1) % 18)]) << "frame " << frame;
        ASSERT_EQ(s.turnCounter, frame);
        // The sway of the frame's count: y one degree a frame, x one degree every two frames.
        ASSERT_EQ(s.swayY, display::sine(static_cast<std::uint16_t>(frame % 360)) >> 2) << "frame " << frame;
        ASSERT_EQ(s.swayX, display::sine(static_cast<std::uint16_t>(frame / 2 % 360)) >> 2) << "frame " << frame;
        ASSERT_GE(s.swayX, -64);
        ASSERT_LE(s.swayX, 63);
    }
    // While the picture is the current or the previous formation: no sway, the phases wait.
    const std::uint16_t phaseX = s.swayPhaseX, phaseY = s.swayPhaseY;
    s.previousFormation = s.currentFormation = sections::formPicture;
    sections::starfieldFrame(m->pc, *m->demo);
    EXPECT_EQ(s.swayX, 0);
    EXPECT_EQ(s.swayY, 0);
    EXPECT_EQ(s.swayPhaseX, phaseX);
    EXPECT_EQ(s.swayPhaseY, phaseY);
    EXPECT_EQ(s.turnCounter, 801) << "counted in every frame";
    s.previousFormation = s.currentFormation = sections::formBox;
    sections::starfieldFrame(m->pc, *m->demo);
    EXPECT_EQ(s.swayY, display::sine(801 % 360) >> 2) << "the count goes on where it stopped";
}

// Whether (x, y) lies on one of the picture's strokes, and on which kind.
bool onPicture(int x, int y, bool& vertical) {
    for (std::size_t i = 0; i < data::pictureSegments.size(); ++i) {
        const data::PictureSegment& s = data::pictureSegments[i];
        bool isVertical = false;
        for (std::size_t p = 43; p < data::segmentPicks.size(); ++p) isVertical |= data::segmentPicks[p] == i;
        const int along = isVertical ? y : x, across = isVertical ? x : y;
        if (across == s.fixed && along >= s.start && along < s.start + s.length) {
            vertical = isVertical;
            return true;
        }
    }
    return false;
}

TEST(Starfield, ParkedStarsLandOnThePictureAndOthersFlyTheirLineAgain) {
    auto m = started(0);
    Star star{};
    sections::formPark(m->pc, *m->demo, star);
    EXPECT_EQ(star.x, 1000);
    EXPECT_EQ(star.y, 1000);
    EXPECT_EQ(star.z, 1);
    EXPECT_EQ(star.screen, 0x8000);

    int vertical = 0;
    for (int i = 0; i < 2000; ++i) {
        Star parked{1000, 1000, 0xFFFD, 0};
        sections::formPicture(m->pc, *m->demo, parked);
        bool isVertical = false;
        ASSERT_TRUE(onPicture(parked.x, parked.y, isVertical)) << parked.x << ", " << parked.y;
        vertical += isVertical;
        ASSERT_EQ(parked.z, 400);
        ASSERT_EQ(parked.screen, 0x8000);
    }
    EXPECT_GT(vertical, 2000 * 8 / 51 / 2) << "8 of the 51 picks are vertical";
    EXPECT_LT(vertical, 2000 * 8 / 51 * 2);

    Star flying{1234, -567, 0xFFF0, 0x1234};
    sections::formPicture(m->pc, *m->demo, flying);
    EXPECT_EQ(flying.x, 1234);
    EXPECT_EQ(flying.y, -567);
    EXPECT_EQ(flying.z, 400);
    EXPECT_EQ(flying.screen, 0x8000);

    // In the frames: a parked star underflows to -3 in the next frame and takes the picture.
    auto f = started(1);
    Star& s = sections::starTable(*f->demo)[0];
    sections::StarfieldState& st = f->demo->starfield;
    st.nextPosition = never;
    st.previousFormation = st.currentFormation = sections::formPark;
    s = Star{0, 0, 0, 0};
    sections::starfieldFrame(f->pc, *f->demo);
    EXPECT_EQ(s.z, 1);
    st.previousFormation = st.currentFormation = sections::formPicture;
    sections::starfieldFrame(f->pc, *f->demo);
    bool isVertical = false;
    EXPECT_TRUE(onPicture(s.x, s.y, isVertical));
    EXPECT_EQ(s.z, 400);
}

// The whole section with its music, as the run sequence enters it after SPACE.
struct StarfieldRun {
    std::unique_ptr<Machine> m = machine();
    std::vector<std::uint8_t> background;  // attribute register 0 each time it changes

    explicit StarfieldRun(std::uint16_t stars) {
        m->demo->starCount = stars;
        m->demo->skipFlag = 1;
        display::setupStarfield(m->pc);
        m->onSync = [this](Machine& self) {
            if (background.empty() || background.back() != self.pc.ega.attribute[0])
                background.push_back(self.pc.ega.attribute[0]);
        };
        sections::starfield(m->pc, *m->demo);
    }
};

TEST(Starfield, ScheduleTakesEachEntryAtItsPositionAndEndsAtPattern25Row62) {
    StarfieldRun r(100);
    const auto taken = r.m->all<pc::FormationEvent>();
    const std::array<const char*, 13> names{"ring",  "box", "corridor", "box",     "spokes",        "box", "turningCorridor",
                                            "box",   "park", "picture", "box", "boxWithTrails", "end"};
    const std::array<int, 13> at{0x0001, 0x0120, 0x0301, 0x0220, 0x0201, 0x0420, 0x0501,
                                 0x0020, 0x1820, 0x183E, 0x023E, 0x191F, 0x193E};
    ASSERT_EQ(taken.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(taken[i]->name, names[i]) << "entry " << i;
        EXPECT_EQ(sectiontest::position(taken[i]->at), at[i]) << "entry " << i;
    }
    // Order-list positions: entry 0 in 17, entry 7 in 25, the end in 31.
    EXPECT_EQ(r.m->demo->skipFlag, 0);
    EXPECT_TRUE(sound::hasReachedOrder(r.m->pc, r.m->demo->sound, 31));
    EXPECT_FALSE(sound::hasReachedOrder(r.m->pc, r.m->demo->sound, 32));
    // The trails phase fades background and stars to white, one ramp step at a time.
    const std::vector<std::uint8_t> ramp{0x00, 0x08, 0x01, 0x09, 0x0B, 0x1B, 0x3F};
    EXPECT_EQ(r.background, ramp);
    EXPECT_EQ(r.m->demo->starfield.fadeCounter > 200, true);
    for (int reg = 1; reg < 8; ++reg) EXPECT_EQ(r.m->pc.ega.attribute[reg], reg == 1 ? 0x08 : 0x3F) << reg;
}

TEST(Starfield, DivisionByTheDepthDivisorIsTheDivisionForEveryPositionAndDivisor) {
    for (int d = 1; d < 128; ++d)
        for (int x = -32768; x <= 32767; ++x)
            ASSERT_EQ(sections::divideByDepth(static_cast<std::int16_t>(x), d), x / d) << x << " / " << d;
}

// A machine that keeps a hash of every frame the beam shows.
struct Watched : Machine {
    using Machine::Machine;
    std::vector<std::uint64_t> frames;
    std::vector<pc::Time> syncs;  // when each sync and retrace was taken
};

// Stars that stay in view are flown in one step when nothing can come between their accesses;
// with skipping off each access goes through the clock. With the music's interrupts both end
// alike: with every frame scanned as the beam draws it (so display writes first take the lines
// drawn) and with no frame wanted; on the fastest processor, on the slowest (where an event
// falls within more of the stars) and with the other adapter's costs.
TEST(Starfield, AFrameFlownInOneStepIsTheFrameFlownAccessByAccess) {
    for (const auto& [cpu, adapter, watched] : {std::tuple{"486", "ega", true}, std::tuple{"486", "ega", false},
                                                std::tuple{"at10", "ega", true}, std::tuple{"at10", "ega", false},
                                                std::tuple{"486", "vga", false}}) {
        SCOPED_TRACE(std::string(cpu) + " " + adapter + (watched ? ", every frame scanned" : ", no frame wanted"));
        std::array<std::unique_ptr<Watched>, 2> runs;
        for (std::size_t variant = 0; variant < runs.size(); ++variant) {
            sectiontest::Setup setup;
            setup.config.cpu = pc::findCpuProfile(cpu);
            setup.config.adapter = pc::findAdapterProfile(adapter);
            runs[variant] = std::make_unique<Watched>(setup);
            Watched& m = *runs[variant];
            m.pc.fastForward = variant == 1;
            if (watched) {
                m.pc.host.wantFrame = [](void*, std::uint64_t) { return true; };
                m.pc.host.frame = [](void* self, const pc::Frame& f) {
                    std::uint64_t h = 14695981039346656037ull;
                    for (const std::uint8_t p : f.pixels) h = (h ^ p) * 1099511628211ull;
                    static_cast<Watched*>(static_cast<Machine*>(self))->frames.push_back(h);
                };
            }
            m.onSync = [](Machine& self) { static_cast<Watched&>(self).syncs.push_back(self.pc.now); };
            m.demo->starCount = 1600;
            display::setupStarfield(m.pc);
            sections::startStarfield(m.pc, *m.demo);
            m.demo->starfield.nextPosition = never;
            for (int frame = 0; frame < 60; ++frame) {
                // Another map mask for a stretch (all four planes), then trails from frame 40.
                if (frame == 20 || frame == 30)
                    pc::out16(m.pc, pc::port::sequencerIndex, static_cast<std::uint16_t>((frame == 20 ? 0x0F : 0x07) << 8 | pc::seq::mapMask));
                if (frame == 40) m.demo->starfield.trailsFlag = 1;
                ASSERT_TRUE(sections::starfieldFrame(m.pc, *m.demo));
            }
        }
        const Watched &skipping = *runs[1], &plain = *runs[0];
        EXPECT_GT(skipping.pc.retraces, 10u);
        EXPECT_EQ(skipping.pc.now, plain.pc.now);
        EXPECT_EQ(skipping.pc.accesses, plain.pc.accesses);
        EXPECT_EQ(skipping.pc.cycleRemainder, plain.pc.cycleRemainder);
        EXPECT_EQ(skipping.pc.displayWrites, plain.pc.displayWrites);
        EXPECT_EQ(skipping.events.size(), plain.events.size());
        EXPECT_EQ(skipping.frames.size() > 10, watched);
        EXPECT_EQ(skipping.frames, plain.frames);
        EXPECT_EQ(skipping.syncs, plain.syncs);
        EXPECT_EQ(skipping.pc.ega.latches, plain.pc.ega.latches);
        EXPECT_EQ(skipping.pc.ega.graphics, plain.pc.ega.graphics);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(pc::egaPlanes(skipping.pc.ega)[p], pc::egaPlanes(plain.pc.ega)[p]) << "plane " << p;
        const Star* a = sections::starTable(*skipping.demo);
        const Star* b = sections::starTable(*plain.demo);
        for (int i = 0; i < 1600; ++i) {
            ASSERT_EQ(a[i].x, b[i].x) << i;
            ASSERT_EQ(a[i].y, b[i].y) << i;
            ASSERT_EQ(a[i].z, b[i].z) << i;
            ASSERT_EQ(a[i].screen, b[i].screen) << i;
        }
    }
}

}  // namespace
}  // namespace vd
