// Driver set-up and control: the module and the tables for the chosen rate, the Sound Blaster,
// the parallel port, and taking over and giving back the system timer.
#include <algorithm>

#include "pc/bios.h"
#include "pc/pc.h"
#include "pc/timer.h"
#include "sound/costs.h"
#include "sound/sound.h"

#ifdef VD_HAVE_MODULE_IMAGE
#include "data/module.h"
#endif

namespace vd::sound {
namespace {

namespace dsp {
constexpr std::uint16_t reset = 0x06, readData = 0x0A, writeBuffer = 0x0C, readStatus = 0x0E;
constexpr std::uint8_t busy = 0x80, byteWaiting = 0x80, resetAnswer = 0xAA, speakerOn = 0xD1, speakerOff = 0xD3;
}  // namespace dsp

namespace pit {
// Control words: channel in bits 7-6, low byte then high byte (bits 5-4 = 11), mode in bits 3-1,
// binary counting.
constexpr std::uint8_t channel0RateGenerator = 0x34;  // channel 0, mode 2
constexpr std::uint8_t channel2SquareWave = 0xB6;     // channel 2, mode 3
constexpr std::uint16_t speakerCarrierCount = 8;      // 1,193,182 / 8 = 149,148 Hz
constexpr std::uint16_t biosTickCount = 0xFFFF;       // about 18.2068 interrupts a second
constexpr std::uint16_t beepCount = 0x054B;
}  // namespace pit

constexpr std::uint8_t timerVector = 0x08;
constexpr std::uint32_t pitInputDivisor = 1'193'180;  // the driver's rounded timer input clock
constexpr std::uint32_t stepTableNumerator = 3'504;

// A detection tries the DSP reset this many times while no byte is signalled, then reports no
// card. Each try costs two 65,535-turn waits (0.12 s on a 10 MHz AT) and up to 65,535 status
// reads (0.16 s): 3 tries stay under a second. An empty slot on the bus reads FFh, which shows
// a byte waiting; its data byte is then not AAh, so no card is reported after one try.
constexpr int detectResetTries = 3;
// Status reads that sbSpeakerOn/sbSpeakerOff wait for the write buffer before they give up and
// leave the command unsent (no DSP answers): 0.07 s on a 486 to 0.16 s on a 10 MHz AT, twice a
// run at most.
constexpr std::uint32_t setupWaitLimit = 65'535;
constexpr std::uint32_t resetLoopTurns = 65'535;

void busyWait(pc::Pc& pc, std::uint32_t turns) { pc::spend(pc, std::uint64_t{turns} * cost::loopTurn); }

void dspCommand(pc::Pc& pc, const SoundDriver& driver, std::uint8_t command) {
    const auto port = static_cast<std::uint16_t>(driver.soundBlasterBase + dsp::writeBuffer);
    for (std::uint32_t i = 0; i < setupWaitLimit; ++i) {
        if ((pc::in8(pc, port) & dsp::busy) == 0) {
            pc::out8(pc, port, command);
            return;
        }
        pc::spend(pc, cost::pollTest);
    }
}

void writeTimer(pc::Pc& pc, std::uint16_t dataPort, std::uint8_t control, std::uint16_t count) {
    pc::out8(pc, pc::port::timerControl, control);
    pc::out8(pc, dataPort, static_cast<std::uint8_t>(count));
    pc::out8(pc, dataPort, static_cast<std::uint8_t>(count >> 8));
}

const char* routineName(OutputRoutine routine) {
    if (routine == &soundBlasterOutput) return "soundBlaster";
    if (routine == &parallelDacOutput) return "parallelDac";
    if (routine == &speakerOutput) return "speaker";
    if (routine == &silentOutput) return "silent";
    return "other";
}

}  // namespace

// Signed samples (-128..127) become unsigned ones (0..255, 128 the zero level), in place, from
// the first byte of sample 1 over the sum of the 31 lengths. Nothing else of the module changes.
void convertSamples(SoundDriver& driver) {
    std::uint32_t total = 0;
    for (std::uint32_t n = 1; n <= 31; ++n) total += driver.samples[n].length;
    const std::uint32_t first = driver.samples[1].start;
    const auto end = static_cast<std::uint32_t>(std::min<std::size_t>(std::size_t{first} + total, driver.module.size()));
    for (std::uint32_t i = first; i < end; ++i) driver.module[i] = static_cast<std::uint8_t>(driver.module[i] + 0x80);
}

// Entry P is floor(C x 65,536 / (P + 1)), a 16.16 step in sample bytes per output sample; the
// periods 0 to 10 get 0 (a channel stays on its byte).
void buildStepTable(SoundDriver& driver) {
    const std::uint32_t numerator = std::uint32_t{driver.rateConstant} << 16;
    for (std::uint32_t n = 1712; n >= 12; --n) driver.stepTable[n - 1] = numerator / n;
    std::fill_n(driver.stepTable.begin(), 11, 0u);
}

void initSound(pc::Pc& pc, SoundDriver& driver, std::uint8_t rateKhz) {
#ifdef VD_HAVE_MODULE_IMAGE
    if (driver.module.empty()) driver.module.assign(data::moduleImage, data::moduleImage + data::moduleSize);
#endif
    resetPlayer(driver);
    driver.notInitialised = false;
    buildSampleTable(driver);
    convertSamples(driver);
    buildMixTable(driver);
    // The rate is one of 20, 16, 12, 8, 4 and 2; a 0 would divide by zero below and is taken as
    // the 2 kHz rate of "None".
    const std::uint8_t r = rateKhz == 0 ? 2 : rateKhz;
    driver.rateKhz = r;
    driver.rateHz = static_cast<std::uint16_t>(1000u * r);
    driver.timerDivisor = static_cast<std::uint16_t>(pitInputDivisor / driver.rateHz);
    driver.rateConstant = static_cast<std::uint16_t>(stepTableNumerator / r);
    buildStepTable(driver);
    driver.player.tickLength = tickLengthFor(driver, driver.player.speed);
    driver.player.tickCountdown = driver.player.tickLength;

    std::uint64_t converted = 0;
    for (std::uint32_t n = 1; n <= 31; ++n) converted += driver.samples[n].length;
    pc::spend(pc, driver.mixTable.size() * cost::mixTableEntry + (1712 - 11) * cost::stepTableEntry +
                      converted * cost::convertByte);
    if (pc.tracing) {
        pc::report(pc, pc::SoundInitEvent{static_cast<int>(r), driver.timerDivisor});
    }
}

std::uint16_t detectSoundBlaster(pc::Pc& pc, SoundDriver& driver) {
    const std::uint16_t base = driver.soundBlasterBase;
    for (int attempt = 0; attempt < detectResetTries; ++attempt) {
        pc::out8(pc, static_cast<std::uint16_t>(base + dsp::reset), 1);
        busyWait(pc, resetLoopTurns);
        pc::out8(pc, static_cast<std::uint16_t>(base + dsp::reset), 0);
        busyWait(pc, resetLoopTurns);
        for (std::uint32_t i = 0; i < 65'535; ++i) {
            if (pc::in8(pc, static_cast<std::uint16_t>(base + dsp::readStatus)) & dsp::byteWaiting) {
                return pc::in8(pc, static_cast<std::uint16_t>(base + dsp::readData)) == dsp::resetAnswer ? 1 : 0;
            }
            pc::spend(pc, cost::pollTest);
        }
    }
    return 0;
}

void sbSpeakerOn(pc::Pc& pc, SoundDriver& driver) { dspCommand(pc, driver, dsp::speakerOn); }
void sbSpeakerOff(pc::Pc& pc, SoundDriver& driver) { dspCommand(pc, driver, dsp::speakerOff); }

// The table has four entries; the index is taken modulo 4.
void selectLptPort(pc::Pc&, SoundDriver& driver, std::uint16_t index) {
    driver.lptDacPort = driver.lptPorts[index & 3];
}

void startSound(pc::Pc& pc, SoundDriver& driver, OutputRoutine routine) {
    if (driver.notInitialised) return;
    pc::cli(pc);
    driver.savedTimerVector = pc::dos::getVector(pc, timerVector);
    convertMix(pc, driver);
    const pc::FlowRun through = routine == &soundBlasterOutput ? &soundBlasterThrough : nullptr;
    pc::dos::setVector(pc, timerVector, pc::registerHandler(pc, routine, &driver, through));
    writeTimer(pc, pc::port::timer2, pit::channel2SquareWave, pit::speakerCarrierCount);
    writeTimer(pc, pc::port::timer0, pit::channel0RateGenerator, driver.timerDivisor);
    if (pc.tracing) pc::report(pc, pc::SoundStartEvent{routineName(routine)});
    pc::sti(pc);
}

void stopSound(pc::Pc& pc, SoundDriver& driver) {
    if (driver.notInitialised) return;
    settleMix(driver);
    pc::cli(pc);
    writeTimer(pc, pc::port::timer0, pit::channel0RateGenerator, pit::biosTickCount);
    writeTimer(pc, pc::port::timer2, pit::channel2SquareWave, pit::beepCount);
    pc::dos::setVector(pc, timerVector, driver.savedTimerVector);
    const std::uint8_t control = pc::in8(pc, pc::port::systemControl);
    pc::out8(pc, pc::port::systemControl, static_cast<std::uint8_t>(control & ~0x03));  // gate and data off
    pc::sti(pc);
}

}  // namespace vd::sound
