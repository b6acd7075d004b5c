// The player: row timing, the six effects and their quirks, song end and jumps, and the
// synchronisation calls around the row in progress.
#include <gtest/gtest.h>

#include "fixture.h"

namespace vd::sound::test {
namespace {

using pc::Pc;

// Interrupts until the player's position changes.
int interruptsToNextRow(Rig& rig) {
    const int pattern = rig.pattern(), row = rig.row();
    int n = 0;
    do {
        interrupts(rig, 1);
        ++n;
    } while (rig.pattern() == pattern && rig.row() == row && n < 100'000);
    return n;
}

TEST(PlayerTiming, FiveTicksARowAtEverySpeed) {
    struct Case {
        int rate, speed, tick;
    };
    for (const Case c : {Case{12, 6, 288}, Case{12, 5, 240}, Case{20, 6, 480}, Case{4, 5, 80}, Case{2, 6, 48}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " kHz, speed " << c.speed);
        ModuleBuilder m({0}, 1);
        if (c.speed != 6) m.cell(0, 0, 1, 0, 0, 0xF, c.speed);
        auto rig = makeRig(m.build(), c.rate);
        EXPECT_EQ(interruptsToNextRow(*rig), 4 * c.rate * 6);  // the first tick reads row 0
        EXPECT_EQ(rig->row(), 0);
        EXPECT_EQ(rig->player().tickLength, c.tick);
        EXPECT_EQ(interruptsToNextRow(*rig), 5 * c.tick);
        EXPECT_EQ(interruptsToNextRow(*rig), 5 * c.tick);
        EXPECT_EQ(rig->row(), 2);
    }
}

TEST(PlayerEffects, SpeedParameterZeroIsIgnoredAndLargeOnesClampTo31) {
    struct Case {
        int parameter, speed;
    };
    for (const Case c : {Case{0x00, 6}, Case{0x01, 1}, Case{0x1F, 31}, Case{0x20, 31}, Case{0xFF, 31}}) {
        SCOPED_TRACE(c.parameter);
        auto rig = makeRig(ModuleBuilder({0}, 1).cell(0, 0, 3, 0, 0, 0xF, c.parameter).build());
        rig->player().tickCountdown = 7;
        ticks(*rig, 1);
        EXPECT_EQ(rig->player().speed, c.speed);
        EXPECT_EQ(rig->player().tickLength, 4 * 12 * c.speed);
        EXPECT_EQ(rig->player().tickCountdown, 4 * 12 * c.speed);  // the tick in progress re-timed
        EXPECT_EQ(rig->channel(3).effect, c.parameter == 0 ? 0x0F00 : 0);
    }
}

TEST(PlayerEffects, PortamentoSlidesOnEveryTickOfTheRowFromTheFirst) {
    auto rig = makeRig(ModuleBuilder({0}, 1)
                           .sample(1, 64, 64)
                           .cell(0, 0, 0, 400, 1, 0x1, 32)
                           .cell(0, 0, 1, 300, 1, 0x2, 7)
                           .build());
    ticks(*rig, 1);
    EXPECT_EQ(rig->channel(0).period, 368);
    EXPECT_EQ(rig->channel(1).period, 307);
    ticks(*rig, 4);
    EXPECT_EQ(rig->channel(0).period, 240);  // 160 within the row
    EXPECT_EQ(rig->channel(1).period, 335);
    const std::uint32_t step = rig->driver().stepTable[240];
    EXPECT_EQ(rig->channel(0).stepInteger, step >> 16);
    EXPECT_EQ(rig->channel(0).stepFraction, step & 0xFFFF);
    ticks(*rig, 5);  // row 1 is empty: the effect has lasted one row
    EXPECT_EQ(rig->channel(0).period, 240);
    EXPECT_EQ(rig->channel(0).effect, 0);
}

TEST(PlayerEffects, VolumeSlideClampsAndCountsOnlyTheHighNibbleWhenBothAreSet) {
    struct Case {
        int start, parameter, afterFirst, afterRow;
    };
    for (const Case c : {Case{30, 0x5F, 35, 55}, Case{40, 0x5F, 45, 64}, Case{62, 0x40, 64, 64}, Case{40, 0x03, 37, 25},
                         Case{4, 0x0F, 0, 0}}) {
        SCOPED_TRACE(c.parameter);
        auto rig = makeRig(ModuleBuilder({0}, 1).sample(1, 64, c.start).cell(0, 0, 2, 428, 1, 0xA, c.parameter).build());
        ticks(*rig, 1);
        EXPECT_EQ(rig->channel(2).volume, c.afterFirst);
        ticks(*rig, 4);
        EXPECT_EQ(rig->channel(2).volume, c.afterRow);
    }
}

TEST(PlayerEffects, SetVolumeIsWhatAnInstrumentOnlyCellRestoresWithoutRestartingTheSample) {
    auto rig = makeRig(ModuleBuilder({0}, 1)
                           .sample(1, 4000, 40)
                           .cell(0, 0, 0, 428, 1, 0xC, 0x50)
                           .cell(0, 1, 0, 0, 0, 0xA, 0x02)
                           .cell(0, 2, 0, 0, 1)
                           .build());
    SoundDriver& d = rig->driver();
    ticks(*rig, 1);
    EXPECT_EQ(rig->channel(0).volume, 64);
    EXPECT_EQ(rig->channel(0).defaultVolume, 64);
    EXPECT_EQ(rig->channel(0).effect, 0);  // acts once
    ticks(*rig, 4 + 5);
    EXPECT_EQ(rig->channel(0).volume, 54);
    for (int i = 0; i < 100; ++i) mixSample(d);
    const std::uint32_t position = rig->channel(0).position;
    const std::uint16_t left = rig->channel(0).bytesLeft;
    EXPECT_GT(position, d.samples[1].start);
    ticks(*rig, 1);  // row 2: instrument only
    EXPECT_EQ(rig->row(), 2);
    EXPECT_EQ(rig->channel(0).volume, 64);
    EXPECT_EQ(rig->channel(0).position, position);
    EXPECT_EQ(rig->channel(0).bytesLeft, left);
}

TEST(PlayerSong, JumpsAndTheSongEndTakeEffectAtTheNextRow) {
    struct Case {
        const char* what;
        int jumpRow, parameter;  // jumpRow < 0: none
        int nextOrder, nextPattern;
    };
    // Orders 0, 1, 2 play patterns 3, 4, 5; the jump stands in the pattern of order 1.
    for (const Case c : {Case{"B to order 2", 7, 2, 2, 5}, Case{"B to order 0", 7, 0, 0, 3},
                         Case{"B with L", 7, 3, 0, 3}, Case{"B above L", 7, 200, 0, 3},
                         Case{"song end", -1, 0, 0, 3}}) {
        SCOPED_TRACE(c.what);
        ModuleBuilder m({3, 4, 5}, 6);
        if (c.jumpRow >= 0) m.cell(4, c.jumpRow, 1, 0, 0, 0xB, c.parameter);
        auto rig = makeRig(m.build());
        Pc& pc = *rig->pc;
        if (c.jumpRow < 0) {
            jumpToPosition(pc, rig->demo->sound, 2);
            ticks(*rig, 1);
            ASSERT_EQ(rig->pattern(), 5);
            ticks(*rig, 63 * 5 + 4);
        } else {
            jumpToPosition(pc, rig->demo->sound, 1);
            ticks(*rig, 1 + 5 * (c.jumpRow - 1));
            ASSERT_EQ(rig->pattern(), 4);
            ASSERT_EQ(rig->row(), c.jumpRow - 1);
            ticks(*rig, 5);
            // The jump sets rows left to 1 on the tick that reads it: the row reads as row 63.
            EXPECT_EQ(rig->row(), 63);
            ticks(*rig, 4);
            EXPECT_EQ(rig->pattern(), 4);  // the row plays out
        }
        ticks(*rig, 1);
        EXPECT_EQ(rig->pattern(), c.nextPattern);
        EXPECT_EQ(rig->row(), 0);
        EXPECT_EQ(rig->player().ordersLeft, 3 - c.nextOrder);
        EXPECT_EQ(hasReachedOrder(pc, rig->demo->sound, static_cast<std::uint8_t>(c.nextOrder)), 1);
        EXPECT_EQ(hasReachedOrder(pc, rig->demo->sound, static_cast<std::uint8_t>(c.nextOrder + 1)), 0);
    }
}


TEST(PlayerSync, PositionBeforeTheFirstTickAndJumpAroundTheRowInProgress) {
    auto rig = makeRig(ModuleBuilder({3, 4, 5, 3}, 6).build());
    Pc& pc = *rig->pc;
    DriverAndFlag& demo = *rig->demo;
    EXPECT_EQ(isAtPosition(pc, demo.sound, musicPosition(0, 63)), 1);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(hasReachedOrder(pc, demo.sound, static_cast<std::uint8_t>(k)), 1) << k;
    ticks(*rig, 1);
    EXPECT_EQ(isAtPosition(pc, demo.sound, musicPosition(3, 0)), 1);
    EXPECT_EQ(isAtPosition(pc, demo.sound, musicPosition(3, 1)), 0);
    EXPECT_EQ(hasReachedOrder(pc, demo.sound, 1), 0);
    ticks(*rig, 2 + 5 * 9);  // order 0, row 9, mid-row

    jumpToPosition(pc, demo.sound, 2);
    EXPECT_EQ(hasReachedOrder(pc, demo.sound, 1), 1);
    EXPECT_EQ(hasReachedOrder(pc, demo.sound, 2), 0);
    ticks(*rig, 2);  // the rest of row 9
    EXPECT_EQ(hasReachedOrder(pc, demo.sound, 2), 0);
    ticks(*rig, 1);
    EXPECT_EQ(isAtPosition(pc, demo.sound, musicPosition(5, 0)), 1);
    EXPECT_EQ(hasReachedOrder(pc, demo.sound, 2), 1);
    EXPECT_EQ(hasReachedOrder(pc, demo.sound, 3), 0);
    EXPECT_EQ(rig->player().ordersLeft, 2);

    // Called with interrupts disabled, the calls leave them disabled.
    pc::cli(pc);
    isAtPosition(pc, demo.sound, musicPosition(5, 0));
    hasReachedOrder(pc, demo.sound, 1);
    jumpToPosition(pc, demo.sound, 1);
    EXPECT_FALSE(pc.interruptsEnabled);
    pc::sti(pc);
}

// A keyboard handler that raises the skip flag on any make code.
void skipOnKey(Pc& pc, void* demo) {
    if ((pc::in8(pc, pc::port::keyboardData) & 0x80) == 0) static_cast<DriverAndFlag*>(demo)->skipFlag = 1;
    pc::out8(pc, pc::port::picCommand, pc::picEndOfInterrupt);
}

TEST(PlayerSync, WaitForPositionAtOnceOnALaterPassAndOnTheSkipFlag) {
    // Pattern 3 plays at orders 0 and 2.
    auto rig = makeRig(ModuleBuilder({3, 4, 3, 4}, 6).build());
    Pc& pc = *rig->pc;
    DriverAndFlag& demo = *rig->demo;
    pc::dos::setVector(pc, 0x09, pc::registerHandler(pc, &skipOnKey, &demo));
    startSound(pc, demo.sound, &silentOutput);
    ASSERT_EQ(waitForPosition(pc, demo.sound, demo.skipFlag, musicPosition(3, 10)), 1);
    EXPECT_EQ(hasReachedOrder(pc, demo.sound, 1), 0);

    const pc::Time before = pc.now;
    EXPECT_EQ(waitForPosition(pc, demo.sound, demo.skipFlag, musicPosition(3, 10)), 1);  // the row is playing: at once
    EXPECT_LT(pc.now - before, pc::unitsFromMicroseconds(500));

    ASSERT_EQ(waitForPosition(pc, demo.sound, demo.skipFlag, musicPosition(3, 5)), 1);  // the next row 5 of pattern 3
    EXPECT_EQ(hasReachedOrder(pc, demo.sound, 2), 1);
    EXPECT_EQ(hasReachedOrder(pc, demo.sound, 3), 0);

    pc::queueKey(pc, pc.now + pc::unitsFromMilliseconds(300), 0x39);
    EXPECT_EQ(waitForPosition(pc, demo.sound, demo.skipFlag, musicPosition(4, 60)), 0);  // seconds away
    EXPECT_EQ(demo.skipFlag, 1);  // left as it was
    stopSound(pc, demo.sound);
}

// A wait for a position the song can no longer come to ends at once, as if it had come; one
// the song still comes to (in the loop, or shown through a jump) waits for it.
TEST(PlayerSync, WaitForAPositionThatCanNeverComeEndsAtOnce) {
    // Orders 0-3 play patterns 1, 2, 3, 2; pattern 3 jumps back to order 1 at its row 10, so
    // pattern 1 plays once, and pattern 3 shows rows 0-9 and then 63 for the rest of row 10.
    ModuleBuilder module({1, 2, 3, 2}, 4);
    module.cell(3, 10, 2, 0, 0, 0xB, 1);
    auto rig = makeRig(module.build());
    Pc& pc = *rig->pc;
    DriverAndFlag& demo = *rig->demo;
    startSound(pc, demo.sound, &silentOutput);
    ASSERT_EQ(waitForPosition(pc, demo.sound, demo.skipFlag, musicPosition(2, 40)), 1);
    const pc::Time row = pc::unitsFromMilliseconds(120);  // a row at speed 6 is 5 x 24 ms

    struct Case {
        int pattern, row;
        bool comes;
    };
    for (const Case c : {Case{1, 5, false},   // its only order has passed
                         Case{3, 20, false},  // cut off by the jump at row 10
                         Case{9, 0, false},   // in no order
                         Case{2, 30, true},   // the same pattern at a later order
                         Case{3, 63, true},   // shown through the jump's row
                         Case{3, 5, true},    // on the next pass of the loop
                         Case{1, 0, false}}) {
        SCOPED_TRACE(testing::Message() << c.pattern << "," << c.row);
        const pc::Time before = pc.now;
        const int pattern = rig->pattern(), at = rig->row();
        EXPECT_EQ(waitForPosition(pc, demo.sound, demo.skipFlag, musicPosition(c.pattern, c.row)), 1);
        if (c.comes) {
            EXPECT_EQ(rig->pattern(), c.pattern);
            EXPECT_EQ(rig->row(), c.row);
            EXPECT_GT(pc.now - before, row);
        } else {
            EXPECT_EQ(rig->pattern(), pattern);  // on at once: still the same row
            EXPECT_EQ(rig->row(), at);
            EXPECT_LT(pc.now - before, row);
        }
    }
    stopSound(pc, demo.sound);
}

// The wait's turns are the snapshot (cli, two reads, sti) and the poll: skipping turns before
// the next interrupt ends it where the turns one by one do.
TEST(PlayerSync, WaitForPositionSkipsExactlyItsTurns) {
    struct End {
        pc::Time now;
        std::uint64_t accesses;
    };
    std::vector<End> ends;
    for (const bool skipping : {false, true}) {
        auto rig = makeRig(ModuleBuilder({3, 4, 3, 4}, 6).build());
        Pc& pc = *rig->pc;
        DriverAndFlag& demo = *rig->demo;
        pc.fastForward = skipping;
        startSound(pc, demo.sound, &silentOutput);
        ASSERT_EQ(waitForPosition(pc, demo.sound, demo.skipFlag, musicPosition(3, 10)), 1);
        ASSERT_EQ(waitForPosition(pc, demo.sound, demo.skipFlag, musicPosition(4, 7)), 1);
        ends.push_back({pc.now, pc.accesses});
    }
    EXPECT_EQ(ends[0].now, ends[1].now);
    EXPECT_EQ(ends[0].accesses, ends[1].accesses);
}

}  // namespace
}  // namespace vd::sound::test
