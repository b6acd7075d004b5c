// The window's clock without sound: a host that stood still does not make the PC race.
#include <gtest/gtest.h>

#include <chrono>

#include "host/live.h"
#include "pc/clock.h"

namespace vd::host {
namespace {

using namespace std::chrono_literals;

TEST(PresentClock, AStallIsTakenAsAPauseAndOrdinaryLatenessIsNot) {
    PresentClock clock;
    clock.start = PresentClock::Clock::time_point{} + 1h;
    const pc::Time second = pc::unitsFromMilliseconds(1000);
    // One virtual second is due one second after the start.
    EXPECT_EQ(clock.due(second), clock.start + 1s);
    // 100 ms late is the PC catching up within its lead: nothing changes.
    EXPECT_FALSE(clock.skipStall(second, clock.start + 1100ms));
    EXPECT_EQ(clock.due(second), clock.start + 1s);
    // Ten minutes late (the host was suspended): from now on, one second is due now.
    const auto resumed = clock.start + 1s + 10min;
    EXPECT_TRUE(clock.skipStall(second, resumed));
    EXPECT_EQ(clock.due(second), resumed);
    EXPECT_EQ(clock.due(second + pc::unitsFromMilliseconds(500)), resumed + 500ms);
    // While paused by the user the clock stands still anyway.
    clock.pause(resumed);
    EXPECT_FALSE(clock.skipStall(second, resumed + 1h));
}

}  // namespace
}  // namespace vd::host
