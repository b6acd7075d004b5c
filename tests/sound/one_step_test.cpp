// The output routines charged in one step (when their whole run ends before the next event), and
// the timer's interrupt taken without the event loop's general search, against the same runs
// access by access: the same sound events at the same times, the host's calls at the same times,
// the same clock, accesses, carried remainder, player and lost interrupts, on every processor and
// device.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pc/display.h"
#include "sound/fixture.h"

namespace vd::sound {
namespace {

using test::makeRig;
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
    std::uint32_t position = 0;
    bool notAnswering = false, resetHeld = false;
};

enum class Device { soundBlaster, absentCard, dac, speaker, silent };

// The song from its start under a main flow that does what the sections do between interrupts:
// work of many lengths, retrace waits, display writes, and now and then DSP commands of its own
// (which leave the DSP busy or waiting for a data byte when an interrupt comes).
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
        if (step % 7 == 0) pc::vramWrite(pc, static_cast<std::uint16_t>(step), 0x55);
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
    o.position = driver.channels[0].position;
    o.dacLevel = pc.sound.blaster.dacLevel;
    o.lptData = pc.sound.lpt[0].data;
    o.notAnswering = driver.dspNotAnswering;
    o.resetHeld = pc.sound.blaster.resetHeld;
    return o;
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
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.dacLevel, b.dacLevel);
    EXPECT_EQ(a.lptData, b.lptData);
    EXPECT_EQ(a.notAnswering, b.notAnswering);
    EXPECT_EQ(a.resetHeld, b.resetHeld);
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

}  // namespace
}  // namespace vd::sound
