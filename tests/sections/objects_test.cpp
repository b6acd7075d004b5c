// The twelve objects after their set-up (mode 0Dh, trail palette 0): the path records, the loop
// carry, and a whole run watched frame by frame (ball bounds, page and plane rotation, palettes,
// the trails in display memory, the end in frame 3,618).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "data/art.h"
#include "display/display.h"
#include "sections/machine.h"
#include "sections/objects/objects.h"
#include "sound/sound.h"

namespace vd {
namespace {

using sections::ObjectRecord;
using sections::objectCount;
using sections::PathRecord;
using sectiontest::Machine;

TEST(TwelveObjects, PathRecordsGivePerObjectValuesAndTheKeepMarkerKeepsPositions) {
    sections::TwelveObjectsState s;
    for (int i = 0; i < objectCount; ++i) s.objects[i].tablePosition = static_cast<std::uint16_t>(300 + i);

    const PathRecord& swing = sections::pathTable[2];  // keep, 138, 496 + 4 i, 4, E41Fh - 5120 i
    sections::applyPathRecord(s, swing);
    for (int i = 0; i < objectCount; ++i) {
        const ObjectRecord& o = s.objects[i];
        EXPECT_EQ(o.tablePosition, 300 + i) << "kept, object " << i;
        EXPECT_EQ(o.loopStart, 138);
        EXPECT_EQ(o.loopEnd, 496 + 4 * i);
        EXPECT_EQ(o.speed, 4);
        EXPECT_EQ(o.offset, static_cast<std::uint16_t>(0xE41F - 5120 * i)) << "16 lines up per object";
    }
    sections::applyPathRecord(s, sections::pathTable[19]);  // 2120 + 32 i, 2504, 2825, 1, 775Fh
    for (int i = 0; i < objectCount; ++i) {
        EXPECT_EQ(s.objects[i].tablePosition, 2120 + 32 * i);
        EXPECT_EQ(s.objects[i].offset, 0x775F);
    }

    int frames = 0;
    for (const PathRecord& r : sections::pathTable) frames += r.frames;
    EXPECT_EQ(frames, 3617);
    EXPECT_EQ(sections::pathTable.back().frames, 0);
}

TEST(TwelveObjects, PositionCarriesItsOvershootBackToTheLoopStart) {
    struct Case {
        std::uint16_t position, speed, loopStart, loopEnd, after;
    };
    for (const Case c : {Case{490, 4, 138, 496, 494}, Case{494, 4, 138, 496, 140}, Case{492, 4, 138, 496, 138},
                         Case{1840, 36, 764, 1844, 1840 + 36 - 1844 + 764}, Case{2824, 1, 2504, 2825, 2504}}) {
        ObjectRecord o{c.position, c.loopStart, c.loopEnd, c.speed, 0x775F};
        const std::uint16_t p = sections::moveObject(o);
        EXPECT_EQ(o.tablePosition, c.after) << c.position << " + " << c.speed;
        EXPECT_EQ(p, static_cast<std::uint16_t>(data::positionTable[c.after] + 0x775F));
    }
}

// In palette k the newest picture is plane k: a colour shows 3Ch with that plane's bit, else 3Dh
// with the plane before, else 39h, else 01h; colour 0 and the overscan are black.
TEST(TwelveObjects, TrailPalettesShowTheNewestPlaneBrightest) {
    for (int k = 0; k < 4; ++k) {
        for (int colour = 1; colour < 16; ++colour) {
            const auto has = [&](int age) { return (colour >> ((k - age + 4) % 4) & 1) != 0; };
            const std::uint8_t want = has(0) ? 0x3C : has(1) ? 0x3D : has(2) ? 0x39 : 0x01;
            EXPECT_EQ(sections::trailPalette[k][colour], want) << "palette " << k << " colour " << colour;
        }
        EXPECT_EQ(sections::trailPalette[k][0], 0);
        EXPECT_EQ(sections::trailPalette[k][16], 0);
    }
}

// One whole run, entered with the skip flag set. The hook at the retrace that ends frame n + 1's
// wait sees everything frame n did.
struct ObjectsRun {
    std::unique_ptr<Machine> m = std::make_unique<Machine>(sectiontest::Setup{.beforeMusic = display::setupObjects});
    struct Seen {
        std::array<std::uint16_t, objectCount> pixel;  // linear pixel offset of each ball
        std::array<std::uint16_t, objectCount> table;
        std::array<std::uint16_t, objectCount> loopEnd;
        std::uint16_t page;
        int plane, slot;
        std::uint16_t latchedStart;
        std::array<std::uint8_t, 16> palette;
    };
    std::vector<Seen> frames;  // frames[n - 1]: after frame n
    std::uint64_t start = 0;
    std::uint16_t firstShown = 0;  // the page shown at the top of frame 1
    // Display memory after frame 33, which drew page 0 in plane 0 for the second time.
    std::array<std::array<std::uint8_t, 0x10000>, 4> planesAfter33{};

    ObjectsRun() {
        m->demo->skipFlag = 1;
        start = m->pc.retraces;
        m->onRetrace = [this](Machine& machine) {
            if (machine.pc.retraces == start + 1) firstShown = machine.pc.ega.latchedStart;
            if (machine.pc.retraces < start + 2) return;
            const sections::TwelveObjectsState& s = machine.demo->objects;
            Seen seen{};
            for (int i = 0; i < objectCount; ++i) {
                const ObjectRecord& o = s.objects[i];
                seen.pixel[i] = static_cast<std::uint16_t>(data::positionTable[o.tablePosition] + o.offset);
                seen.table[i] = o.tablePosition;
                seen.loopEnd[i] = o.loopEnd;
            }
            seen.page = s.displayPage;
            seen.plane = s.drawPlane;
            seen.slot = s.eraseSlot;
            seen.latchedStart = machine.pc.ega.latchedStart;
            std::copy_n(machine.pc.ega.attribute.begin(), 16, seen.palette.begin());
            frames.push_back(seen);
            if (frames.size() == 33) planesAfter33 = pc::egaPlanes(machine.pc.ega);
        };
        sections::twelveObjects(m->pc, *m->demo);
    }
};

const ObjectsRun& run() {
    static const ObjectsRun r;
    return r;
}

// A page of one plane as the balls at these pixel offsets leave it.
std::array<std::uint8_t, 0x2000> drawn(const std::array<std::uint16_t, objectCount>& pixels) {
    std::array<std::uint8_t, 0x2000> page{};
    for (const std::uint16_t p : pixels)
        for (int row = 0; row < 14; ++row)
            for (int b = 0; b < 3; ++b) page[p / 8 + row * 40 + b] |= data::ballSprite[p % 8][row * 3 + b];
    return page;
}

TEST(TwelveObjects, EndRecordIsReadInFrame3618WithThePageOfFrame3617Shown) {
    const ObjectsRun& r = run();
    EXPECT_EQ(r.m->pc.retraces - r.start, 3618u);
    EXPECT_EQ(r.frames.size(), 3617u);
    EXPECT_EQ(r.m->pc.ega.latchedStart, r.frames.back().page);
    EXPECT_EQ(r.m->demo->skipFlag, 0);
    EXPECT_EQ(r.m->demo->objects.pathCountdown, 0);
}

TEST(TwelveObjects, EveryBallStaysInsideTheScreenOverTheWholePath) {
    const ObjectsRun& r = run();
    int outside = 0;
    for (std::size_t n = 0; n < r.frames.size(); ++n)
        for (int i = 0; i < objectCount; ++i) {
            const int x = r.frames[n].pixel[i] % 320, y = r.frames[n].pixel[i] / 320;
            if (x < 27 || x > 291 || y < 6 || y > 183) {
                if (++outside < 5) ADD_FAILURE() << "frame " << n + 1 << " ball " << i << " at (" << x << ", " << y << ")";
            }
        }
    EXPECT_EQ(outside, 0);
}

TEST(TwelveObjects, RecordsTakeHoldInTheirFramesAndTheColumnFallsOutOfStep) {
    const auto& f = run().frames;
    // Frame 1: the column at x = 159, object 0 on line 182, each next one 16 lines higher.
    for (int i = 0; i < objectCount; ++i) {
        EXPECT_EQ(f[0].pixel[i] % 320, 159 + data::positionTable[4]) << i;
        EXPECT_EQ(f[0].pixel[i] / 320, 182 - 16 * i) << i;
    }
    // Frame 113 ends record 2 at entry 494; in frame 114 record 3 is applied with its longer
    // loops and kept positions: object 0 wraps (498 - 496 + 138), the others do not yet.
    for (int i = 0; i < objectCount; ++i) EXPECT_EQ(f[112].table[i], 494) << i;
    EXPECT_EQ(f[113].table[0], 140);
    for (int i = 1; i < objectCount; ++i) {
        EXPECT_EQ(f[113].table[i], 498) << i;
        EXPECT_EQ(f[113].loopEnd[i], 496 + 4 * i) << i;
    }
    // Record 6 in frame 933: the chain one entry apart around the spiral, 12 entries a frame.
    for (int i = 0; i < objectCount; ++i) EXPECT_EQ(f[932].table[i], 764 + i + 12) << i;
    // Record 20 in frame 3018: 32 entries apart in the zero stretch before the outline.
    for (int i = 0; i < objectCount; ++i) EXPECT_EQ(f[3017].table[i], 2120 + 32 * i + 1) << i;
}

// Frame n (from 1) draws page (n - 1) mod 8 in plane ((n - 1) div 8) mod 4 with erase slot
// (n - 1) mod 32; it is shown from frame n + 1 with the palette of its plane.
TEST(TwelveObjects, PagesPlanesSlotsAndPalettesRotateOnA32FrameCycle) {
    EXPECT_EQ(run().firstShown, 0xE000) << "frame 1 shows page 7, which nothing has drawn";
    const auto& f = run().frames;
    for (std::size_t k = 0; k < f.size(); ++k) {
        const int n = static_cast<int>(k);  // frame n + 1
        EXPECT_EQ(f[k].page, (n % 8) * 0x2000) << "frame " << n + 1;
        EXPECT_EQ(f[k].plane, n / 8 % 4) << "frame " << n + 1;
        EXPECT_EQ(f[k].slot, n % 32) << "frame " << n + 1;
        EXPECT_EQ(f[k].latchedStart, f[k].page) << "shown at the top of frame " << n + 2;
        const auto& palette = sections::trailPalette[k > 0 ? f[k - 1].plane : 0];
        EXPECT_TRUE(std::equal(f[k].palette.begin(), f[k].palette.end(), palette.begin())) << "frame " << n + 1;
        if (::testing::Test::HasFailure()) return;
    }
}

// After frame 33 page 0 holds in plane 0 exactly the balls of frame 33 (its erase removed those
// of frame 1), and in planes 1-3 those of frames 9, 17 and 25: the trail.
TEST(TwelveObjects, EachPlaneOfAPageHoldsOnlyTheBallsLastDrawnThere) {
    const ObjectsRun& r = run();
    for (const auto& [plane, frame] : {std::pair{0, 33}, {1, 9}, {2, 17}, {3, 25}}) {
        const auto want = drawn(r.frames[frame - 1].pixel);
        int wrong = 0;
        for (int i = 0; i < 0x2000; ++i) wrong += r.planesAfter33[plane][i] != want[i];
        EXPECT_EQ(wrong, 0) << "plane " << plane << ", balls of frame " << frame;
    }
}

TEST(TwelveObjects, SpaceDuringTheMusicWaitEndsAfterOneFrameWithoutAJump) {
    Machine m(sectiontest::Setup{.beforeMusic = display::setupObjects});
    const std::uint64_t pressAt = m.pc.retraces + 20;
    m.onRetrace = [pressAt](Machine& machine) {
        if (machine.pc.retraces == pressAt) machine.demo->skipFlag = 1;
    };
    sections::twelveObjects(m.pc, *m.demo);
    EXPECT_EQ(m.pc.retraces, pressAt + 1) << "one frame";
    EXPECT_EQ(m.demo->objects.pathPosition, 1);
    EXPECT_EQ(m.demo->skipFlag, 1);
    EXPECT_LT(m.demo->sound.player.orderPointer, 3) << "the music was not moved";
}

}  // namespace
}  // namespace vd
