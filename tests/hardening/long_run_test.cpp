// Host times of a long run: the conversions into clock units and the live host's wall clock.
// A microsecond count times the clock's rate passes 64 bits after 30 min 40 s, well inside the
// 48 minutes of the demo: the live host without an audio device then saw its clock fall back to
// zero and held the PC still.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "host/live.h"
#include "pc/clock.h"

namespace vd {
namespace {

TEST(LongRuns, HostTimesConvertWithoutWrapping) {
    using namespace std::chrono_literals;
    for (const std::uint64_t seconds : {1ull, 1841ull, 2880ull, 36'000ull, 10ull * 24 * 3600}) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(pc::unitsFromMicroseconds(seconds * 1'000'000), seconds * pc::unitsPerSecond);
        EXPECT_EQ(pc::unitsFromMilliseconds(seconds * 1'000), seconds * pc::unitsPerSecond);
        EXPECT_EQ(pc::unitsFromMicroseconds(seconds * 1'000'000 + 7), seconds * pc::unitsPerSecond + pc::unitsFromMicroseconds(7));
    }
    // Rounding to the nearest unit, as before, for the short times the emulation uses.
    EXPECT_EQ(pc::unitsFromMicroseconds(15), (15 * pc::unitsPerSecond + 500'000) / 1'000'000);
    EXPECT_EQ(pc::unitsFromMilliseconds(50), (50 * pc::unitsPerSecond + 500) / 1'000);

    host::PresentClock clock;
    clock.start = host::PresentClock::Clock::time_point{} + 1h;
    EXPECT_EQ(clock.at(clock.start + 40min), 2400 * pc::unitsPerSecond);
    clock.pause(clock.start + 50min);
    clock.resume(clock.start + 55min);
    EXPECT_EQ(clock.at(clock.start + 65min), 3600 * pc::unitsPerSecond);
}

}  // namespace
}  // namespace vd
