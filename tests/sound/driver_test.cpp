// The driver's set-up and the mixer: initSound's figures and tables, the sample conversion,
// mixSample's values and sample ends, the output routines' port writes, the timer programming,
// the Sound Blaster detection and its bounded waits, and modules the player must survive.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"

namespace vd::sound::test {
namespace {

using pc::Pc;

// The machine's audio callback takes a plain function and a void pointer, so a test sets
// host.context to a Recorder and host.audio to record(). The Recorder must outlive the calls that
// can report a change. Events are kept in the order they arrive.
struct Recorder {
    std::vector<pc::AudioEvent> events;
};
void record(void* context, const pc::AudioEvent& event) { static_cast<Recorder*>(context)->events.push_back(event); }

// The expected figures fit simple formulas on the rate in kHz: the divisor is the PC timer's
// 1,193,182 Hz over the rate, the constant is 3,504 over the rate, both cut to whole numbers, and
// the tick is 24 times the rate. For 12: 99, 292 and 288.
TEST(InitSound, FiguresAndStepTableForEachRate) {
    struct Case {
        int rate, divisor, constant, tick;
    };
    for (const Case c : {Case{20, 59, 175, 480}, Case{16, 74, 219, 384}, Case{12, 99, 292, 288},
                         Case{8, 149, 438, 192}, Case{4, 298, 876, 96}, Case{2, 596, 1752, 48}}) {
        SCOPED_TRACE(c.rate);
        auto rig = makeRig(ModuleBuilder({0}, 1).build(), c.rate);
        const SoundDriver& d = rig->driver();
        EXPECT_FALSE(d.notInitialised);
        EXPECT_EQ(d.rateHz, 1000 * c.rate);
        EXPECT_EQ(d.timerDivisor, c.divisor);
        EXPECT_EQ(d.rateConstant, c.constant);
        EXPECT_EQ(d.player.tickLength, c.tick);
        EXPECT_EQ(d.player.tickCountdown, c.tick);
        // Periods 0 to 10 hold 0 instead of the quotient the later entries follow, so a channel
        // with such a period does not advance.
        for (int p = 0; p <= 10; ++p) EXPECT_EQ(d.stepTable[p], 0u) << p;
        for (int p : {11, 113, 856, 1711})
            EXPECT_EQ(d.stepTable[p], (std::uint64_t{d.rateConstant} << 16) / (p + 1)) << p;
    }
    // Steps are 16.16 fixed point, in sample bytes per output value. At 12 kHz period 428 gives
    // 292 x 65,536 / 429 = 44,607, about 0.68 of a byte; period 113 gives 167,864, about 2.56
    // bytes.
    auto rig = makeRig(ModuleBuilder({0}, 1).build(), 12);
    const auto& step = rig->driver().stepTable;
    EXPECT_EQ(step[113], 167'864u);
    EXPECT_EQ(step[213], 89'422u);
    EXPECT_EQ(step[428], 44'607u);
    EXPECT_EQ(step[856], 22'329u);
    // Periods beyond the table (a note above 1711, a slide past 0) give no step.
    EXPECT_EQ(stepForPeriod(rig->driver(), 1712), 0u);
    // FFE0h is -32 in 16 bits. Read as unsigned it is 65,504, far past the last table entry, so
    // the lookup has to check the range before it indexes.
    EXPECT_EQ(stepForPeriod(rig->driver(), 0xFFE0), 0u);
}

// The conversion must touch the sample bytes alone: the cell placed in the pattern would play as
// another note or effect if its bytes changed too.
TEST(InitSound, ConvertsOnlyTheSampleData) {
    ModuleBuilder m({0}, 1);
    m.sampleBytes(1, {0x00, 0x7F, 0x80, 0xFF}, 64).sampleBytes(3, {0x01, 0xFE}, 10).cell(0, 5, 2, 428, 1, 0xC, 0x20);
    const std::vector<std::uint8_t> stored = m.build();
    auto rig = makeRig(stored);
    const auto& mod = rig->driver().module;
    ASSERT_EQ(mod.size(), stored.size());
    // The sample data start after the 1,084-byte header and one pattern of 64 rows x 4 channels x
    // 4 bytes = 1,024.
    const std::size_t data = 1084 + 1024;
    EXPECT_TRUE(std::equal(stored.begin(), stored.begin() + data, mod.begin()));
    // Signed bytes become unsigned ones around 128, which flips the top bit: 80h (-128) becomes
    // 00h, 00h becomes 80h and 7Fh becomes FFh.
    EXPECT_EQ(std::vector<std::uint8_t>(mod.begin() + data, mod.end()),
              (std::vector<std::uint8_t>{0x80, 0xFF, 0x00, 0x7F, 0x81, 0x7E}));
    // Sample 2 is empty and takes no room, so sample 3 follows directly on the four bytes of
    // sample 1.
    EXPECT_EQ(rig->driver().samples[3].start, data + 4);
    EXPECT_EQ(rig->driver().samples[3].length, 2u);
}

// One channel on a given converted byte, the other three silent.
std::uint8_t mixOne(std::uint8_t byte, std::uint8_t volume) {
    auto rig = makeRig(ModuleBuilder({0}, 1).sample(1, 16, 64).build());
    SoundDriver& d = rig->driver();
    // Offset 2000 lies in the pattern data, which end at 1,084 + 1,024 = 2,108. Any module with
    // one pattern therefore has this byte, and writing it after makeRig() bypasses the conversion.
    d.module[2000] = byte;
    ChannelRecord& ch = d.channels[1];
    ch.position = 2000;
    ch.bytesLeft = 10;
    ch.volume = volume;
    return mixSample(d);
}

TEST(Mixer, OutputValues) {
    // A channel adds (byte - 128) x volume + 8,192 and the output is the sum of the four divided
    // by 256. At volume 0 each adds 8,192, and 32,768 / 256 = 128 whatever the byte is.
    EXPECT_EQ(mixOne(0xFF, 0), 128);
    EXPECT_EQ(mixOne(0x80, 64), 128);
    // 40,896 / 256 = 159.75, cut to 159.
    EXPECT_EQ(mixOne(0xFF, 64), 159);  // 16,320 + 3 x 8,192 = 40,896
    EXPECT_EQ(mixOne(0x00, 64), 96);   // 24,576
    // Half volume halves the distance from the midpoint: -128 x 32 + 8,192 = 4,096, and with
    // 24,576 from the silent channels 28,672 / 256 = 112.
    EXPECT_EQ(mixOne(0x00, 32), 112);
    auto rig = makeRig(ModuleBuilder({0}, 1).build());
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(mixSample(rig->driver()), 128);
}

TEST(Mixer, ASampleEndsWhenTheAdvanceExceedsTheBytesLeft) {
    // Period 291 at 12 kHz: 292 x 65,536 / 292 = exactly 1.0.
    auto rig = makeRig(ModuleBuilder({0}, 1)
                           .sample(1, 1000, 64, 100)
                           .sample(2, 0, 64)
                           .sample(3, 2, 64, 100)
                           .cell(0, 0, 0, 291, 1)
                           .cell(0, 0, 1, 291, 2)
                           .build());
    // The first tick reads row 0 and starts both notes. The step of exactly one byte per output
    // makes the number of calls equal the number of bytes consumed.
    ticks(*rig, 1);
    SoundDriver& d = rig->driver();
    ASSERT_EQ(d.channels[0].stepInteger, 1);
    ASSERT_EQ(d.channels[0].stepFraction, 0);
    const std::uint32_t start = d.samples[1].start;
    mixSample(d);
    // The advance of 1 is already more than the 0 bytes left, so the very first call ends this
    // channel.
    EXPECT_EQ(d.channels[1].volume, 0);  // length 0: ended at once
    EXPECT_EQ(d.channels[1].stepInteger, 0);
    // The call above was the first, so this loop brings the count to 1,000. An advance equal to
    // the bytes left does not end the sample: the channel stays on at full volume with 0 left.
    for (int i = 2; i <= 1000; ++i) mixSample(d);
    EXPECT_EQ(d.channels[0].volume, 64);
    EXPECT_EQ(d.channels[0].bytesLeft, 0);
    EXPECT_EQ(d.channels[0].position, start + 1000);  // the last byte sounded
    // Now the advance of 1 exceeds the 0 bytes left. The end clears both volume and step, which is
    // how the mixer marks a stopped channel.
    mixSample(d);  // the 1,001st
    EXPECT_EQ(d.channels[0].volume, 0);
    EXPECT_EQ(d.channels[0].stepInteger, 0);
    EXPECT_EQ(mixSample(d), 128);
}

// The routines' writes, seen as the devices take them.
TEST(OutputRoutines, DacAndSoundBlasterTakeEachMixedValue) {
    pc::PcConfig config;
    config.lpt1 = 0x278;
    auto rig = makeRig(ModuleBuilder({0}, 1).build(), 12, config);
    Pc& pc = *rig->pc;
    SoundDriver& d = rig->driver();
    d.module[2000] = 0xFF;
    d.channels[0] = ChannelRecord{};
    d.channels[0].position = 2000;
    d.channels[0].bytesLeft = 100;
    d.channels[0].volume = 64;
    // With one port every entry names it, as port discovery fills the table, so the choice passed
    // to selectLptPort() cannot lead to another address.
    d.lptPorts = {0x278, 0x278, 0x278, 0x278};  // one parallel port
    selectLptPort(pc, rig->demo->sound, 1);
    EXPECT_EQ(d.lptDacPort, 0x278);
    parallelDacOutput(pc, &rig->demo->sound);
    EXPECT_EQ(pc.sound.lpt[0].data, 159);
    EXPECT_EQ(pc.sound.lpt[0].control, 0xFF);  // strobed 00h then FFh

    ASSERT_EQ(detectSoundBlaster(pc, rig->demo->sound), 1);
    sbSpeakerOn(pc, rig->demo->sound);
    soundBlasterOutput(pc, &rig->demo->sound);
    // Nothing here gives the channel a step, so this second mix reads the same byte and the card
    // receives the value the parallel port got.
    EXPECT_EQ(pc.sound.blaster.dacLevel, 159);
    EXPECT_TRUE(pc.sound.blaster.speakerOn);
    EXPECT_FALSE(d.dspNotAnswering);
    sbSpeakerOff(pc, rig->demo->sound);
    EXPECT_FALSE(pc.sound.blaster.speakerOn);
}

TEST(OutputRoutines, SpeakerPulseWidthAndLevelFollowTheChange) {
    struct Pulse {
        pc::Time width;
        std::uint8_t level, after;
    };
    auto pulse = [](std::uint8_t byte) {
        auto rig = makeRig(ModuleBuilder({0}, 1).build());
        Pc& pc = *rig->pc;
        SoundDriver& d = rig->driver();
        d.module[2000] = byte;
        d.channels[0].position = 2000;
        d.channels[0].bytesLeft = 100;
        d.channels[0].volume = 64;
        // This write comes before the recorder is attached, so it is not among the events counted
        // below.
        pc::out8(pc, pc::port::systemControl, 0x03);  // as a pulse leaves it
        Recorder rec;
        pc.host.context = &rec;
        pc.host.audio = &record;
        speakerOutput(pc, &rig->demo->sound);
        speakerOutput(pc, &rig->demo->sound);  // the same value again: no write
        EXPECT_EQ(rec.events.size(), 2u);
        // Byte b at volume 64 with three silent channels mixes to (64b + 24,576) / 256 = b / 4 +
        // 96: 140 gives 131, 116 gives 125 and 152 gives 134.
        EXPECT_EQ(d.previousSpeakerValue, byte / 4 + 96);
        // The expectation above does not stop the test, so this return keeps the indexing below
        // inside the list.
        if (rec.events.size() != 2) return Pulse{};
        return Pulse{rec.events[1].at - rec.events[0].at, rec.events[0].value, rec.events[1].value};
    };
    // Output 131 and 125 against the starting 128: changes of +3 and -3.
    const Pulse up = pulse(140), down = pulse(116), bigger = pulse(152);
    EXPECT_EQ(up.level, 0b10);  // gate off, data on: the line high
    EXPECT_EQ(down.level, 0b00);
    EXPECT_EQ(up.after, 0b11);
    EXPECT_EQ(down.after, 0b11);
    // The size of the change sets the width and its sign only the level, so +3 and -3 last equally
    // long.
    EXPECT_EQ(up.width, down.width);
    // Width = 6 loop turns and the second port write; +6 is 6 turns wider.
    auto probe = makeRig(ModuleBuilder({0}, 1).build(), 0);
    const pc::Time t0 = probe->pc->now;
    // Six turns at 9 each are spent on the machine itself, which gives their length in its own
    // time units. A change of 3 takes six turns, so each unit of change costs two.
    pc::spend(*probe->pc, 6 * 9);
    const pc::Time sixTurns = probe->pc->now - t0;
    EXPECT_NEAR(static_cast<double>(up.width), static_cast<double>(sixTurns + probe->pc->portCost), 2.0);
    // Both pulses contain one port write, so the difference leaves only the extra turns: 12 for a
    // change of 6 less 6 for a change of 3.
    EXPECT_NEAR(static_cast<double>(bigger.width - up.width), static_cast<double>(sixTurns), 2.0);

    auto silent = makeRig(ModuleBuilder({0}, 1).build());
    Recorder rec;
    silent->pc->host.context = &rec;
    silent->pc->host.audio = &record;
    // Each mix gives 128, equal to the starting previous value, so there is never a change to turn
    // into a pulse.
    for (int i = 0; i < 500; ++i) speakerOutput(*silent->pc, &silent->demo->sound);
    EXPECT_TRUE(rec.events.empty());  // all silent: port 61h never written
}

TEST(DriverControl, StartAndStopProgramTheTimerAndTheVector) {
    // Rate 0 leaves the driver without initSound(), so the calls before it can be tried first.
    auto rig = makeRig(ModuleBuilder({0}, 1).build(), 0);
    Pc& pc = *rig->pc;
    DriverAndFlag& demo = *rig->demo;
    const pc::FarPtr bios = pc::dos::getVector(pc, 0x08);
    startSound(pc, demo.sound, &silentOutput);  // before initSound: nothing
    stopSound(pc, demo.sound);
    EXPECT_EQ(pc::dos::getVector(pc, 0x08), bios);
    EXPECT_EQ(pc.timer.channels[0].count, 65536u);

    initSound(pc, demo.sound, 12);
    startSound(pc, demo.sound, &speakerOutput);
    EXPECT_NE(pc::dos::getVector(pc, 0x08), bios);
    EXPECT_EQ(demo.sound.savedTimerVector, bios);
    EXPECT_EQ(pc.timer.channels[0].count, 99u);
    EXPECT_EQ(pc.timer.channels[0].mode, 2);
    // A count of 8 puts the square wave near 149 kHz, far above hearing; the pulses on this
    // carrier make the sound.
    EXPECT_EQ(pc.timer.channels[2].count, 8u);
    EXPECT_EQ(pc.timer.channels[2].mode, 3);
    EXPECT_TRUE(pc.interruptsEnabled);
    const std::uint16_t countdown = demo.sound.player.tickCountdown;
    pc::spend(pc, 20'000);  // the routine runs at the mixing rate
    EXPECT_NE(demo.sound.player.tickCountdown, countdown);

    pc::out8(pc, pc::port::systemControl, 0x03);
    stopSound(pc, demo.sound);
    EXPECT_EQ(pc::dos::getVector(pc, 0x08), bios);
    // Stopping leaves the count at 65,535, one less than the 65,536 found before the start.
    EXPECT_EQ(pc.timer.channels[0].count, 65535u);
    EXPECT_EQ(pc.timer.channels[2].count, 0x054Bu);
    EXPECT_FALSE(pc.timer.gate2);
    EXPECT_FALSE(pc.timer.speakerData);
    EXPECT_TRUE(pc.interruptsEnabled);
}

// The driver's events in a few words each.
struct TraceLog {
    std::vector<std::string> lines;
};
// Only three kinds of event get their fields added; any other is logged by its bare name.
void traceTo(void* context, const Pc&, const pc::Event& e) {
    std::string line(pc::eventName(e));
    if (const auto* init = std::get_if<pc::SoundInitEvent>(&e))
        line += " rate " + std::to_string(init->rate) + " divisor " + std::to_string(init->divisor);
    else if (const auto* start = std::get_if<pc::SoundStartEvent>(&e))
        line += " " + std::string(start->routine);
    else if (const auto* row = std::get_if<pc::RowEvent>(&e))
        line += " " + std::to_string(row->at.order) + " " + std::to_string(row->at.pattern) + " " + std::to_string(row->at.row);
    static_cast<TraceLog*>(context)->lines.push_back(line);
}

TEST(DriverControl, TraceRecordsSetUpStartAndEachNewRow) {
    auto rig = makeRig(ModuleBuilder({2, 1}, 3).build(), 0);
    Pc& pc = *rig->pc;
    TraceLog log;
    pc.host.context = &log;
    pc.host.event = &traceTo;
    pc.tracing = true;
    initSound(pc, rig->demo->sound, 8);
    startSound(pc, rig->demo->sound, &parallelDacOutput);
    ticks(*rig, 6);
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_EQ(log.lines[0], "sound_init rate 8 divisor 149");
    EXPECT_EQ(log.lines[1], "sound_start parallelDac");
    // The numbers are order, pattern and row. Order 0 names pattern 2, so a mix-up of the first
    // two would show.
    EXPECT_EQ(log.lines[2], "row 0 2 0");
    EXPECT_EQ(log.lines[3], "row 0 2 1");
    stopSound(pc, rig->demo->sound);
}

TEST(DriverControl, SoundBlasterDetectionAndBoundedWaits) {
    struct Case {
        bool present;
        std::uint16_t cardBase, driverBase;
        std::uint16_t found;
    };
    for (const Case c : {Case{true, 0x220, 0x220, 1}, Case{true, 0x240, 0x240, 1}, Case{true, 0x240, 0x220, 0},
                         Case{false, 0x220, 0x220, 0}}) {
        SCOPED_TRACE(testing::Message() << c.present << " " << std::hex << c.cardBase << " " << c.driverBase);
        pc::PcConfig config;
        config.soundBlasterPresent = c.present;
        config.soundBlasterBase = c.cardBase;
        auto rig = makeRig(ModuleBuilder({0}, 1).build(), 12, config);
        Pc& pc = *rig->pc;
        DriverAndFlag& demo = *rig->demo;
        // Setting the driver's base apart from the card's lets the third case look for a card at
        // 220h while it sits at 240h, where it must go unfound.
        demo.sound.soundBlasterBase = c.driverBase;
        pc::Time t = pc.now;
        EXPECT_EQ(detectSoundBlaster(pc, demo.sound), c.found);
        // The limits are in the machine's virtual time. A card that never answers must cost a
        // bounded wait, not hang the loop.
        EXPECT_LT(pc.now - t, pc::unitsFromMilliseconds(c.found ? 100 : 1000));
        t = pc.now;
        sbSpeakerOn(pc, demo.sound);
        EXPECT_LT(pc.now - t, pc::unitsFromMilliseconds(c.found ? 1 : 200));
        // A run on a card that does not answer keeps its music timing.
        startSound(pc, demo.sound, &soundBlasterOutput);
        pc::spend(pc, 2'000'000);
        EXPECT_EQ(demo.sound.dspNotAnswering, c.found == 0);
        EXPECT_GT(demo.sound.player.rowsLeft, 1);  // the song is under way
        EXPECT_EQ(isAtPosition(pc, demo.sound, musicPosition(0, 63)), 0);
        stopSound(pc, demo.sound);
        t = pc.now;
        sbSpeakerOff(pc, demo.sound);
        EXPECT_LT(pc.now - t, pc::unitsFromMilliseconds(c.found ? 1 : 200));
    }
}

// Content the embedded module does not have: whatever it says, the player and the mixer stay
// inside the module and the tables.
TEST(BadModules, PlayWithoutLeavingTheModuleOrTheTables) {
    struct Case {
        const char* what;
        void (*make)(ModuleBuilder&);
        void (*check)(Rig&);
    };
    const Case cases[] = {
        {"note with instrument 0", [](ModuleBuilder& m) { m.cell(0, 0, 0, 428, 0); },
         [](Rig& r) { EXPECT_EQ(r.channel(0).bytesLeft, 0); }},
        {"instrument above 31", [](ModuleBuilder& m) { m.cell(0, 0, 0, 428, 0xE5, 0xC, 0x40); },
         [](Rig& r) { EXPECT_EQ(r.channel(0).bytesLeft, 0); }},
        {"volume above 64", [](ModuleBuilder& m) { m.sample(1, 100, 200).cell(0, 0, 0, 428, 1, 0xA, 0xF0); },
         [](Rig& r) { EXPECT_EQ(r.channel(0).volume, 64); }},
        {"sample of 65,536 bytes or more",
         [](ModuleBuilder& m) { m.sample(1, 131'070, 64).cell(0, 0, 0, 200, 1); },
         [](Rig& r) { EXPECT_EQ(r.channel(0).bytesLeft + 0, 0xFFFF); }},
        {"sample ending past the module",
         [](ModuleBuilder& m) {
             m.sample(1, 100, 64).cell(0, 0, 0, 428, 1);
             // Offset 42 is the high byte of sample 1's length, after the 20-byte title and the
             // 22-byte sample name. Changing it after sample() leaves 100 stored bytes, and the
             // length must be cut to those.
             m.header[20 + 22] = 0x7F;  // says 65,024 bytes
         },
         [](Rig& r) { EXPECT_EQ(r.channel(0).bytesLeft, 100); }},
        {"jump above L", [](ModuleBuilder& m) { m.cell(0, 0, 0, 0, 0, 0xB, 0xFF); },
         [](Rig& r) {
             EXPECT_EQ(r.player().orderPointer, 3);  // taken as a jump to L: the song restarts
             EXPECT_EQ(r.player().ordersLeft, 1);
         }},
        {"pattern beyond the stored count",
         [](ModuleBuilder& m) {
             // Offset 952 is the first entry of the order list. The module stores two patterns,
             // yet the number 200 is kept as the current pattern.
             m.header[952] = 200;
             m.sample(1, 100, 64);
         },
         [](Rig& r) { EXPECT_EQ(r.pattern(), 200); }},
        {"song length 0", [](ModuleBuilder& m) { m.header[950] = 0; }, [](Rig& r) { EXPECT_EQ(r.pattern(), 0); }},
        {"song length beyond the order list", [](ModuleBuilder& m) { m.header[950] = 255; },
         [](Rig& r) { EXPECT_LE(r.player().songLength, 128); }},
        {"period above the table and slides past both ends",
         [](ModuleBuilder& m) {
             // Period 4000 is beyond the table, and sliding 20 up by 255 carries it below 0. Both
             // must end with step 0.
             m.sample(1, 1000, 64).cell(0, 0, 0, 4000, 1).cell(0, 0, 1, 20, 1, 0x1, 0xFF);
             m.cell(0, 0, 2, 1700, 1, 0x2, 0xFF);
         },
         [](Rig& r) {
             EXPECT_EQ(r.channel(0).stepInteger + r.channel(0).stepFraction, 0);
             EXPECT_EQ(r.channel(1).stepInteger + r.channel(1).stepFraction, 0);
         }},
        {"truncated module", [](ModuleBuilder&) {}, [](Rig&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModuleBuilder m({0, 1, 0}, 2);
        c.make(m);
        std::vector<std::uint8_t> bytes = m.build();
        // The builder cannot make a short file, so the cut is made on its output: 1,500 bytes end
        // inside the first pattern.
        if (std::string(c.what) == "truncated module") bytes.resize(1500);
        auto rig = makeRig(bytes, 20);
        SoundDriver& d = rig->driver();
        const std::size_t size = d.module.size();
        for (int n = 1; n <= 31; ++n) {
            EXPECT_LE(d.samples[n].start + d.samples[n].length, std::max<std::size_t>(size, 1084)) << n;
            EXPECT_LE(d.samples[n].volume, 64);
        }
        ticks(*rig, 2);
        c.check(*rig);
        // Three passes over the song with the mixer running, checking the bounds on every tick.
        for (int t = 0; t < 3 * 3 * 64 * 5; ++t) {
            for (int i = 0; i < 40; ++i) mixSample(d);
            ticks(*rig, 1);
            for (const ChannelRecord& ch : d.channels) {
                ASSERT_LE(ch.volume, 64);
                // A stopped channel has step 0 and may keep an old position, so only moving
                // channels are held to the bound. Position plus bytes left is the furthest such a
                // channel can read.
                if (ch.stepInteger != 0 || ch.stepFraction != 0) {
                    ASSERT_LE(ch.position + ch.bytesLeft, size);
                }
            }
            // Equality is allowed: the pointer rests at the song length after the last order or a
            // jump there, as in the case of the jump above L.
            ASSERT_LE(d.player.orderPointer, d.player.songLength);
        }
    }
}

}  // namespace
}  // namespace vd::sound::test
