/*
 * Checks sine and cosine for angles in whole degrees, given as 16-bit numbers and scaled to 255.
 * Both reduce the angle modulo 360 and read one table; cosine reads 90 entries further on, which
 * is why the table has 450 entries.
 */
#include "display/trig.h"

#include "data/tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using vd::display::cosine;
using vd::display::sine;

TEST(Trig, EdgeAngles) {
    struct Case {
        std::uint16_t angle;
        int sine;
        int cosine;
    };
    // 30, 150, 210, 330: 255 * 0.5 is exactly halfway; the table's values are fixed.
    const Case cases[] = {
        {0, 0, 255},      {30, 128, 221},   {60, 221, 127},   {90, 255, 0},
        {150, 127, -221}, {180, 0, -255},   {210, -128, -221}, {270, -255, 0},
        {300, -221, 128}, {330, -127, 221}, {359, -4, 255},   {360, 0, 255},
        {65535, 66, 246},  // 65535 mod 360 = 15, not -1
    };
    // Sine 150 and cosine 60 read the same entry, 127, while sine 30 reads 128.
    for (const Case& c : cases) {
        EXPECT_EQ(sine(c.angle), c.sine) << "sine " << c.angle;
        EXPECT_EQ(cosine(c.angle), c.cosine) << "cosine " << c.angle;
    }
}

TEST(Trig, TableIsNearestIntegerOfScaledSineAndRepeatsPast360) {
    const auto& t = vd::data::sineTable;
    for (int i = 0; i < 450; ++i) {
        const double exact = 255.0 * std::sin(double(i % 360) * 3.14159265358979323846 / 180.0);
        // The small allowance lets 127.5 round either way.
        EXPECT_LE(std::fabs(t[std::size_t(i)] - exact), 0.5 + 1e-9) << i;
        if (i >= 360) {
            EXPECT_EQ(t[std::size_t(i)], t[std::size_t(i - 360)]) << i;
        }
    }
    // The counter is 32 bits wide because a 16-bit one would wrap and never pass FFFFh. 97 shares
    // no factor with 360, so the 676 angles reach every remainder.
    for (std::uint32_t a = 0; a <= 0xFFFF; a += 97) {
        EXPECT_EQ(sine(std::uint16_t(a)), t[a % 360]) << a;
        EXPECT_EQ(cosine(std::uint16_t(a)), t[a % 360 + 90]) << a;
    }
}

}  // namespace
