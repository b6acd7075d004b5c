/*
 * Brings the emulated machine to its just-booted state, runs a program on it until it ends, and
 * tells a host how much time interrupt handlers consume. A host calls powerOn first, since it
 * discards whatever the machine held, then registers handlers and starts the program through
 * runProgram. While that runs, the host can call measureLoad repeatedly with one LoadMeter, which
 * carries the state between calls, and pass the resulting share to saturationMessage.
 */
#include "pc/pc.h"

#include <algorithm>
#include <memory>

#include "pc/bios.h"

namespace vd::pc {

void powerOn(Pc& pc, const PcConfig& config) {
    // A fresh machine in place: an assignment would build all of it once more on the stack.
    std::destroy_at(&pc);
    // Host hooks, the tracing flag and registered handlers return to their defaults here, so a
    // host must set them after powerOn.
    std::construct_at(&pc);
    pc.cpu = config.cpu ? config.cpu : &defaultCpuProfile();
    pc.adapter = config.adapter ? config.adapter : &defaultAdapterProfile();

    const auto nsToUnits = [](std::uint64_t ns) { return (ns * unitsPerSecond + 500'000'000) / 1'000'000'000; };
    // Units per cycle stay a fraction, numerator over clockHz, so that conversions can carry the
    // remainder; a workPercent of 200 doubles the cost of each cycle.
    pc.cycleNumerator = static_cast<std::uint64_t>(pc.cpu->workPercent) * unitsPerSecond / 100;
    pc.cycleDenominator = pc.cpu->clockHz;
    pc.denominator = reciprocalOf(pc.cycleDenominator);
    // Overheads are counted in the processor's own clocks.
    const auto clocks = [&](std::uint64_t n) { return (n * unitsPerSecond + pc.cpu->clockHz / 2) / pc.cpu->clockHz; };
    pc.portCost = nsToUnits(pc.adapter->portAccessNs) + clocks(pc.cpu->accessClocks);
    pc.memoryCost = nsToUnits(pc.adapter->memoryAccessNs) + clocks(pc.cpu->accessClocks);
    pc.interruptCost = clocks(pc.cpu->interruptClocks);

    setDisplayTiming(pc);
    pc.syncInterval = unitsFromMilliseconds(1);
    pc.nextSync = pc.syncInterval;

    pc.sound.blaster.present = config.soundBlasterPresent;
    pc.sound.blaster.base = config.soundBlasterBase;
    pc.sound.lpt[0].base = config.lpt1;
    pc.sound.lpt[1].base = config.lpt2;
    mapPorts(pc);

    for (FarPtr& v : pc.vectors) v = biosDummyHandler;
    pc.vectors[0x08] = biosTimerHandler;
    pc.vectors[0x09] = biosKeyboardHandler;

    pc.biosData[bda::lpt1] = static_cast<std::uint8_t>(config.lpt1);
    pc.biosData[bda::lpt1 + 1] = static_cast<std::uint8_t>(config.lpt1 >> 8);
    pc.biosData[bda::lpt2] = static_cast<std::uint8_t>(config.lpt2);
    pc.biosData[bda::lpt2 + 1] = static_cast<std::uint8_t>(config.lpt2 >> 8);
    // Head equal to tail means an empty key buffer.
    pc.biosData[bda::keyboardHead] = bda::keyboardBuffer;
    pc.biosData[bda::keyboardTail] = bda::keyboardBuffer;
    pc.biosData[bda::crtcBase] = 0xD4;
    pc.biosData[bda::crtcBase + 1] = 0x03;

    // Timer 0 as the BIOS leaves it: mode 3, count 0 (65,536): 18.2065 interrupts a second.
    pc.timer.channels[0].mode = 3;
    pc.timer.channels[0].count = 65536;
    pc.timer.nextIrq0 = irq0Period(pc.timer);
    pc.timer.channels[2].mode = 3;
    pc.timer.channels[2].count = 1331;  // the BIOS beep tone, gate closed

    // The command tail: its length, the text, and the carriage return that ends it.
    const std::size_t length = std::min<std::size_t>(config.commandTail.size(), 126);
    pc.psp[0x80] = static_cast<std::uint8_t>(length);
    for (std::size_t i = 0; i < length; ++i) pc.psp[0x81 + i] = static_cast<std::uint8_t>(config.commandTail[i]);
    // With the longest tail, 126 bytes, this lands on 0x81 + 126 = 0xFF, the last byte of the
    // 256-byte prefix.
    pc.psp[0x81 + length] = 0x0D;

    // The BIOS boots in text mode; its set-up time is not part of the run.
    keyboardChanged(pc);
    // nextEvent starts at 0, which any charge would take as already due, so the due times are
    // worked out before the mode is set.
    scheduleNext(pc);
    bios::setMode(pc, 0x03);
    // The clock returns to zero, so every due time measured from it must restart too; the last
    // scheduleNext then derives nextEvent from them.
    pc.now = 0;
    pc.cycleRemainder = 0;
    pc.accesses = 0;
    pc.timer.nextIrq0 = irq0Period(pc.timer);
    pc.timer.channels[0].periodStart = 0;
    pc.timer.channels[2].periodStart = 0;
    pc.retraces = 0;
    pc.nextRetrace = pc.framePeriod;
    pc.nextDisplayStart = never;
    pc.nextSync = pc.syncInterval;
    pc.biosData[bda::tickCount] = pc.biosData[bda::tickCount + 1] = 0;
    pc.biosData[bda::tickCount + 2] = pc.biosData[bda::tickCount + 3] = 0;
    keyboardChanged(pc);
    scheduleNext(pc);
}

int runProgram(Pc& pc, ProgramEntry entry, void* context) {
    try {
        entry(pc, context);
        return 0;
    } catch (const ProgramExit& e) {
        return e.code;
    } catch (const RunStopped& e) {
        return e.code;
    }
}

// The handler's index times 16 is its offset: the third one gets offset 0x20. Entries are only
// appended, so an address already stored in a vector keeps its meaning.
FarPtr registerHandler(Pc& pc, InterruptHandler handler, void* context, FlowRun through) {
    pc.handlers.push_back({handler, context, through});
    return FarPtr{programHandlerSegment, static_cast<std::uint16_t>((pc.handlers.size() - 1) * 16)};
}

bool measureLoad(LoadMeter& meter, const Pc& pc) {
    if (pc.now < meter.started + meter.stretch) return false;
    const Time elapsed = pc.now - meter.started;
    const Time handlers = pc.handlerTime - meter.handlerAtStart;
    meter.share = elapsed ? static_cast<double>(handlers) / static_cast<double>(elapsed) : 0;
    const bool saturated = meter.share >= saturatedShare;
    // Uses the old `saturated` and `started`, so it must precede their updates; a second saturated
    // stretch in a row leaves the time alone.
    if (saturated && !meter.saturated) meter.saturatedSince = meter.started;
    meter.saturated = saturated;
    meter.started = pc.now;
    meter.handlerAtStart = pc.handlerTime;
    return true;
}

std::string saturationMessage(const Pc& pc, double share) {
    const std::uint32_t count = pc.timer.channels[0].count;
    const std::uint64_t hz = count ? pitInputHz / count : 0;
    // A count of 60 gives 19,886 Hz, rounded to 20 kHz; the power-on count of 65,536 gives 18 Hz
    // and the other wording.
    const std::string what = hz >= 1000 ? "mixing at " + std::to_string((hz + 500) / 1000) + " kHz"
                                        : "in its timer interrupt";
    const int percent = static_cast<int>(std::min(share, 1.0) * 100.0);
    return "the emulated " + std::string(pc.cpu->description) + " spends " + std::to_string(percent) +
           "% of its time " + what + ": the demo cannot keep up; choose a lower rate or a faster processor";
}

}  // namespace vd::pc
