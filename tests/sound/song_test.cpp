// The embedded song through the player: where it starts, where its one jump leads, and that its
// slides past period 0 stay inside the step table.
#include <gtest/gtest.h>

#include "fixture.h"

#ifdef VD_HAVE_MODULE_IMAGE
#include "data/module.h"

namespace vd::sound::test {
namespace {

TEST(EmbeddedSong, StartsAtPattern15AndLoopsFromOrder116ToOrder79) {
    auto rig = makeRig(std::vector<std::uint8_t>(data::moduleImage, data::moduleImage + data::moduleSize), 12);
    pc::Pc& pc = *rig->pc;
    DriverAndFlag& demo = *rig->demo;
    const std::uint8_t length = rig->player().songLength;
    ASSERT_EQ(length, 118);
    EXPECT_EQ(isAtPosition(pc, demo.sound, musicPosition(0, 63)), 1);
    for (int k = 0; k < length; ++k) ASSERT_EQ(hasReachedOrder(pc, demo.sound, static_cast<std::uint8_t>(k)), 1) << k;
    ticks(*rig, 1);
    EXPECT_EQ(isAtPosition(pc, demo.sound, musicPosition(15, 0)), 1);
    EXPECT_EQ(rig->player().speed, 6);

    // Play to row 62 of order 116, checking every channel on every tick.
    int guard = 0, slidPastZero = 0;
    while (!(rig->player().ordersLeft == length - 116 && rig->row() == 62) && ++guard < 118 * 64 * 5) {
        ticks(*rig, 1);
        for (const ChannelRecord& ch : rig->driver().channels) {
            ASSERT_LE(ch.volume, 64);
            if (ch.period > 1711) {
                ASSERT_EQ(ch.stepInteger + ch.stepFraction, 0);  // slid past 0
                ++slidPastZero;
            }
        }
    }
    ASSERT_EQ(rig->pattern(), 52);
    EXPECT_GT(slidPastZero, 0);  // the song's upward slides in patterns 15 to 18
    ticks(*rig, 5);  // row 63 holds the jump
    EXPECT_EQ(rig->player().orderPointer, 79);
    ticks(*rig, 5);
    EXPECT_EQ(isAtPosition(pc, demo.sound, musicPosition(27, 0)), 1);
    EXPECT_EQ(hasReachedOrder(pc, demo.sound, 79), 1);
    EXPECT_EQ(hasReachedOrder(pc, demo.sound, 80), 0);
    EXPECT_EQ(rig->player().speed, 5);
}

}  // namespace
}  // namespace vd::sound::test
#endif
