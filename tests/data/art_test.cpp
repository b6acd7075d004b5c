// The sections' generated art, checked as the sections will read it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "data/art.h"

namespace {

using namespace vd::data;

// Unpacks the ring stream the way the plane animation does, stopping at 64,000 bytes; reports
// how much of the stream it used and the longest run.
struct Unpacked {
    std::vector<std::uint8_t> bytes;
    std::size_t codesUsed = 0;
    int longestRun = 0;
};
Unpacked unpackRings() {
    Unpacked u;
    while (u.codesUsed < ringFramesSize && u.bytes.size() < 64000) {
        const std::uint8_t code = ringFrames[u.codesUsed++];
        if (code & 0x81) {
            u.bytes.push_back(code);
        } else {
            const int count = (code >> 1) & 0x1F;
            u.longestRun = std::max(u.longestRun, count);
            u.bytes.insert(u.bytes.end(), std::size_t(count), (code & 0x40) ? 0xFF : 0x00);
        }
    }
    return u;
}

TEST(RingFrames, StreamUnpacksToExactlyEightFramesAndEndsThere) {
    const Unpacked u = unpackRings();
    EXPECT_EQ(u.bytes.size(), 64000u);        // no run overshoots the end
    EXPECT_EQ(u.codesUsed, ringFramesSize);   // and nothing is left over
    EXPECT_LE(u.longestRun, 16);
    // Eight different phases, each with a fair share of ink (rings, not an empty or full page).
    for (int k = 0; k < 8; ++k) {
        const auto frame = u.bytes.begin() + k * 8000;
        int ink = 0;
        for (int i = 0; i < 8000; ++i) ink += __builtin_popcount(frame[i]);
        EXPECT_GT(ink, 64000 / 3) << "frame " << k;
        EXPECT_LT(ink, 64000 * 2 / 3) << "frame " << k;
        const auto next = u.bytes.begin() + ((k + 1) % 8) * 8000;
        EXPECT_FALSE(std::equal(frame, frame + 8000, next)) << "frames " << k << " and " << (k + 1) % 8;
    }
}

// The four pictures as the fake ending replays them.
struct Picture {
    std::vector<PenRecord> positions;
    int pauses = 0;
    std::vector<int> strokeStarts;  // index into positions where each stroke begins
};
std::vector<Picture> penPictures() {
    std::vector<Picture> pictures(1);
    pictures.back().strokeStarts.push_back(0);
    for (std::size_t i = 0; i < penPathLength; ++i) {
        const PenRecord r = penPath[i];
        Picture& p = pictures.back();
        if (r.y == -1 || (r.x == 2 && r.y == 2)) {
            pictures.emplace_back();
            pictures.back().strokeStarts.push_back(0);
        } else if (r.x == 4 && r.y == 4) {
            ++p.pauses;
            p.strokeStarts.push_back(int(p.positions.size()));
        } else {
            p.positions.push_back(r);
        }
    }
    return pictures;
}

TEST(PenPath, FourPicturesEachEndedByTwoTwoWithTheirPausesAndLengths) {
    ASSERT_GT(penPathLength, 0u);
    const PenRecord last = penPath[penPathLength - 1];
    EXPECT_TRUE(last.x == 2 && last.y == 2) << "the path ends with the fourth picture's end record";
    auto pictures = penPictures();
    ASSERT_EQ(pictures.size(), 5u);  // four pictures and nothing after the last end record
    EXPECT_TRUE(pictures.back().positions.empty() && pictures.back().pauses == 0);
    for (std::size_t i = 0; i < penPathLength; ++i) {
        EXPECT_FALSE(penPath[i].y == -1) << "every picture ends with (2, 2), record " << i;
    }
    struct Aim {
        int positions;
        int pauses;
    };
    const Aim aims[4] = {{1618, 13}, {776, 11}, {430, 12}, {1120, 5}};
    for (int n = 0; n < 4; ++n) {
        const Picture& p = pictures[std::size_t(n)];
        EXPECT_EQ(p.pauses, aims[n].pauses) << "picture " << n + 1;
        EXPECT_EQ(p.positions.size(), std::size_t(aims[n].positions)) << "picture " << n + 1;
    }
    EXPECT_EQ(penPathLength, 3989u);  // the positions, the pauses and four end records
}

TEST(PenPath, BrushStaysOnScreenAndStampsJoinIntoLines) {
    const auto pictures = penPictures();
    for (std::size_t n = 0; n < 4; ++n) {
        const Picture& p = pictures[n];
        for (std::size_t i = 0; i < p.positions.size(); ++i) {
            const PenRecord r = p.positions[i];
            // Two brush bytes at x / 8 and the one after it on the line, five lines down.
            ASSERT_TRUE(r.x >= 0 && r.x / 8 + 1 < 80 && r.y >= 0 && r.y + 4 < 350) << r.x << "," << r.y;
            const bool strokeStart = std::find(p.strokeStarts.begin(), p.strokeStarts.end(), int(i)) != p.strokeStarts.end();
            if (i > 0 && !strokeStart) {
                const PenRecord q = p.positions[i - 1];
                EXPECT_LE(std::max(std::abs(r.x - q.x), std::abs(r.y - q.y)), 2)
                    << "picture " << n + 1 << " position " << i << " leaves a gap in the line";
            }
        }
    }
}

TEST(Brush, CopiesAreTheNibShiftedRight) {
    // Nib columns (first, last) of rows 0-4: a short stroke rising to the right.
    const int nib[5][2] = {{3, 4}, {2, 4}, {1, 3}, {0, 2}, {0, 1}};
    for (int k = 0; k < 8; ++k) {
        for (int row = 0; row < 5; ++row) {
            unsigned expected = 0;
            for (int c = nib[row][0]; c <= nib[row][1]; ++c) expected |= 0x8000u >> (c + k);
            const unsigned got = unsigned(brushShapes[k][2 * row] << 8 | brushShapes[k][2 * row + 1]);
            EXPECT_EQ(got, expected) << "copy " << k << " row " << row;
        }
    }
}

TEST(StarPicture, SegmentsReferencedByLengthHorizontalFirstWithinTheBox) {
    std::array<int, 15> horizontalRefs{}, verticalRefs{};
    for (int p = 0; p < 51; ++p) {
        ASSERT_LT(segmentPicks[p], 15);
        (p < 43 ? horizontalRefs : verticalRefs)[segmentPicks[p]]++;
    }
    for (int i = 0; i < 15; ++i) {
        const PictureSegment s = pictureSegments[i];
        EXPECT_TRUE(s.length == 11000 || s.length == 3000 || s.length == 2000 || s.length == 1000) << i;
        EXPECT_TRUE(horizontalRefs[i] == 0 || verticalRefs[i] == 0) << "segment " << i << " is both";
        EXPECT_EQ(horizontalRefs[i] + verticalRefs[i], s.length / 1000) << "segment " << i;
        const bool vertical = verticalRefs[i] > 0;
        const int along = vertical ? 2000 : 5500, across = vertical ? 5500 : 2000;
        EXPECT_GE(s.start, -along) << i;
        EXPECT_LE(s.start + s.length - 1, along) << i;
        EXPECT_LE(std::abs(s.fixed), across) << i;
    }
}

TEST(ScrollerPictures, EntriesHaveTheirSizesAndTileTheBitmapArea) {
    const int sizes[7][2] = {{1, 93}, {1, 172}, {24, 21}, {21, 21}, {6, 21}, {18, 21}, {6, 21}};
    std::size_t next = 0;
    for (int e = 0; e < 7; ++e) {
        EXPECT_EQ(scrollerPictures[e].width, sizes[e][0]) << e;
        EXPECT_EQ(scrollerPictures[e].height, sizes[e][1]) << e;
        EXPECT_EQ(scrollerPictures[e].position, next) << e;
        next += std::size_t(scrollerPictures[e].width) * scrollerPictures[e].height;
    }
    EXPECT_EQ(next, scrollerBitmapsSize);
    // The pieces are buildings against the sky: neither blank nor solid.
    for (int e = 2; e < 7; ++e) {
        int ink = 0;
        const int bytes = scrollerPictures[e].width * scrollerPictures[e].height;
        for (int i = 0; i < bytes; ++i) ink += __builtin_popcount(scrollerBitmaps[scrollerPictures[e].position + i]);
        EXPECT_GT(ink, 0) << e;
        EXPECT_LT(ink, bytes * 8) << e;
    }
}

TEST(BallSprite, DiscRowsInEightShifts) {
    const int widths[14] = {4, 10, 12, 14, 14, 16, 16, 16, 16, 14, 14, 12, 10, 4};
    for (int s = 0; s < 8; ++s) {
        for (int row = 0; row < 14; ++row) {
            const std::uint32_t got = std::uint32_t(ballSprite[s][3 * row]) << 16 | std::uint32_t(ballSprite[s][3 * row + 1]) << 8 |
                                      ballSprite[s][3 * row + 2];
            const int left = (16 - widths[row]) / 2 + s;
            const std::uint32_t expected = ((1u << widths[row]) - 1) << (24 - left - widths[row]);
            EXPECT_EQ(got, expected) << "copy " << s << " row " << row;
        }
    }
}

// A table entry as (dx, dy), for |dx| up to 160.
struct Step {
    int dx;
    int dy;
};
Step split(int entry) {
    const int dy = int(std::lround(entry / 320.0));
    return {entry - dy * 320, dy};
}

TEST(PositionTable, StretchesHoldTheirShapes) {
    const auto& t = positionTable;
    auto dx = [&](int i) {
        const Step s = split(t[std::size_t(i)]);
        EXPECT_EQ(s.dy, 0) << "entry " << i << " moves vertically";
        return s.dx;
    };
    // Ease from 0 out to +127, the last 54 entries at +127, never going back.
    EXPECT_EQ(dx(0), 0);
    for (int i = 1; i < 138; ++i) EXPECT_GE(dx(i), dx(i - 1)) << i;
    for (int i = 84; i < 138; ++i) EXPECT_EQ(dx(i), 127) << i;
    // One swing +127 -> -127 -> +127.
    int lowest = 127;
    for (int i = 138; i < 496; ++i) lowest = std::min(lowest, dx(i));
    EXPECT_EQ(dx(138), 127);
    EXPECT_EQ(lowest, -127);
    EXPECT_EQ(dx(138 + 179), -127);  // halfway
    EXPECT_GE(dx(495), 125);
    for (int i = 496; i < 641; ++i) EXPECT_EQ(dx(i), 127) << i;
    // The straight run down to 0 in steps of about 2.5.
    for (int i = 641; i < 692; ++i) {
        EXPECT_GE(dx(i - 1) - dx(i), 2) << i;
        EXPECT_LE(dx(i - 1) - dx(i), 3) << i;
    }
    EXPECT_EQ(dx(691), 0);
    for (int i = 692; i < 764; ++i) EXPECT_EQ(t[std::size_t(i)], 0) << i;
    for (int i = 1844; i < 1940; ++i) EXPECT_EQ(t[std::size_t(i)], 0) << i;
    for (int i = 2120; i < 2504; ++i) EXPECT_EQ(t[std::size_t(i)], 0) << i;
}

TEST(PositionTable, WaveIsFloorOf48Sin4kTimesTheLineWidth) {
    for (int k = 0; k < 180; ++k) {
        const long double s = 48.0L * std::sin(4.0L * k * 3.14159265358979323846264338327950288L / 180.0L);
        // Where 48 sin lands (numerically) on an integer it is exactly 0 (4k a multiple of 180).
        const int line = (4 * k) % 180 == 0 ? 0 : int(std::floor(s));
        EXPECT_EQ(positionTable[std::size_t(1940 + k)], line * 320) << "k = " << k;
    }
    EXPECT_EQ(positionTable[1940 + 68], -48 * 320);  // sin 272 degrees, the lowest line
}

// The spiral and the outline are closed loops the balls keep running around, inside their boxes.
TEST(PositionTable, SpiralAndOutlineAreClosedLoopsInTheirBoxes) {
    struct Loop {
        int first, count, reachX, reachY, maxStep;
    };
    for (const Loop& loop : {Loop{764, 1080, 132, 88, 8}, Loop{2504, 321, 132, 48, 8}}) {
        int minX = 0, maxX = 0, minY = 0, maxY = 0;
        for (int k = 0; k < loop.count; ++k) {
            const Step p = split(positionTable[std::size_t(loop.first + k)]);
            const Step q = split(positionTable[std::size_t(loop.first + (k + 1) % loop.count)]);
            minX = std::min(minX, p.dx), maxX = std::max(maxX, p.dx);
            minY = std::min(minY, p.dy), maxY = std::max(maxY, p.dy);
            EXPECT_LE(std::max(std::abs(q.dx - p.dx), std::abs(q.dy - p.dy)), loop.maxStep) << "entry " << loop.first + k;
        }
        EXPECT_GE(minX, -loop.reachX);
        EXPECT_LE(maxX, loop.reachX);
        EXPECT_GE(minY, -loop.reachY);
        EXPECT_LE(maxY, loop.reachY);
        // It uses its box: nearly the full reach.
        EXPECT_GE(maxX - minX, 2 * loop.reachX - 8) << loop.first;
        EXPECT_GE(maxY - minY, 2 * loop.reachY - 8) << loop.first;
    }
    // The outline is walked along horizontal and vertical strokes: most steps move on one axis.
    int straight = 0;
    for (int k = 0; k < 321; ++k) {
        const Step p = split(positionTable[std::size_t(2504 + k)]);
        const Step q = split(positionTable[std::size_t(2504 + (k + 1) % 321)]);
        straight += (p.dx == q.dx) != (p.dy == q.dy);
    }
    EXPECT_GE(straight, 321 - 30);
}

}  // namespace
