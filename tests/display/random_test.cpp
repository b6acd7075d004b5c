/*
 * Checks a random generator whose whole state is a table of 256 words and two byte-sized indices,
 * j and k. A draw adds entry j to entry k, moves both indices on and scales the new entry into the
 * wanted range. Each test that draws calls resetRandom first, so the sequence is the same on every
 * run.
 */
#include "display/random.h"

#include "data/tables.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vd::display::nextRandom;
using vd::display::RandomState;
using vd::display::resetRandom;

TEST(Random, SeedsHaveTheFixedEndsAnd136OddValues) {
    const auto& s = vd::data::randomSeeds;
    const std::uint16_t first[] = {0xB49E, 0x888D, 0x945A, 0x4A20, 0x4D4C, 0xC654, 0x0396, 0xC2BE};
    const std::uint16_t last[] = {0x16AB, 0xA272, 0xB688, 0xB49E};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s[std::size_t(i)], first[i]) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s[std::size_t(252 + i)], last[i]) << i;
    int odd = 0;
    // Sums of even numbers stay even, so without odd seeds the lowest bit could never change.
    for (std::uint16_t v : s) odd += v & 1;
    EXPECT_EQ(odd, 136);
}

TEST(Random, ResetLoadsSeedsAndIndices) {
    RandomState r{};
    // Fills the state with other values, so anything the reset leaves alone shows up.
    r.table.fill(7);
    r.j = 1;
    r.k = 2;
    resetRandom(r);
    EXPECT_EQ(r.table, vd::data::randomSeeds);
    EXPECT_EQ(r.j, 29);
    EXPECT_EQ(r.k, 63);
}

TEST(Random, RangesZeroAndOneGiveZeroButStillAdvance) {
    for (std::uint16_t range : {std::uint16_t(0), std::uint16_t(1)}) {
        RandomState r{};
        resetRandom(r);
        // Must be worked out before the draw, which overwrites entry 63. The cast drops the carry.
        const auto expected = std::uint16_t(r.table[63] + r.table[29]);
        EXPECT_EQ(nextRandom(r, range), 0);
        EXPECT_EQ(r.table[63], expected);
        EXPECT_EQ(r.j, 30);
        EXPECT_EQ(r.k, 64);
        for (int i = 0; i < 1000; ++i) EXPECT_EQ(nextRandom(r, range), 0);
    }
}

// x(n) = x(n - 34) + x(n - 256) mod 65536 over a plain growing sequence, with no circular
// table: the history x(-256..-1) is the seed table read from entry 63 round to entry 62.
TEST(Random, MatchesTheLaggedFibonacciRecurrenceWithMultiplyHighScaling) {
    std::vector<std::uint32_t> x;
    for (int i = 0; i < 256; ++i) x.push_back(vd::data::randomSeeds[std::size_t((63 + i) % 256)]);
    RandomState r{};
    resetRandom(r);
    const std::uint16_t ranges[] = {360, 65535, 2, 1000, 7, 50000};
    for (int n = 0; n < 3000; ++n) {
        const std::size_t at = x.size();
        // For the first draw this adds x[222] and x[0], which are seeds 29 and 63, the starting
        // places of j and k.
        x.push_back((x[at - 34] + x[at - 256]) & 0xFFFF);
        const std::uint16_t range = ranges[n % 6];
        // Keeps the high word of the product: 32768 with range 360 gives 180. Even 65535 * 65535
        // fits in 32 bits.
        const auto expected = std::uint16_t((x.back() * range) >> 16);
        ASSERT_EQ(nextRandom(r, range), expected) << "n = " << n;
        ASSERT_LT(expected, range);
    }
    // The table wrapped round many times and the indices kept their distance.
    EXPECT_EQ(std::uint8_t(r.k - r.j), 34);
    // 3063 mod 256 is 247.
    EXPECT_EQ(r.k, std::uint8_t(63 + 3000));
}

}  // namespace
