// The scroller after its own set-up (mode 10h, 204-byte lines): the floor tables, the floor
// update in 16.8 fixed point, the column smear, the letter feed, the pan, and a whole run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "data/art.h"
#include "data/fonts.h"
#include "display/display.h"
#include "sections/machine.h"
#include "sections/scroller/scroller.h"
#include "sound/sound.h"

namespace vd {
namespace {

using sectiontest::Machine;
using sections::FloorRow;
using sections::FloorStar;

constexpr int pitch = 204;

std::unique_ptr<Machine> machine() { return std::make_unique<Machine>(sectiontest::Setup{.beforeMusic = display::setupScroller}); }

// (Byte p of an offset's word is plane p's.)
std::uint8_t& planeByte(Machine& m, int plane, int offset) {
    return reinterpret_cast<std::uint8_t*>(&m.pc.ega.memory[static_cast<std::uint16_t>(offset)])[plane];
}

TEST(Scroller, FloorRowsFollowThePerspectiveAndStarsStartOnThem) {
    auto m = machine();
    sections::buildFloorTables(m->pc, *m->demo);
    const FloorRow* rows = sections::floorRows(*m->demo);
    const auto velocity = [](const FloorRow& r) { return r.velocityInteger << 8 | r.velocityFraction; };

    EXPECT_EQ(rows[0].lineOffset, 113 * pitch) << "the farthest row";
    EXPECT_EQ(velocity(rows[0]), 8);
    EXPECT_EQ(rows[69].lineOffset, 288 * pitch) << "the nearest row";
    EXPECT_EQ(velocity(rows[69]), 662);
    std::set<int> lines;
    for (int i = 0; i < sections::floorRowCount; ++i) {
        lines.insert(rows[i].lineOffset / pitch);
        EXPECT_EQ(rows[i].xFraction, 0);
        if (i > 0) {
            EXPECT_GE(rows[i].lineOffset, rows[i - 1].lineOffset) << "nearer rows lie lower";
            EXPECT_GT(velocity(rows[i]), velocity(rows[i - 1])) << "and move faster";
        }
    }
    EXPECT_EQ(lines.size(), 65u);

    const FloorStar* stars = sections::floorStars(*m->demo);
    for (int i = 0; i < sections::floorStarCount; ++i) {
        EXPECT_LT(stars[i].x, 640);
        bool onARow = false;
        for (int r = 0; r < sections::floorRowCount; ++r)
            onARow |= stars[i].lineOffset == rows[r].lineOffset && stars[i].velocityInteger == rows[r].velocityInteger &&
                      stars[i].velocityFraction == rows[r].velocityFraction;
        EXPECT_TRUE(onARow) << "star " << i;
    }
}

// The scene as the preparation draws it: the sky gradient in plane 0 from line 20, the floor
// gradient in plane 1 from line 118, each byte across a whole line, and the seven skyline copies
// over the sky's last lines 92-112.
TEST(Scroller, SceneLiesInItsPlanesAtItsLines) {
    auto m = machine();
    sections::drawScene(m->pc);
    const auto bitmap = [](int entry) { return data::scrollerBitmaps + data::scrollerPictures[entry].position; };
    std::array<std::array<std::uint8_t, 0x10000>, 4> want{};
    for (int line = 0; line < 93; ++line) std::fill_n(&want[0][(20 + line) * pitch], pitch, bitmap(0)[line]);
    for (int line = 0; line < 172; ++line) std::fill_n(&want[1][(118 + line) * pitch], pitch, bitmap(1)[line]);
    struct Piece {
        int entry, byte;
    };
    for (const Piece p : {Piece{2, 20}, {4, 55}, {3, 80}, {5, 110}, {4, 135}, {6, 150}, {3, 172}}) {
        const data::PictureEntry& e = data::scrollerPictures[p.entry];
        for (int row = 0; row < e.height; ++row)
            for (int b = 0; b < e.width; ++b) want[0][(92 + row) * pitch + p.byte + b] = bitmap(p.entry)[row * e.width + b];
    }
    for (int plane = 0; plane < 4; ++plane) {
        int wrong = 0;
        for (int i = 0; i < 0x10000; ++i) wrong += pc::egaPlaneByte(m->pc.ega, plane, i) != want[plane][i];
        EXPECT_EQ(wrong, 0) << "plane " << plane;
    }
}

// Stars set by hand: the 16.8 subtraction, a rebirth at the right edge of the view, and two
// stars in one byte, the later one's write taking the earlier one's pixel away.
TEST(Scroller, FloorUpdateMovesInSixteenEightAndStarsAreRebornAtTheRightEdge) {
    auto m = machine();
    sections::buildFloorTables(m->pc, *m->demo);
    const FloorRow* rows = sections::floorRows(*m->demo);
    FloorStar* stars = sections::floorStars(*m->demo);
    m->demo->scroller.scrollPixel = 40;
    // Everything else stands still far right, all in one byte of line 200.
    for (int i = 0; i < sections::floorStarCount; ++i) stars[i] = FloorStar{200 * pitch, 0, 0, 0, 1500, 200 * pitch + 187};
    stars[0] = FloorStar{150 * pitch, 0xC0, 0x80, 1, 100, 150 * pitch + 12};  // 100.5 - 1.75
    stars[1] = FloorStar{120 * pitch, 0x00, 0x00, 2, 41, 120 * pitch + 5};    // 41 - 2 < 40: reborn
    stars[2] = FloorStar{160 * pitch, 0x00, 0x00, 1, 81, 0};                  // -> 80: byte 10, bit 7
    stars[3] = FloorStar{160 * pitch, 0x00, 0x00, 1, 84, 0};                  // -> 83: byte 10, bit 4
    planeByte(*m, 0, 150 * pitch + 12) = 0x08;
    planeByte(*m, 0, 120 * pitch + 5) = 0x40;

    sections::updateFloor(m->pc, *m->demo);

    EXPECT_EQ(stars[0].x, 98);
    EXPECT_EQ(stars[0].xFraction, 0xC0);
    EXPECT_EQ(stars[0].screen, 150 * pitch + 12);
    EXPECT_EQ(planeByte(*m, 0, 150 * pitch + 12), 0x20) << "the old pixel erased, the new one set";

    // Reborn on some row at x = 640 + 40, then moved by that row's velocity in the same update.
    const FloorStar& reborn = stars[1];
    const FloorRow* row = nullptr;
    for (int r = 0; r < sections::floorRowCount; ++r)
        if (rows[r].lineOffset == reborn.lineOffset && rows[r].velocityInteger == reborn.velocityInteger &&
            rows[r].velocityFraction == reborn.velocityFraction)
            row = &rows[r];
    ASSERT_NE(row, nullptr);
    const int fixed = (680 << 8) - (row->velocityInteger << 8 | row->velocityFraction);
    EXPECT_EQ(reborn.x, fixed >> 8);
    EXPECT_EQ(reborn.xFraction, fixed & 0xFF);
    EXPECT_EQ(planeByte(*m, 0, 120 * pitch + 5), 0) << "erased where it was";
    EXPECT_EQ(planeByte(*m, 0, reborn.screen), 0x80 >> (reborn.x % 8));

    EXPECT_EQ(stars[2].screen, stars[3].screen);
    EXPECT_EQ(planeByte(*m, 0, 160 * pitch + 10), 0x10) << "only the later star's pixel";
    EXPECT_EQ(stars[4].x, 1500) << "a star at rest stays";

    // While the view still starts at pixel 0, a star passing it borrows out of x: it is reborn
    // too, not left at the far end of the plane.
    m->demo->scroller.scrollPixel = 0;
    stars[5] = FloorStar{130 * pitch, 0x00, 0x00, 2, 1, 0};
    sections::updateFloor(m->pc, *m->demo);
    EXPECT_GE(stars[5].x, 640 - 3);
    EXPECT_LT(stars[5].x, 640);
    EXPECT_EQ(planeByte(*m, 0, stars[5].screen), 0x80 >> (stars[5].x % 8));
}

// Band 0's top line (line 30 below the start address) holds a run of FFh at bytes 40-59, a
// one-byte difference at byte 129 and a run at the left edge.
TEST(Scroller, SmearMovesEveryEdgeOneByteLeftPerFrameOverTheBand) {
    auto m = machine();
    m->demo->scroller.startAddress = 3;
    const int top = 3 + 30 * pitch;
    for (int b = 40; b < 60; ++b) planeByte(*m, 3, top + b) = 0xFF;
    for (int b = 0; b < 8; ++b) planeByte(*m, 3, top + b) = 0xFF;
    planeByte(*m, 3, top + 129) = 0xFF;

    for (int frame = 1; frame <= 3; ++frame) {
        sections::smearColumns(m->pc, *m->demo);
        for (int line = 0; line < 24; ++line) {
            const int at = top + line * pitch;
            EXPECT_EQ(planeByte(*m, 3, at + 40 - frame), 0xFF) << "rising edge, line " << line << " frame " << frame;
            EXPECT_EQ(planeByte(*m, 3, at + 60 - frame), 0x00) << "falling edge, line " << line << " frame " << frame;
            EXPECT_EQ(planeByte(*m, 3, at + 8 - frame), 0x00) << "left run, line " << line << " frame " << frame;
            EXPECT_EQ(planeByte(*m, 3, at + 128), 0x00) << "byte 129 is not an edge";
        }
        EXPECT_EQ(planeByte(*m, 3, top + 41 - frame), 0xFF) << "the run's inside stays, frame " << frame;
        EXPECT_EQ(planeByte(*m, 3, top + pitch + 41 - frame), frame == 1 ? 0x00 : 0xFF)
            << "the lines below fill in behind the edge, frame " << frame;
    }
    int outside = 0;  // nothing written outside band 0
    for (int line = 24; line < 240; ++line)
        for (int b = 0; b < 130; ++b) outside += planeByte(*m, 3, top + line * pitch + b) != 0;
    EXPECT_EQ(outside, 0);
}

// The section entered with the skip flag set: no music wait, a jump to order 42, and frames
// from then on until the hook presses SPACE once `stopAt` frames have been drawn.
struct Frames {
    std::unique_ptr<Machine> m = machine();
    struct Seen {
        std::uint16_t scrollPixel;
        std::uint16_t shownStart;
        std::uint8_t shownPel;
        std::uint8_t orderPointer;
    };
    std::vector<Seen> seen;              // at each retrace of the frame loop
    std::vector<std::uint16_t> still;    // scrollPixel at each retrace once the text has ended
    std::vector<std::uint16_t> fed;      // the frame in which each character was taken
    
    explicit Frames(int stopAt) {
        m->demo->skipFlag = 1;
        m->onRetrace = [this, stopAt](Machine& machine) {
            const sections::ScrollerState& s = machine.demo->scroller;
            if (s.textEnded) {
                still.push_back(s.scrollPixel);
                return;
            }
            if (s.scrollPixel == 0) return;  // preparing
            if (s.textPosition != fed.size()) fed.push_back(s.scrollPixel);
            seen.push_back({s.scrollPixel, machine.pc.ega.shown.startAddress, machine.pc.ega.shown.pelPanning,
                            machine.demo->sound.player.orderPointer});
            if (stopAt > 0 && s.scrollPixel == stopAt) machine.demo->skipFlag = 1;
        };
        sections::scroller(m->pc, *m->demo);
    }
};

TEST(Scroller, FirstLetterIsFedInTheFirstFrame) {
    Frames f(1);
    const sections::ScrollerState& s = f.m->demo->scroller;
    EXPECT_EQ(s.scrollPixel, 1);
    EXPECT_EQ(s.nextLetterEnd, 6200 + 48);
    EXPECT_EQ(s.textPosition, 1);
    // 'S' at the zone, byte 83 of line 30: glyph row r on line 30 + 24 r - 48, 6 bytes per bit.
    const auto& glyph = data::blockFont[data::characterMap['S']];
    int wrong = 0, set = 0;
    for (int r = 0; r < 11; ++r)
        for (int b = 0; b < 48; ++b) {
            const std::uint8_t want = (glyph[r] >> (7 - b / 6) & 1) ? 0xFF : 0x00;
            set += want != 0;
            wrong += planeByte(*f.m, 3, 6203 + (24 * r - 48) * pitch + b) != want;
        }
    EXPECT_GT(set, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(f.m->demo->skipFlag, 1) << "left set for the next section";
}

// The frame shown after each pan: the start address and the pel panning change together, so
// the view moves exactly one pixel per frame, also where scrollPixel crosses a multiple of 8.
TEST(Scroller, PanMovesTheViewOnePixelPerFrame) {
    Frames f(30);
    ASSERT_GE(f.seen.size(), 28u);
    int crossings = 0;
    for (std::size_t i = 1; i < f.seen.size(); ++i) {
        const Frames::Seen& s = f.seen[i];
        // The hook runs at the retrace that ends frame n's wait; the frame then displayed was
        // set up by frame n - 1.
        const int shownPixel = s.shownStart * 8 + s.shownPel;
        EXPECT_EQ(shownPixel, s.scrollPixel - 1) << "frame " << s.scrollPixel;
        if (s.shownPel == 0) {
            ++crossings;
            EXPECT_EQ(s.shownStart, f.seen[i - 1].shownStart + 1);
        }
    }
    EXPECT_GE(crossings, 3);
}

TEST(Scroller, WholeRunEndsAtPatternFortySixRowOneWithTheTextStill) {
    Frames f(0);
    const sections::ScrollerState& s = f.m->demo->scroller;
    EXPECT_EQ(f.m->position(), sound::musicPosition(46, 1));
    EXPECT_EQ(f.m->demo->skipFlag, 0) << "cleared at the start";
    ASSERT_GT(f.seen.size(), 10u);
    EXPECT_EQ(f.seen[10].orderPointer, 43) << "the music went on at order 42";
    EXPECT_EQ(s.textEnded, 1);
    EXPECT_EQ(s.textPosition, 22);
    // A letter is followed by the next character 42 or 43 frames later, a blank after 14 or 15:
    // 48 or 16 bytes closing at 8 bytes per 9 frames against the zone.
    ASSERT_EQ(f.fed.size(), 22u);
    EXPECT_EQ(f.fed[0], 1);
    for (std::size_t i = 0; i + 1 < f.fed.size(); ++i) {
        const int gap = f.fed[i + 1] - f.fed[i];
        if (sections::scrollerText[i] == ' ') {
            EXPECT_TRUE(gap == 14 || gap == 15) << "after character " << i << ": " << gap;
        } else if (i == 0) {
            EXPECT_EQ(gap, 40) << "the first letter starts 3 bytes beyond its end";
        } else {
            EXPECT_TRUE(gap == 42 || gap == 43) << "after character " << i << ": " << gap;
        }
    }
    // 20 letters at 42-43 frames and two blanks at 14-15, the first letter 3 bytes early.
    EXPECT_GE(s.scrollPixel, 860);
    EXPECT_LE(s.scrollPixel, 890);
    // The frame that reads the end of the text still pans; after it the picture stands.
    EXPECT_EQ(f.seen.back().scrollPixel + 1, s.scrollPixel);
    ASSERT_GT(f.still.size(), 10u);
    for (const std::uint16_t pixel : f.still) EXPECT_EQ(pixel, s.scrollPixel);
    EXPECT_EQ(f.m->pc.ega.crtc[pc::crtc::startLow], s.scrollPixel / 8);
    EXPECT_EQ(f.m->pc.ega.attribute[pc::attr::pelPanning], s.scrollPixel % 8);
}

// Once the text has ended the loop only polls (the flag, then the music's position): with its
// turns skipped up to each interrupt it ends where the same turns one by one end.
TEST(Scroller, TheStillPictureEndsAsWithEveryTurnTaken) {
    struct End {
        pc::Time now;
        std::uint64_t accesses;
        std::size_t stillFrames;
    };
    std::vector<End> ends;
    for (const bool fastForward : {false, true}) {
        auto m = machine();
        m->pc.fastForward = fastForward;
        m->demo->skipFlag = 1;  // straight in, as after a skip
        std::size_t still = 0;
        m->onRetrace = [&still](Machine& machine) { still += machine.demo->scroller.textEnded; };
        sections::scroller(m->pc, *m->demo);
        ends.push_back({m->pc.now, m->pc.accesses, still});
    }
    EXPECT_GT(ends[0].stillFrames, 10u);
    EXPECT_EQ(ends[1].stillFrames, ends[0].stillFrames);
    EXPECT_EQ(ends[1].now, ends[0].now);
    EXPECT_EQ(ends[1].accesses, ends[0].accesses);
}

}  // namespace
}  // namespace vd
