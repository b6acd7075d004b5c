// The mixer and the four output routines. Each routine is the timer interrupt handler (vector
// 08h) while the music plays: it mixes one output value, sends it to its device, counts down to
// the next player tick, and ends with the end-of-interrupt command to the interrupt controller.
//
// Time each interrupt costs on a 10 MHz 286, besides the PC's interrupt entry and return (90
// clocks, 9 us): the mix and countdown, 4 x 64 + 20 + 10 = 286 cycles (28.6 us); a tick adds 120
// to 580 cycles once every 4 x R x speed interrupts. Port accesses come on top (about 1.1 us each
// on the ISA bus): the DAC routine makes 4, the Sound Blaster routine 5, the speaker routine 1 or
// 4, plus its pulse of 2 x |change| loop turns of 0.9 us each. At 20 kHz (49 us between
// interrupts) such a machine has almost no time left for the sections; at 12 kHz (83 us) a
// little less than half.
#include <algorithm>
#include <array>

#include "pc/pc.h"
#include "pc/timer.h"
#include "sound/costs.h"
#include "sound/sound.h"

namespace vd::sound {
namespace {

namespace dsp {
constexpr std::uint16_t writeBuffer = 0x0C;
constexpr std::uint8_t busy = 0x80, directOutput = 0x10;
}  // namespace dsp

// How many status reads the output routine waits for the DSP's write buffer. Our DSP takes a
// byte and is free again 3 us later; the routine's first status read comes about 10 us after the
// previous interrupt's last byte, and the mix (tens of microseconds) lies between the command and
// its data byte, so each of the two bytes waits for exactly one read: two status reads and two
// writes a sample, on every processor. A DSP that took longer than the mix to take the command
// byte would add reads only on the fastest processors, whose mix is shortest. The interrupt that meets the bound
// takes 70 us on a 486 to 190 us on a 10 MHz AT, up to four intervals at 20 kHz (one held
// interrupt is taken late, the others are lost), once a run. At the bound no DSP answers at the
// base port (the user went on past the menu's warning): the routine stops talking to the card for the
// rest of the run and only mixes and counts ticks, so the music's timing and the sections go on.
constexpr int outputWaitLimit = 64;

constexpr std::uint8_t timerGate = 0x01, speakerData = 0x02;

SoundDriver& driverOf(void* driver) { return *static_cast<SoundDriver*>(driver); }

// The common end of the routines: the countdown to the next tick, then end of interrupt.
void tickCountdown(pc::Pc& pc, SoundDriver& driver) {
    if (--driver.player.tickCountdown == 0) playerTick(pc, driver);
    pc::out8(pc, pc::port::picCommand, pc::picEndOfInterrupt);
}

bool waitDspWriteBuffer(pc::Pc& pc, SoundDriver& driver) {
    const auto status = static_cast<std::uint16_t>(driver.soundBlasterBase + dsp::writeBuffer);
    for (int i = 0; i < outputWaitLimit; ++i) {
        if ((pc::in8(pc, status) & dsp::busy) == 0) return true;
        pc::spend(pc, cost::pollTest);
    }
    driver.dspNotAnswering = true;
    return false;
}

}  // namespace

void buildMixTable(SoundDriver& driver) {
    for (std::uint32_t v = 0; v <= 64; ++v)
        for (std::uint32_t s = 0; s < 256; ++s)
            driver.mixTable[v * 256 + s] = static_cast<std::uint16_t>(v * s + (64 - v) * 128);
}

namespace {
// One channel's step of the mix: its advance, its end once the advance would run past the bytes
// left, and the level it adds to the sum.
inline std::uint16_t mixChannel(ChannelRecord& ch, const std::uint8_t* module, std::size_t size,
                                const std::uint16_t* mixTable) {
    const std::uint32_t fraction = std::uint32_t{ch.positionFraction} + ch.stepFraction;
    ch.positionFraction = static_cast<std::uint16_t>(fraction);
    const std::uint32_t advance = ch.stepInteger + (fraction >> 16);
    if (advance > ch.bytesLeft) {
        ch.volume = 0;
        ch.stepFraction = 0;
        ch.stepInteger = 0;
    } else {
        ch.bytesLeft = static_cast<std::uint16_t>(ch.bytesLeft - advance);
    }
    ch.position += advance;
    // The byte after the module's end (where the last sample's final advance lands) reads as
    // the zero level.
    const std::uint8_t byte = ch.position < size ? module[ch.position] : 0x80;
    return mixTable[ch.volume * 256u + byte];
}

inline std::uint8_t mix(SoundDriver& driver) {
    const std::uint8_t* const module = driver.module.data();
    const std::size_t size = driver.module.size();
    std::uint16_t sum = 0;
    for (ChannelRecord& ch : driver.channels)
        sum = static_cast<std::uint16_t>(sum + mixChannel(ch, module, size, driver.mixTable.data()));
    return static_cast<std::uint8_t>(sum >> 8);
}

// A channel that moves through its sample for a whole block without ending or reaching the
// module's end: its position as whole and fractional part in one sum, its step, its levels.
struct Moving {
    std::uint64_t at, step;
    const std::uint16_t* levels;
};

// The block's values from `K` moving channels, a level that stays the same (the other channels
// at rest or silent) and, with `stepped`, the sums of the channels taken step by step.
template <int K, bool stepped>
void sumBlock(std::uint8_t* values, std::uint16_t n, std::uint16_t still, std::array<Moving, 4> moving,
              const std::uint16_t* sums, const std::uint8_t* module) {
    for (std::uint16_t i = 0; i < n; ++i) {
        std::uint16_t sum = still;
        if constexpr (stepped) sum = static_cast<std::uint16_t>(sum + sums[i]);
        for (int k = 0; k < K; ++k) {
            moving[k].at += moving[k].step;
            sum = static_cast<std::uint16_t>(sum + moving[k].levels[module[moving[k].at >> 16]]);
        }
        values[i] = static_cast<std::uint8_t>(sum >> 8);
    }
}

// The next `n` output values at once. The channels are independent of one another until the
// player's next tick, and the sum wraps the same in any order. A channel that neither ends nor
// reaches the module's end within the block has its positions in one running sum of whole and
// fractional part, as its steps would leave them, and a silent one or one at rest adds the same
// level throughout; any other channel takes its steps one by one.
void mixAhead(SoundDriver& driver, std::uint16_t n) {
    MixedAhead& ahead = driver.ahead;
    ahead.from = driver.channels;
    ahead.next = 0;
    ahead.count = n;
    const std::uint8_t* const module = driver.module.data();
    const std::size_t size = driver.module.size();
    std::array<Moving, 4> moving{};
    int movingCount = 0;
    std::uint16_t still = 0;
    std::array<std::uint16_t, MixedAhead::capacity> sums;
    bool stepped = false;
    for (ChannelRecord& ch : driver.channels) {
        const std::uint16_t* const levels = &driver.mixTable[ch.volume * 256u];
        const std::uint64_t fraction = ch.positionFraction + std::uint64_t{n} * ch.stepFraction;
        const std::uint64_t advance = std::uint64_t{n} * ch.stepInteger + (fraction >> 16);
        if (advance <= ch.bytesLeft && ch.position + advance < size) {
            if (ch.volume == 0 || (ch.stepInteger | ch.stepFraction) == 0) {
                still = static_cast<std::uint16_t>(still + levels[module[ch.position]]);
            } else {
                moving[movingCount++] = {std::uint64_t{ch.position} << 16 | ch.positionFraction,
                                         std::uint64_t{ch.stepInteger} << 16 | ch.stepFraction, levels};
            }
            ch.positionFraction = static_cast<std::uint16_t>(fraction);
            ch.position += static_cast<std::uint32_t>(advance);
            ch.bytesLeft = static_cast<std::uint16_t>(ch.bytesLeft - advance);
        } else {
            if (!stepped) std::fill_n(sums.begin(), n, std::uint16_t{0});
            stepped = true;
            for (std::uint16_t i = 0; i < n; ++i)
                sums[i] = static_cast<std::uint16_t>(sums[i] + mixChannel(ch, module, size, driver.mixTable.data()));
        }
    }
    std::uint8_t* const values = ahead.values.data();
    const std::uint16_t* const s = sums.data();
    if (stepped) {
        switch (movingCount) {
            case 0: sumBlock<0, true>(values, n, still, moving, s, module); break;
            case 1: sumBlock<1, true>(values, n, still, moving, s, module); break;
            case 2: sumBlock<2, true>(values, n, still, moving, s, module); break;
            default: sumBlock<3, true>(values, n, still, moving, s, module); break;
        }
    } else {
        switch (movingCount) {
            case 0: sumBlock<0, false>(values, n, still, moving, s, module); break;
            case 1: sumBlock<1, false>(values, n, still, moving, s, module); break;
            case 2: sumBlock<2, false>(values, n, still, moving, s, module); break;
            case 3: sumBlock<3, false>(values, n, still, moving, s, module); break;
            default: sumBlock<4, false>(values, n, still, moving, s, module); break;
        }
    }
}

// The value a routine sends: the next one mixed ahead, or with none waiting a new block up to
// the next player tick (whose work changes the channels), at most a block's capacity. Off with
// the PC's fast-forward, to check the blocks against the mix one value at a time.
inline std::uint8_t nextValue(const pc::Pc& pc, SoundDriver& driver) {
    MixedAhead& ahead = driver.ahead;
    if (ahead.next != ahead.count) return ahead.values[ahead.next++];
    const std::uint16_t toTick = driver.player.tickCountdown;  // this interrupt's value included
    if (!pc.fastForward || toTick == 1) return mix(driver);
    mixAhead(driver, toTick == 0 || toTick > MixedAhead::capacity ? MixedAhead::capacity : toTick);
    return ahead.values[ahead.next++];
}
}  // namespace

void settleMix(SoundDriver& driver) {
    MixedAhead& ahead = driver.ahead;
    if (ahead.next == ahead.count) return;
    const std::uint16_t sent = ahead.next;
    driver.channels = ahead.from;
    ahead.next = ahead.count = 0;
    for (std::uint16_t i = 0; i < sent; ++i) mix(driver);
}

std::uint8_t mixSample(SoundDriver& driver) {
    settleMix(driver);
    return mix(driver);
}

namespace {

constexpr std::uint64_t mixCycles = 4 * cost::mixChannel + cost::mixFixed + cost::tickCountdown;

// A routine whose run is known in advance is charged in one step: each access's time worked out
// from the costs, its effect on the device applied at that time, the clock moved once to the
// end of interrupt. That is exactly the access-by-access run when no event falls due before the
// end (an event inside would be taken at the access that reaches it) and no player tick falls in
// this interrupt (its work depends on the song). The routines check both, and whatever else
// their own devices need, and otherwise take their access-by-access path. Off with the PC's
// fast-forward, to check the two against each other.
bool oneStepPossible(const pc::Pc& pc, const SoundDriver& driver) {
    return pc.fastForward && driver.player.tickCountdown != 1;
}

// The end of a routine run in one step: the countdown, the end of interrupt at `end`, and the
// clock there with the routine's accesses counted.
void finishOneStep(pc::Pc& pc, SoundDriver& driver, pc::Time end, std::uint64_t accesses) {
    --driver.player.tickCountdown;
    pc::picCommandWrite(pc.pic, pc::picEndOfInterrupt);
    pc.now = end;
    pc.accesses += accesses;
}

// The mix and countdown alone (the card stopped answering, or no device): `cycles` of work and
// the end of interrupt.
bool workOnlyInOneStep(pc::Pc& pc, SoundDriver& driver, std::uint64_t cycles) {
    if (!oneStepPossible(pc, driver)) return false;
    const std::uint64_t remainder = pc.cycleRemainder;
    const pc::Time end = pc.now + pc::workUnits(pc, cycles) + pc.portCost;
    if (end >= pc.nextEvent) {
        pc.cycleRemainder = remainder;
        return false;
    }
    finishOneStep(pc, driver, end, 1);
    return true;
}

// The Sound Blaster routine's accesses in one step from `start`: status read, command, the mix
// of `mixUnits`, status read, data byte, end of interrupt.
struct BlasterTimes {
    pc::Time firstRead, command, secondRead, data, end;
};
inline BlasterTimes blasterTimes(const pc::Pc& pc, pc::Time start, pc::Time mixUnits) {
    const pc::Time c = pc.portCost;
    BlasterTimes t;
    t.firstRead = start + c;
    t.command = t.firstRead + c;
    t.secondRead = t.command + mixUnits + c;
    t.data = t.secondRead + c;
    t.end = t.data + c;
    return t;
}
// Whether our DSP takes both bytes at the first status read: not busy then, nor when the second
// comes.
inline bool blasterTakesBoth(const pc::SoundBlasterDsp& sb, const BlasterTimes& t) {
    return t.firstRead >= sb.busyUntil && t.secondRead >= t.command + pc::dspBusyTime;
}
// The routine's bytes at those times. The command byte leaves nothing behind once its data byte
// is taken: the level, and the buffer busy from the data byte on.
[[gnu::always_inline]] inline void blasterBytes(pc::Pc& pc, SoundDriver& driver, const BlasterTimes& t) {
    pc::SoundBlasterDsp& sb = pc.sound.blaster;
    sb.dacLevel = nextValue(pc, driver);
    sb.busyUntil = t.data + pc::dspBusyTime;
    pc.now = t.data;  // a host that looks at the clock from its sound hook sees the byte's time
    pc::reportBlaster(sb, t.data, pc.host.audio, pc.host.context);
}
// The DSP at the routine's port is ours, not held in reset, with no command waiting for its
// data byte.
inline bool blasterReady(const pc::Pc& pc, const SoundDriver& driver) {
    const pc::SoundBlasterDsp& sb = pc.sound.blaster;
    return static_cast<std::uint16_t>(driver.soundBlasterBase + dsp::writeBuffer) == pc.sound.dspWriteBufferPort &&
           !sb.resetHeld && sb.command == 0;
}

// The Sound Blaster routine in one step, when the DSP is ready and takes both bytes at the first
// status read.
bool soundBlasterInOneStep(pc::Pc& pc, SoundDriver& driver) {
    if (!oneStepPossible(pc, driver) || !blasterReady(pc, driver)) return false;
    const std::uint64_t remainder = pc.cycleRemainder;
    const BlasterTimes t = blasterTimes(pc, pc.now, pc::workUnits(pc, mixCycles));
    if (!blasterTakesBoth(pc.sound.blaster, t) || t.end >= pc.nextEvent) {
        pc.cycleRemainder = remainder;
        return false;
    }
    blasterBytes(pc, driver, t);
    finishOneStep(pc, driver, t.end, 5);
    return true;
}

// The parallel port whose data and control lines the DAC routine writes, when both of its ports
// are one port's: the other cases take the access-by-access path.
pc::ParallelPort* dacPortOf(pc::Pc& pc, std::uint16_t data, pc::AudioSource& source) {
    const auto control = static_cast<std::uint16_t>(data + 2);
    if (control >= pc.writeOwner.size()) return nullptr;
    const pc::PortOwner owner = pc.writeOwner[data], controlOwner = pc.writeOwner[control];
    if (owner == pc::PortOwner::lpt1Data && controlOwner == pc::PortOwner::lpt1Control) {
        source = pc::AudioSource::lptDac1;
        return &pc.sound.lpt[0];
    }
    if (owner == pc::PortOwner::lpt2Data && controlOwner == pc::PortOwner::lpt2Control) {
        source = pc::AudioSource::lptDac2;
        return &pc.sound.lpt[1];
    }
    return nullptr;
}

// The DAC routine in one step, after its mix: the level, the two strobes, end of interrupt.
bool parallelDacInOneStep(pc::Pc& pc, SoundDriver& driver, std::uint8_t v) {
    if (!oneStepPossible(pc, driver)) return false;
    pc::AudioSource source{};
    pc::ParallelPort* const lpt = dacPortOf(pc, driver.lptDacPort, source);
    if (!lpt) return false;
    const std::uint64_t remainder = pc.cycleRemainder;
    const pc::Time data = pc.now + pc::workUnits(pc, mixCycles) + pc.portCost;
    const pc::Time end = data + 3 * pc.portCost;
    if (end >= pc.nextEvent) {
        pc.cycleRemainder = remainder;
        return false;
    }
    pc.now = data;  // as for the Sound Blaster's byte
    pc::lptDataWrite(*lpt, source, v, data, pc.host.audio, pc.host.context);
    pc::lptControlWrite(*lpt, 0xFF);  // the strobe's low level changes nothing on its own
    finishOneStep(pc, driver, end, 4);
    return true;
}

// The speaker routine in one step, after its mix: for a new value the read of port 61h, the
// pulse's start, its loop and its end, each at its own time; then the end of interrupt.
bool speakerInOneStep(pc::Pc& pc, SoundDriver& driver, std::uint8_t v, std::uint8_t previous) {
    if (!oneStepPossible(pc, driver)) return false;
    if (v == previous) return workOnlyInOneStep(pc, driver, mixCycles);
    const pc::Time c = pc.portCost;
    const std::uint64_t remainder = pc.cycleRemainder;
    const pc::Time read = pc.now + pc::workUnits(pc, mixCycles) + c;
    const pc::Time start = read + c;
    const int change = v > previous ? v - previous : previous - v;
    const pc::Time stop = start + pc::workUnits(pc, 2u * static_cast<std::uint64_t>(change) * cost::loopTurn) + c;
    const pc::Time end = stop + c;
    if (end >= pc.nextEvent) {
        pc.cycleRemainder = remainder;
        return false;
    }
    // Port 61h reads and writes depend on the time (the refresh bit, timer 2's phase): the clock
    // stands at each access while it is made; nothing falls due on the way.
    pc.now = read;
    std::uint8_t control = pc::systemControlRead(pc) & static_cast<std::uint8_t>(~(timerGate | speakerData));
    if (v > previous) control |= speakerData;
    pc.now = start;
    pc::systemControlWrite(pc, control);
    pc.now = stop;
    pc::systemControlWrite(pc, static_cast<std::uint8_t>(control | timerGate | speakerData));
    finishOneStep(pc, driver, end, 4);
    return true;
}

}  // namespace

void parallelDacOutput(pc::Pc& pc, void* context) {
    SoundDriver& driver = driverOf(context);
    const std::uint8_t v = nextValue(pc, driver);
    if (parallelDacInOneStep(pc, driver, v)) return;
    pc::spend(pc, mixCycles);
    pc::out8(pc, driver.lptDacPort, v);
    const auto control = static_cast<std::uint16_t>(driver.lptDacPort + 2);
    pc::out8(pc, control, 0x00);  // strobe the control lines: some DACs latch on them
    pc::out8(pc, control, 0xFF);
    tickCountdown(pc, driver);
}

namespace {

// The Sound Blaster routine access by access: each status read, byte and the mix charged as it
// comes, events taken at the access that reaches them.
[[gnu::noinline]] void soundBlasterAccessByAccess(pc::Pc& pc, SoundDriver& driver) {
    if (driver.dspNotAnswering) {
        nextValue(pc, driver);  // the channels move on all the same
        if (workOnlyInOneStep(pc, driver, mixCycles)) return;
        pc::spend(pc, mixCycles);
        tickCountdown(pc, driver);
        return;
    }
    const auto port = static_cast<std::uint16_t>(driver.soundBlasterBase + dsp::writeBuffer);
    const bool talking = waitDspWriteBuffer(pc, driver);
    if (talking) pc::out8(pc, port, dsp::directOutput);
    const std::uint8_t v = nextValue(pc, driver);
    pc::spend(pc, mixCycles);
    if (talking && waitDspWriteBuffer(pc, driver)) pc::out8(pc, port, v);
    tickCountdown(pc, driver);
}

}  // namespace

void soundBlasterOutput(pc::Pc& pc, void* context) {
    SoundDriver& driver = driverOf(context);
    if (!driver.dspNotAnswering && soundBlasterInOneStep(pc, driver)) return;
    soundBlasterAccessByAccess(pc, driver);
}

namespace {
// The routine in one step inside a flow's run (runFlowInterrupts): its times from the handler's
// start, and its bytes, the countdown and the end of interrupt once the run takes it.
struct BlasterStep {
    static constexpr std::uint64_t accesses = 5;
    pc::Pc& pc;
    SoundDriver& driver;
    BlasterTimes t{};
    bool plan(pc::Time start, std::uint64_t& r, pc::Time& end) {
        t = blasterTimes(pc, start, pc::carriedUnits(pc, driver.mixConversion, r));
        end = t.end;
        return driver.player.tickCountdown != 1 && blasterTakesBoth(pc.sound.blaster, t);
    }
    void commit() {
        blasterBytes(pc, driver, t);
        --driver.player.tickCountdown;
        pc::picCommandWrite(pc.pic, pc::picEndOfInterrupt);
    }
};
}  // namespace

void soundBlasterThrough(pc::Pc& pc, void* context, pc::Flow& flow) {
    SoundDriver& driver = driverOf(context);
    // What none of the run's interrupts changes: the DSP, and the mix's conversion.
    if (driver.dspNotAnswering || !pc.fastForward || !driver.mixConverted || !blasterReady(pc, driver)) return;
    BlasterStep step{pc, driver};
    pc::runFlowInterrupts(pc, flow, step);
}

void convertMix(const pc::Pc& pc, SoundDriver& driver) {
    driver.mixConverted = pc::conversionOf(pc, mixCycles, driver.mixConversion);
}

// Each change of the output value becomes one pulse on the speaker line: its width follows the
// size of the change, its level the sign. Between pulses the line carries timer 2's 149 kHz
// square wave, which the speaker cannot follow and so averages to half the line's swing.
void speakerOutput(pc::Pc& pc, void* context) {
    SoundDriver& driver = driverOf(context);
    const std::uint8_t v = nextValue(pc, driver);
    const std::uint8_t previous = driver.previousSpeakerValue;
    driver.previousSpeakerValue = v;
    if (speakerInOneStep(pc, driver, v, previous)) return;
    pc::spend(pc, mixCycles);
    if (v != previous) {
        // With the gate off the timer's output stays high and the line follows the data bit.
        std::uint8_t control = pc::in8(pc, pc::port::systemControl) & static_cast<std::uint8_t>(~(timerGate | speakerData));
        if (v > previous) control |= speakerData;
        pc::out8(pc, pc::port::systemControl, control);
        const int change = v > previous ? v - previous : previous - v;
        pc::spend(pc, 2u * static_cast<std::uint64_t>(change) * cost::loopTurn);
        pc::out8(pc, pc::port::systemControl, static_cast<std::uint8_t>(control | timerGate | speakerData));
    }
    tickCountdown(pc, driver);
}

void silentOutput(pc::Pc& pc, void* context) {
    SoundDriver& driver = driverOf(context);
    if (workOnlyInOneStep(pc, driver, cost::tickCountdown)) return;
    pc::spend(pc, cost::tickCountdown);
    tickCountdown(pc, driver);
}

}  // namespace vd::sound
