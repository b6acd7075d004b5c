/*
 * Emulates the interval timer and port 61h without ticking a counter: a count or output level is
 * worked out on demand from the current time, the channel's period start and its reload count. A
 * control word picks how the data bytes are paired, the data writes assemble a count, and loading
 * it restarts the period. Channel 0 then reschedules its interrupt, while channel 2 and the port
 * 61h bits report the speaker line.
 */
#include "pc/timer.h"

#include "pc/pc.h"

namespace vd::pc {
namespace {

std::uint16_t currentCount(const Pc& pc, int channel) {
    const TimerChannel& ch = pc.timer.channels[channel];
    const Time elapsed = (pc.now - ch.periodStart) / unitsPerPitTick;
    // Runs from the full count down to 1, never 0: with a count of 1000 and 2300 ticks elapsed,
    // 700 are left.
    const std::uint32_t left = ch.count - static_cast<std::uint32_t>(elapsed % ch.count);
    return static_cast<std::uint16_t>(left);  // 65,536 reads as 0
}

void loadCount(Pc& pc, int channel, std::uint32_t count) {
    TimerChannel& ch = pc.timer.channels[channel];
    // The stored count is never 0, which the modulo operations on it and on its period rely on.
    ch.count = count == 0 ? 65536 : count;
    ch.periodStart = pc.now;
    if (channel == 0) {
        // irq0Period reads the count stored above, so this must follow it.
        pc.timer.nextIrq0 = pc.now + irq0Period(pc.timer);
        scheduleNext(pc);
    } else if (channel == 2) {
        speakerLineChanged(pc);
    }
}

}  // namespace

void timerControlWrite(Pc& pc, std::uint8_t value) {
    const int channel = value >> 6;
    if (channel == 3) return;  // read-back command: not used
    TimerChannel& ch = pc.timer.channels[channel];
    const std::uint8_t access = (value >> 4) & 3;
    if (access == 0) {  // counter latch
        ch.latched = true;
        // Freezes the count so that a low/high pair of reads comes from one moment; mode and
        // access stay as they were.
        ch.latchedCount = currentCount(pc, channel);
        ch.readHigh = false;
        return;
    }
    ch.access = access;
    ch.mode = (value >> 1) & 7;
    if (ch.mode > 5) ch.mode -= 4;  // modes 6 and 7 are aliases of 2 and 3
    // Drops a half-written pair: the next data byte is a low one again.
    ch.writeHigh = false;
}

void timerDataWrite(Pc& pc, int channel, std::uint8_t value) {
    TimerChannel& ch = pc.timer.channels[channel];
    switch (ch.access) {
        case 1: loadCount(pc, channel, value); break;
        case 2: loadCount(pc, channel, static_cast<std::uint32_t>(value) << 8); break;
        default:
            if (!ch.writeHigh) {
                // The old count keeps running until the high byte arrives: A9h then 04h loads
                // 04A9h, 1193.
                ch.pendingLow = value;
                ch.writeHigh = true;
            } else {
                ch.writeHigh = false;
                loadCount(pc, channel, static_cast<std::uint32_t>(value) << 8 | ch.pendingLow);
            }
    }
}

std::uint8_t timerDataRead(Pc& pc, int channel) {
    TimerChannel& ch = pc.timer.channels[channel];
    const std::uint16_t count = ch.latched ? ch.latchedCount : currentCount(pc, channel);
    std::uint8_t v;
    if (ch.access == 1) {
        v = static_cast<std::uint8_t>(count);
        ch.latched = false;
    } else if (ch.access == 2) {
        v = static_cast<std::uint8_t>(count >> 8);
        ch.latched = false;
    } else if (!ch.readHigh) {
        v = static_cast<std::uint8_t>(count);
        // The latch is kept until the high byte has been read too.
        ch.readHigh = true;
    } else {
        v = static_cast<std::uint8_t>(count >> 8);
        ch.readHigh = false;
        ch.latched = false;
    }
    return v;
}

std::uint8_t systemControlRead(const Pc& pc) {
    // Bit 4 toggles with each memory refresh request (every 15 us); bit 5 is timer 2's output.
    std::uint8_t v = static_cast<std::uint8_t>((pc.timer.gate2 ? systemControl::timer2Gate : 0) |
                                               (pc.timer.speakerData ? systemControl::speakerData : 0));
    if ((pc.now / unitsFromMicroseconds(15)) & 1) v |= systemControl::refreshToggle;
    const TimerChannel& ch2 = pc.timer.channels[2];
    if (!pc.timer.gate2) {
        v |= systemControl::timer2Output;  // with the gate low a mode 3 counter holds its output high
    } else {
        const Time period = static_cast<Time>(ch2.count) * unitsPerPitTick;
        const Time phase = (pc.now - ch2.periodStart) % period;
        // Rounds up, so an odd count is high one tick longer: 5 gives 3 high, 2 low.
        if (phase < (static_cast<Time>(ch2.count + 1) / 2) * unitsPerPitTick) v |= systemControl::timer2Output;
    }
    return v;
}

void systemControlWrite(Pc& pc, std::uint8_t value) {
    const bool gate = value & systemControl::timer2Gate, data = value & systemControl::speakerData;
    if (gate != pc.timer.gate2 || data != pc.timer.speakerData) {
        // Needs the old gate2 to see the rising edge, and must precede the report, which takes its
        // phase from periodStart.
        if (gate && !pc.timer.gate2) pc.timer.channels[2].periodStart = pc.now;  // gate restarts mode 3
        pc.timer.gate2 = gate;
        pc.timer.speakerData = data;
        speakerLineChanged(pc);
    }
}

}  // namespace vd::pc
