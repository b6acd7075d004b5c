// The output routines charged in one step (when their whole run ends before the next event), the
// timer's interrupt taken without the event loop's general search, and the Sound Blaster
// routine's runs through the interrupts of a retrace wait, a wait for a position or a copy,
// against the same runs access by access: the same sound events at the same times, the host's
// calls at the same times, the same clock, accesses, carried remainder, player and lost
// interrupts, on every processor and device.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "pc/display.h"
#include "pc/memory.h"
#include "pc/pc.h"
#include "sound/fixture.h"

namespace vd::sound {
namespace {

using test::makeRig;
using test::ModuleBuilder;
using test::Rig;

struct Heard {
    std::vector<pc::AudioEvent> events;
    std::uint64_t syncs = 0, syncClockSum = 0;  // the host's calls at each retrace and millisecond
};
void hear(void* context, const pc::AudioEvent& e) { static_cast<Heard*>(context)->events.push_back(e); }
void sync(void* context, pc::Pc& pc) {
    auto* heard = static_cast<Heard*>(context);
    ++heard->syncs;
    heard->syncClockSum += pc.now;
}

struct Outcome {
    std::vector<pc::AudioEvent> events;
    std::uint64_t clockSum = 0;  // of the clock after each step of the main flow
    std::uint64_t syncs = 0, syncClockSum = 0;
    pc::Time now = 0, handlerTime = 0;
    std::uint64_t accesses = 0, remainder = 0, lost = 0;
    std::uint8_t rowsLeft = 0, orderPointer = 0, dacLevel = 0, lptData = 0;
    std::uint16_t countdown = 0;
    std::array<ChannelRecord, 4> channels{};
    bool notAnswering = false, resetHeld = false;
    std::uint64_t planesHash = 0;
    std::array<std::uint8_t, 4> latches{};
};

enum class Device { soundBlaster, absentCard, dac, speaker, silent };

// The song from its start under a main flow that does what the sections do between interrupts:
// work of many lengths, retrace waits, waits for the song's next row, display writes, copies
// within display memory through the latches, and now and then DSP commands of its own (which
// leave the DSP busy or waiting for a data byte when an interrupt comes).
Outcome play(const char* cpu, Device device, int rateKhz, bool oneStep) {
    pc::PcConfig config;
    config.cpu = pc::findCpuProfile(cpu);
    config.soundBlasterPresent = device != Device::absentCard;
    auto rig = makeRig({}, rateKhz, config);  // the embedded song
    pc::Pc& pc = *rig->pc;
    SoundDriver& driver = rig->driver();
    Heard heard;
    pc.host.context = &heard;
    pc.host.audio = &hear;
    pc.host.sync = &sync;
    pc.fastForward = oneStep;
    OutputRoutine routine = &silentOutput;
    switch (device) {
        case Device::soundBlaster:
        case Device::absentCard:
            detectSoundBlaster(pc, driver);
            sbSpeakerOn(pc, driver);
            routine = &soundBlasterOutput;
            break;
        case Device::dac:
            selectLptPort(pc, driver, 0);
            routine = &parallelDacOutput;
            break;
        case Device::speaker: routine = &speakerOutput; break;
        case Device::silent: break;
    }
    startSound(pc, driver, routine);
    Outcome o;
    bool reset = false;
    const auto dspPort = static_cast<std::uint16_t>(driver.soundBlasterBase + pc::dsp::writeBuffer);
    for (std::uint32_t step = 0; pc.now < pc::unitsFromMilliseconds(2000); ++step) {
        pc::spend(pc, 37 + step % 23 * 41);
        if (step % 50 == 0) pc::waitInputStatus1(pc, pc::inputStatus::verticalRetrace, 0);
        if (step % 7 == 0) pc::vramWrite(pc, static_cast<std::uint16_t>(step), static_cast<std::uint8_t>(step * 37));
        if (step % 211 == 0 && driver.player.row() < 63) {
            const std::uint8_t skip = 0;
            const auto next = static_cast<MusicPosition>(driver.player.currentPattern << 8 | (driver.player.row() + 1));
            waitForPosition(pc, driver, skip, next);
        }
        if (step % 13 == 0) {
            // Write mode 1 for the copy, planes 0-1 or all four enabled, then back to write mode 0.
            pc::out16(pc, pc::port::graphicsIndex, 0x0100 | pc::gc::mode);
            pc::out8(pc, pc::port::sequencerIndex, pc::seq::mapMask);
            pc::out8(pc, pc::port::sequencerData, step % 2 ? 0x03 : 0x0F);
            const auto from = static_cast<std::uint16_t>(step * 7 % 0x8000 + 1);
            pc::vramMove(pc, static_cast<std::uint16_t>(from - 1 - step % 3), from, 20 + step % 400, 4 + step % 6);
            pc::out16(pc, pc::port::graphicsIndex, 0x0000 | pc::gc::mode);
        }
        if (step % 97 == 0 && device == Device::soundBlaster) {
            // Right before an interrupt, so that the routine may find the DSP busy.
            while (pc.timer.nextIrq0 - pc.now > (1 + step % 4) * pc.portCost) pc::spend(pc, 1);
            pc::out8(pc, dspPort, step % 2 ? pc::dsp::speakerOn : pc::dsp::setTimeConstant);
            pc::spend(pc, step % 300);
            if (step % 2 == 0) pc::out8(pc, dspPort, 0xA5);  // the time constant, maybe after an interrupt
        }
        if (!reset && pc.now > pc::unitsFromMilliseconds(1500) && device == Device::soundBlaster) {
            // A DSP reset late in the run: held for a moment, then busy for its answer's 100 us,
            // about as long as the routine waits before it stops talking to the card.
            reset = true;
            pc::out8(pc, static_cast<std::uint16_t>(driver.soundBlasterBase + pc::dsp::reset), 1);
            pc::spend(pc, 600);
            pc::out8(pc, static_cast<std::uint16_t>(driver.soundBlasterBase + pc::dsp::reset), 0);
        }
        o.clockSum += pc.now;
    }
    o.events = heard.events;
    o.syncs = heard.syncs;
    o.syncClockSum = heard.syncClockSum;
    o.now = pc.now;
    o.handlerTime = pc.handlerTime;
    o.accesses = pc.accesses;
    o.remainder = pc.cycleRemainder;
    o.lost = pc.pic.lostIrq0;
    o.rowsLeft = driver.player.rowsLeft;
    o.orderPointer = driver.player.orderPointer;
    o.countdown = driver.player.tickCountdown;
    settleMix(driver);
    o.channels = driver.channels;
    o.dacLevel = pc.sound.blaster.dacLevel;
    o.lptData = pc.sound.lpt[0].data;
    o.notAnswering = driver.dspNotAnswering;
    o.resetHeld = pc.sound.blaster.resetHeld;
    for (const auto& plane : pc::egaPlanes(pc.ega))
        for (const std::uint8_t b : plane) o.planesHash = o.planesHash * 1'000'003 + b;
    o.latches = pc.ega.latches;
    return o;
}

// What the mix reads and moves of a channel, and its period.
testing::AssertionResult sameChannel(const ChannelRecord& x, const ChannelRecord& y) {
    if (x.position == y.position && x.positionFraction == y.positionFraction && x.bytesLeft == y.bytesLeft &&
        x.stepInteger == y.stepInteger && x.stepFraction == y.stepFraction && x.volume == y.volume && x.period == y.period)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "position " << x.position << "." << x.positionFraction << " / " << y.position << "."
                                       << y.positionFraction << ", bytes left " << x.bytesLeft << " / " << y.bytesLeft
                                       << ", step " << x.stepInteger << "." << x.stepFraction << " / " << y.stepInteger << "."
                                       << y.stepFraction << ", volume " << int{x.volume} << " / " << int{y.volume}
                                       << ", period " << x.period << " / " << y.period;
}

// Every sound event and the machine and player state at the end.
void expectSameRun(const Outcome& a, const Outcome& b) {
    ASSERT_EQ(a.events.size(), b.events.size());
    for (std::size_t i = 0; i < a.events.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(a.events[i].at, b.events[i].at);
        ASSERT_EQ(a.events[i].source, b.events[i].source);
        ASSERT_EQ(a.events[i].value, b.events[i].value);
        ASSERT_EQ(a.events[i].carrierCount, b.events[i].carrierCount);
        ASSERT_EQ(a.events[i].carrierPhase, b.events[i].carrierPhase);
    }
    EXPECT_EQ(a.clockSum, b.clockSum);
    EXPECT_EQ(a.syncs, b.syncs);
    EXPECT_EQ(a.syncClockSum, b.syncClockSum);
    EXPECT_EQ(a.now, b.now);
    EXPECT_EQ(a.handlerTime, b.handlerTime);
    EXPECT_EQ(a.accesses, b.accesses);
    EXPECT_EQ(a.remainder, b.remainder);
    EXPECT_EQ(a.lost, b.lost);
    EXPECT_EQ(a.rowsLeft, b.rowsLeft);
    EXPECT_EQ(a.orderPointer, b.orderPointer);
    EXPECT_EQ(a.countdown, b.countdown);
    for (std::size_t c = 0; c < 4; ++c) EXPECT_TRUE(sameChannel(a.channels[c], b.channels[c])) << "channel " << c;
    EXPECT_EQ(a.dacLevel, b.dacLevel);
    EXPECT_EQ(a.lptData, b.lptData);
    EXPECT_EQ(a.notAnswering, b.notAnswering);
    EXPECT_EQ(a.resetHeld, b.resetHeld);
    EXPECT_EQ(a.planesHash, b.planesHash);
    EXPECT_EQ(a.latches, b.latches);
}

TEST(OutputRoutines, ARoutineChargedInOneStepIsTheSameRunAsAccessByAccess) {
    struct Case {
        Device device;
        const char* name;
        bool audible;
    };
    const Case devices[] = {{Device::soundBlaster, "sound blaster", true},
                            {Device::absentCard, "no card answering", false},
                            {Device::dac, "dac", true},
                            {Device::speaker, "speaker", true},
                            {Device::silent, "silent", false}};
    for (const char* cpu : {"at10", "386sx", "486"}) {
        for (const Case& c : devices) {
            for (const int rate : {20, 12}) {
                SCOPED_TRACE(testing::Message() << cpu << ", " << c.name << ", " << rate << " kHz");
                const Outcome a = play(cpu, c.device, rate, false), b = play(cpu, c.device, rate, true);
                if (c.audible) {
                    EXPECT_GT(a.events.size(), 1000u);
                }
                expectSameRun(a, b);
                if (c.device == Device::absentCard) {
                    EXPECT_TRUE(b.notAnswering);
                }
            }
        }
    }
}

// The values the routines mix ahead, against the mix one value at a time, on a song made to end
// samples all over a block: samples of 2 to 1,200 bytes at many steps, steps of exactly 1 and 2
// that end a sample right at a block's end, volumes from 0 to 64 and slides between them, a
// period beyond the step table (a channel at rest), and the module's last sample played up to
// its end (with a byte of another level left just past the end in the vector's storage). Now
// and then the records are brought back in the middle of a block, as a caller outside the
// routines sees them: the same records as the run one value at a time.
TEST(OutputRoutines, ValuesMixedAheadAreTheValuesMixedOneByOne) {
    ModuleBuilder m({0, 1, 0}, 2);
    const std::uint32_t lengths[] = {2, 50, 334, 1200, 256};
    const int volumes[] = {64, 1, 33, 64, 50};
    for (int n = 1; n <= 5; ++n) {
        std::vector<std::uint8_t> bytes(lengths[n - 1]);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + n * 11);
        m.sampleBytes(n, bytes, volumes[n - 1]);
    }
    for (int pattern = 0; pattern < 2; ++pattern) {
        for (int row = 0; row < 64; ++row) {
            for (int c = 0; c < 4; ++c) {
                const int k = pattern * 64 + row + 3 * c;
                const int instrument = 1 + k % 5;
                int period = 113 + (row * 53 + c * 97) % 900;
                if (k % 11 == 0) period = 291;       // a step of exactly 1 at 12 kHz
                if (k % 13 == 0) period = 145;       // exactly 2
                if (k % 17 == 0) period = 3000;      // beyond the table: at rest
                if (k % 4 == 3) period = 0;          // the instrument alone: its volume back
                const int effect = k % 3 == 0 ? 0xA : k % 7 == 0 ? 0xC : 0;
                const int parameter = k % 2 ? 0x0B : k % 7 == 0 ? k % 65 : 0x30;
                m.cell(pattern, row, c, period, k % 9 == 8 ? 0 : instrument, effect, parameter);
            }
        }
    }
    for (const int rate : {12, 20}) {
        SCOPED_TRACE(testing::Message() << rate << " kHz");
        struct Run {
            std::vector<std::uint8_t> values;
            std::vector<ChannelRecord> records;
        };
        auto run = [&](bool ahead) {
            pc::PcConfig config;
            config.cpu = pc::findCpuProfile("486");
            auto rig = makeRig(m.build(), rate, config);
            pc::Pc& pc = *rig->pc;
            SoundDriver& driver = rig->driver();
            driver.module.reserve(driver.module.size() + 1);
            driver.module.push_back(0x11);
            driver.module.pop_back();
            pc.fastForward = ahead;
            selectLptPort(pc, driver, 0);
            Run r;
            for (int i = 0; i < 600'000; ++i) {
                parallelDacOutput(pc, &driver);
                r.values.push_back(pc.sound.lpt[0].data);
                if (i % 1009 == 500) {
                    settleMix(driver);
                    r.records.insert(r.records.end(), driver.channels.begin(), driver.channels.end());
                }
            }
            return r;
        };
        const Run a = run(false), b = run(true);
        ASSERT_EQ(a.values.size(), b.values.size());
        for (std::size_t i = 0; i < a.values.size(); ++i) ASSERT_EQ(a.values[i], b.values[i]) << i;
        ASSERT_EQ(a.records.size(), b.records.size());
        for (std::size_t i = 0; i < a.records.size(); ++i) ASSERT_TRUE(sameChannel(a.records[i], b.records[i])) << "record " << i;
    }
}

}  // namespace
}  // namespace vd::sound
