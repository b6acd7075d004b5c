#include "pc/pc.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "pc/bios.h"

namespace vd::pc {
namespace {

constexpr Time never = std::numeric_limits<Time>::max();
__extension__ typedef unsigned __int128 Wide;  // for cycle conversions without overflow

// Lines of a frame, for the vertical blank: the adapter's 350-line modes run 366 lines a
// frame on the EGA (21.85 kHz), 449 on the VGA; the vertical blank and retrace are the rest.
// Input Status 1 bit 3 is high for the retrace pulse, about two lines; the picture starts
// after the blank, about 16 lines (0.7 ms) after the retrace began.
constexpr std::uint64_t retraceLines = 2;
constexpr std::uint64_t blankLines = 16;

Time irq0Period(const Pc& pc) { return static_cast<Time>(pc.timer.channels[0].count) * unitsPerPitTick; }

// The keyboard's next event: kept with the queue, so that the event loop need not look into it.
void keyboardChanged(Pc& pc) {
    const KeyboardController& k = pc.keyboard;
    pc.keyboardDue = k.delivering || k.full || k.queue.empty() ? never : k.queue.front().at;
}

void scheduleNext(Pc& pc) {
    Time next = pc.timer.nextIrq0;
    if (pc.nextRetrace < next) next = pc.nextRetrace;
    if (pc.nextDisplayStart < next) next = pc.nextDisplayStart;
    if (pc.nextSync < next) next = pc.nextSync;
    if (pc.keyboardDue < next) next = pc.keyboardDue;
    pc.nextEvent = next;
}

void raiseIrq(Pc& pc, int line) {
    const auto bit = static_cast<std::uint8_t>(1u << line);
    if (pc.pic.requests & bit) {
        if (line == 0) ++pc.pic.lostIrq0;
        return;
    }
    pc.pic.requests |= bit;
}

[[gnu::noinline]] void finishFrame(Pc& pc) {
    if (!pc.scanPending) return;
    pc.scanPending = false;
    egaScanLines(pc.ega, pc.ega.shown, pc.adapter->vga, pc.frame, pc.scannedLines, pc.frame.height);
    pc.host.frame(pc.host.context, pc.frame);
}

[[gnu::noinline]] void beginRetrace(Pc& pc) {
    finishFrame(pc);
    ++pc.retraces;
    pc.ega.latchedStart = static_cast<std::uint16_t>(pc.ega.crtc[crtc::startHigh] << 8 | pc.ega.crtc[crtc::startLow]);
    pc.nextDisplayStart = pc.nextRetrace + pc.displayDelay;
    pc.nextRetrace += pc.framePeriod;
    if (pc.host.sync) pc.host.sync(pc.host.context, pc);
}

[[gnu::noinline]] void beginDisplay(Pc& pc) {
    const Time started = pc.nextDisplayStart;
    pc.nextDisplayStart = never;
    pc.ega.shown = egaCaptureDisplay(pc.ega);
    if (pc.host.frame && (!pc.host.wantFrame || pc.host.wantFrame(pc.host.context, pc.retraces))) {
        pc.frame.number = pc.retraces;
        pc.frame.time = started;
        egaBeginFrame(pc.ega, pc.ega.shown, pc.adapter->vga, pc.frame);
        // The picture fills the time to the next retrace: 350 of the EGA's 366 lines a frame
        // (400 of the VGA's 449), whatever the mode's own line count.
        const Time active = pc.framePeriod - pc.displayDelay;
        pc.lineTime = std::max<Time>(1, active / static_cast<Time>(pc.frame.height));
        pc.scannedLines = 0;
        pc.scanPending = true;
    }
}

[[gnu::noinline]] void deliverKey(Pc& pc) {
    const KeyEvent ev = pc.keyboard.queue.front();
    pc.keyboard.queue.pop_front();
    pc.keyboard.data = ev.code;
    pc.keyboard.full = true;
    pc.keyboard.delivering = true;
    keyboardChanged(pc);
    raiseIrq(pc, 1);
}

// The rarer events stay out of the event loop's way.
[[gnu::noinline]] void syncEvent(Pc& pc) {
    pc.nextSync += pc.syncInterval;
    if (pc.host.sync) pc.host.sync(pc.host.context, pc);
}

// Process every event that is due at the current time. Returns when none is. nextEvent is kept
// current by everything that moves a due time, so it is trusted on entry.
void processDue(Pc& pc) {
    while (pc.now >= pc.nextEvent) {
        const Time t = pc.nextEvent;
        if (pc.timer.nextIrq0 == t) {
            raiseIrq(pc, 0);
            pc.timer.nextIrq0 += irq0Period(pc);
        } else if (pc.nextRetrace == t) {
            beginRetrace(pc);
        } else if (pc.nextDisplayStart == t) {
            beginDisplay(pc);
        } else if (pc.nextSync == t) {
            syncEvent(pc);
        } else {
            deliverKey(pc);
        }
        scheduleNext(pc);
    }
}

int deliverableIrq(const Pc& pc) {
    const unsigned pending = pc.pic.requests & static_cast<std::uint8_t>(~pc.pic.mask);
    const unsigned either = pending | pc.pic.inService;
    if (either == 0) return -1;
    const int line = __builtin_ctz(either);  // line 0 has the highest priority
    return pc.pic.inService >> line & 1 ? -1 : line;  // an equal or higher priority is in service
}

void callVector(Pc& pc, std::uint8_t vector) {
    const FarPtr target = pc.vectors[vector];
    if (target.segment == programHandlerSegment) {
        const std::size_t index = target.offset / 16;
        if (index < pc.handlers.size()) pc.handlers[index].handler(pc, pc.handlers[index].context);
    } else if (target == biosTimerHandler) {
        bios::timerInterrupt(pc);
    } else if (target == biosKeyboardHandler) {
        bios::keyboardInterrupt(pc);
    }
    // Anything else is the BIOS's bare iret.
}

void dispatchInterrupts(Pc& pc) {
    while (pc.interruptsEnabled) {
        const int line = deliverableIrq(pc);
        if (line < 0) return;
        const auto bit = static_cast<std::uint8_t>(1u << line);
        pc.pic.requests &= static_cast<std::uint8_t>(~bit);
        pc.pic.inService |= bit;
        pc.interruptsEnabled = false;
        ++pc.handlerDepth;
        const Time entered = pc.now;
        charge(pc, pc.interruptCost);
        callVector(pc, static_cast<std::uint8_t>(0x08 + line));
        if (pc.handlerDepth == 1) pc.handlerTime += pc.now - entered;
        --pc.handlerDepth;
        pc.interruptsEnabled = true;  // iret restores the flags of the interrupted flow
        processDue(pc);
    }
}

Time cyclesToUnits(Pc& pc, std::uint64_t cycles) {
    Pc::CycleMemo& memo = pc.cycleMemo[cycles & (pc.cycleMemo.size() - 1)];
    if (memo.cycles == cycles) {
        std::uint64_t r = 0;
        const Time units = memoUnits(pc, memo, r);
        pc.cycleRemainder = r;
        return units;
    }
    std::uint64_t product = 0;
    if (!__builtin_mul_overflow(cycles, pc.cycleNumerator, &product)) {
        memo = {cycles, product / pc.cycleDenominator, product % pc.cycleDenominator};
        return cyclesToUnits(pc, cycles);
    }
    // A product beyond 64 bits (a very long stretch): the wide division.
    const Wide total =
        static_cast<Wide>(cycles) * pc.cycleNumerator + pc.cycleRemainder;
    pc.cycleRemainder = static_cast<std::uint64_t>(total % pc.cycleDenominator);
    return static_cast<Time>(total / pc.cycleDenominator);
}

// How many accesses of `cost` reach the next event, the one that reaches it included (at least
// one: an access is never split).
std::uint64_t accessesToEvent(const Pc& pc, Time cost) {
    if (cost == 0) return ~std::uint64_t{0};
    if (pc.nextEvent <= pc.now) return 1;
    return (pc.nextEvent - pc.now - 1) / cost + 1;
}

// Charge a long stretch of time in pieces, so that events fall inside it at their own time.
void chargeInterruptible(Pc& pc, Time units) {
    while (units > 0) {
        const Time step = pc.nextEvent > pc.now ? std::min(units, pc.nextEvent - pc.now) : 1;
        pc.now += step;
        units -= step;
        if (pc.now >= pc.nextEvent) processEvents(pc);
    }
}

std::uint8_t systemControlRead(Pc& pc) {
    // Bit 4 toggles with each memory refresh request (every 15 us); bit 5 is timer 2's output.
    std::uint8_t v = static_cast<std::uint8_t>((pc.timer.gate2 ? 1 : 0) | (pc.timer.speakerData ? 2 : 0));
    if ((pc.now / unitsFromMicroseconds(15)) & 1) v |= 0x10;
    const TimerChannel& ch2 = pc.timer.channels[2];
    if (!pc.timer.gate2) {
        v |= 0x20;  // with the gate low a mode 3 counter holds its output high
    } else {
        const Time period = static_cast<Time>(ch2.count) * unitsPerPitTick;
        const Time phase = (pc.now - ch2.periodStart) % period;
        if (phase < (static_cast<Time>(ch2.count + 1) / 2) * unitsPerPitTick) v |= 0x20;
    }
    return v;
}

std::uint16_t currentCount(const Pc& pc, int channel) {
    const TimerChannel& ch = pc.timer.channels[channel];
    const Time elapsed = (pc.now - ch.periodStart) / unitsPerPitTick;
    const std::uint32_t left = ch.count - static_cast<std::uint32_t>(elapsed % ch.count);
    return static_cast<std::uint16_t>(left);  // 65,536 reads as 0
}

void timerControlWrite(Pc& pc, std::uint8_t value) {
    const int channel = value >> 6;
    if (channel == 3) return;  // read-back command: not used
    TimerChannel& ch = pc.timer.channels[channel];
    const std::uint8_t access = (value >> 4) & 3;
    if (access == 0) {  // counter latch
        ch.latched = true;
        ch.latchedCount = currentCount(pc, channel);
        ch.readHigh = false;
        return;
    }
    ch.access = access;
    ch.mode = (value >> 1) & 7;
    if (ch.mode > 5) ch.mode -= 4;  // modes 6 and 7 are aliases of 2 and 3
    ch.writeHigh = false;
}

void loadCount(Pc& pc, int channel, std::uint32_t count) {
    TimerChannel& ch = pc.timer.channels[channel];
    ch.count = count == 0 ? 65536 : count;
    ch.periodStart = pc.now;
    if (channel == 0) {
        pc.timer.nextIrq0 = pc.now + irq0Period(pc);
        scheduleNext(pc);
    } else if (channel == 2) {
        speakerLineChanged(pc);
    }
}

void timerDataWrite(Pc& pc, int channel, std::uint8_t value) {
    TimerChannel& ch = pc.timer.channels[channel];
    switch (ch.access) {
        case 1: loadCount(pc, channel, value); break;
        case 2: loadCount(pc, channel, static_cast<std::uint32_t>(value) << 8); break;
        default:
            if (!ch.writeHigh) {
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
        ch.readHigh = true;
    } else {
        v = static_cast<std::uint8_t>(count >> 8);
        ch.readHigh = false;
        ch.latched = false;
    }
    return v;
}

// The device on a port: the adapter's registers, the board's own chips (interrupt controller,
// timer, keyboard controller, port 61h), or a sound device.
PortOwner portOwner(const Pc& pc, std::uint16_t p, bool write) {
    if (p >= 0x3B0 && p <= 0x3DF) return PortOwner::adapter;
    switch (p) {
        case port::picCommand:
        case port::picData:
        case port::timer0:
        case port::timer1:
        case port::timer2:
        case port::systemControl: return PortOwner::board;
        case port::timerControl: if (write) return PortOwner::board; break;
        case port::keyboardData:
        case port::keyboardStatus: if (!write) return PortOwner::board; break;
        default: break;
    }
    return soundPortOwner(pc, p, write);
}

void mapPorts(Pc& pc) {
    for (std::uint16_t p = 0; p < pc.readOwner.size(); ++p) {
        pc.readOwner[p] = portOwner(pc, p, false);
        pc.writeOwner[p] = portOwner(pc, p, true);
    }
}

std::uint8_t boardRead(Pc& pc, std::uint16_t p) {
    switch (p) {
        case port::picCommand: return pc.pic.requests;
        case port::picData: return pc.pic.mask;
        case port::timer0: return timerDataRead(pc, 0);
        case port::timer1: return timerDataRead(pc, 1);
        case port::timer2: return timerDataRead(pc, 2);
        case port::keyboardData:
            pc.keyboard.full = false;
            pc.keyboard.delivering = false;
            keyboardChanged(pc);
            scheduleNext(pc);
            return pc.keyboard.data;
        case port::keyboardStatus: return pc.keyboard.full ? 0x1D : 0x1C;
        default: return systemControlRead(pc);
    }
}

void boardWrite(Pc& pc, std::uint16_t p, std::uint8_t value) {
    switch (p) {
        case port::picCommand:
            // Non-specific: the highest priority in service ends.
            if (value == picEndOfInterrupt) pc.pic.inService &= static_cast<std::uint8_t>(pc.pic.inService - 1);
            return;
        case port::picData: pc.pic.mask = value; return;
        case port::timerControl: timerControlWrite(pc, value); return;
        case port::timer0: timerDataWrite(pc, 0, value); return;
        case port::timer1: timerDataWrite(pc, 1, value); return;
        case port::timer2: timerDataWrite(pc, 2, value); return;
        default: {  // port 61h
            const bool gate = value & 1, data = value & 2;
            if (gate != pc.timer.gate2 || data != pc.timer.speakerData) {
                if (gate && !pc.timer.gate2) pc.timer.channels[2].periodStart = pc.now;  // gate restarts mode 3
                pc.timer.gate2 = gate;
                pc.timer.speakerData = data;
                speakerLineChanged(pc);
            }
            return;
        }
    }
}

}  // namespace

void processEvents(Pc& pc) {
    if (pc.processingEvents) {
        // Inside an event's own work (a host hook): the outer loop picks the rest up.
        return;
    }
    pc.processingEvents = true;
    try {
        processDue(pc);
    } catch (...) {
        pc.processingEvents = false;
        throw;
    }
    pc.processingEvents = false;
    // processDue has scheduled the next event, and so does each handler's return.
    if (pc.interruptsEnabled) dispatchInterrupts(pc);
}

void powerOn(Pc& pc, const PcConfig& config) {
    pc = Pc{};
    pc.cpu = config.cpu ? config.cpu : &defaultCpuProfile();
    pc.adapter = config.adapter ? config.adapter : &defaultAdapterProfile();

    const auto nsToUnits = [](std::uint64_t ns) { return (ns * unitsPerSecond + 500'000'000) / 1'000'000'000; };
    pc.cycleNumerator = static_cast<std::uint64_t>(pc.cpu->workPercent) * unitsPerSecond / 100;
    pc.cycleDenominator = pc.cpu->clockHz;
    // Overheads are counted in the processor's own clocks.
    const auto clocks = [&](std::uint64_t n) { return (n * unitsPerSecond + pc.cpu->clockHz / 2) / pc.cpu->clockHz; };
    pc.portCost = nsToUnits(pc.adapter->portAccessNs) + clocks(pc.cpu->accessClocks);
    pc.memoryCost = nsToUnits(pc.adapter->memoryAccessNs) + clocks(pc.cpu->accessClocks);
    pc.interruptCost = clocks(pc.cpu->interruptClocks);

    pc.framePeriod = unitsPerSecond / pc.adapter->refreshHz;
    const std::uint64_t lines = pc.adapter->vga ? 449 : 366;
    pc.retraceLength = pc.framePeriod * retraceLines / lines;
    pc.displayDelay = pc.framePeriod * blankLines / lines;
    pc.nextRetrace = pc.framePeriod;
    pc.nextDisplayStart = never;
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
    pc.biosData[bda::keyboardHead] = bda::keyboardBuffer;
    pc.biosData[bda::keyboardTail] = bda::keyboardBuffer;
    pc.biosData[bda::crtcBase] = 0xD4;
    pc.biosData[bda::crtcBase + 1] = 0x03;

    // Timer 0 as the BIOS leaves it: mode 3, count 0 (65,536): 18.2065 interrupts a second.
    pc.timer.channels[0].mode = 3;
    pc.timer.channels[0].count = 65536;
    pc.timer.nextIrq0 = irq0Period(pc);
    pc.timer.channels[2].mode = 3;
    pc.timer.channels[2].count = 1331;  // the BIOS beep tone, gate closed

    // The command tail: its length, the text, and the carriage return that ends it.
    const std::size_t length = std::min<std::size_t>(config.commandTail.size(), 126);
    pc.psp[0x80] = static_cast<std::uint8_t>(length);
    for (std::size_t i = 0; i < length; ++i) pc.psp[0x81 + i] = static_cast<std::uint8_t>(config.commandTail[i]);
    pc.psp[0x81 + length] = 0x0D;

    // The BIOS boots in text mode; its set-up time is not part of the run.
    keyboardChanged(pc);
    scheduleNext(pc);
    bios::setMode(pc, 0x03);
    pc.now = 0;
    pc.cycleRemainder = 0;
    pc.accesses = 0;
    pc.timer.nextIrq0 = irq0Period(pc);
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

void chargeAccesses(Pc& pc, Time cost, std::uint64_t count) {
    while (count > 0) {
        const std::uint64_t n = std::min(count, accessesToEvent(pc, cost));
        pc.now += cost * n;
        pc.accesses += n;
        count -= n;
        if (pc.now >= pc.nextEvent) processEvents(pc);
    }
}

void spendLong(Pc& pc, std::uint64_t cycles) { chargeInterruptible(pc, cyclesToUnits(pc, cycles)); }

void pollTurn(Pc& pc, std::uint64_t cycles) {
    const bool repeated = pc.lastPollAccess == pc.accesses;
    chargeInterruptible(pc, cyclesToUnits(pc, cycles));
    ++pc.accesses;
    if (repeated && pc.fastForward && pc.nextEvent > pc.now) {
        // Nothing but an event can change what the loop reads: skip the turns before it.
        const Time perTurn = static_cast<Time>(static_cast<Wide>(cycles) * pc.cycleNumerator /
                                               pc.cycleDenominator) + 1;  // rounded up: never overshoots
        const Time turns = (pc.nextEvent - pc.now - 1) / perTurn;
        if (turns > 0) {
            pc.now += cyclesToUnits(pc, cycles * turns);
            pc.accesses += turns;
        }
    }
    pc.lastPollAccess = pc.accesses;
}

namespace {
// How far into its frame the beam is: retrace n begins at n x framePeriod. The event loop has
// begun the current frame's retrace by the time anything reads this, so a subtraction does.
Time framePhase(const Pc& pc) {
    const Time start = pc.nextRetrace - pc.framePeriod;
    if (pc.now >= start && pc.now < pc.nextRetrace) return pc.now - start;
    return pc.now % pc.framePeriod;
}
}  // namespace

bool inVerticalRetrace(const Pc& pc) { return framePhase(pc) < pc.retraceLength; }

std::uint8_t in8(Pc& pc, std::uint16_t p) {
    charge(pc, pc.portCost);
    std::uint8_t value = 0xFF;
    if (p == port::inputStatus1 || p == port::inputStatus1Mono) {
        const Time phase = framePhase(pc);
        const bool retrace = phase < pc.retraceLength;
        const bool blank = phase < pc.displayDelay;
        value = egaPortRead(pc.ega, p, retrace, blank);
        if (pc.fastForward && pc.lastStatusAccess == pc.accesses - 1 && value == pc.lastStatusValue) {
            // A retrace-polling loop: every further read returns the same until bit 3 or the
            // blank changes, or an event is due. Skip those reads.
            const Time frameStart = pc.now - phase;
            Time change = frameStart + (retrace ? pc.retraceLength : blank ? pc.displayDelay : pc.framePeriod);
            const Time limit = std::min(change, pc.nextEvent);
            if (limit > pc.now) {
                const Time reads = (limit - pc.now - 1) / pc.portCost;
                pc.now += reads * pc.portCost;
                pc.accesses += reads;
            }
        }
        pc.lastStatusAccess = pc.accesses;
        pc.lastStatusValue = value;
        return value;
    }
    const PortOwner owner = p < pc.readOwner.size() ? pc.readOwner[p] : portOwner(pc, p, false);
    switch (owner) {
        case PortOwner::adapter: return egaPortRead(pc.ega, p, false, false);
        case PortOwner::board: return boardRead(pc, p);
        case PortOwner::none: return 0xFF;  // nothing on the bus
        default: return soundDeviceRead(pc, owner, p);
    }
}

void portWrite(Pc& pc, std::uint16_t p, std::uint8_t value) {
    const PortOwner owner = p < pc.writeOwner.size() ? pc.writeOwner[p] : portOwner(pc, p, true);
    switch (owner) {
        case PortOwner::adapter: egaPortWrite(pc.ega, p, value); return;
        case PortOwner::board: boardWrite(pc, p, value); return;
        case PortOwner::none: return;
        default: soundDeviceWrite(pc, owner, p, value); return;
    }
}

void out16(Pc& pc, std::uint16_t p, std::uint16_t value) {
    out8(pc, p, static_cast<std::uint8_t>(value));
    out8(pc, static_cast<std::uint16_t>(p + 1), static_cast<std::uint8_t>(value >> 8));
}

void scanDrawnLines(Pc& pc) {
    const Time since = pc.now - pc.frame.time;
    const int drawn = static_cast<int>(std::min<Time>(since / pc.lineTime, static_cast<Time>(pc.frame.height)));
    if (drawn <= pc.scannedLines) return;
    egaScanLines(pc.ega, pc.ega.shown, pc.adapter->vga, pc.frame, pc.scannedLines, drawn);
    pc.scannedLines = drawn;
}

std::uint8_t vramRead(Pc& pc, std::uint16_t offset) {
    charge(pc, pc.memoryCost);
    return egaRead(pc.ega, offset);
}

void vramWrite(Pc& pc, std::uint16_t offset, std::uint8_t value) {
    charge(pc, pc.memoryCost);
    beforeDisplayWrite(pc);
    egaWrite(pc.ega, offset, value);
}

void vramFill(Pc& pc, std::uint16_t offset, std::uint8_t value, std::uint32_t count) {
    // rep stosb: one bus write per byte; interruptible between bytes.
    while (count > 0) {
        const auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, accessesToEvent(pc, pc.memoryCost)));
        beforeDisplayWrite(pc);
        for (std::uint32_t i = 0; i < chunk; ++i) egaWrite(pc.ega, static_cast<std::uint16_t>(offset + i), value);
        offset = static_cast<std::uint16_t>(offset + chunk);
        count -= chunk;
        pc.now += pc.memoryCost * chunk;
        pc.accesses += chunk;
        if (pc.now >= pc.nextEvent) processEvents(pc);
    }
}

void vramMove(Pc& pc, std::uint16_t destination, std::uint16_t source, std::uint32_t count,
              std::uint64_t cyclesPerByte) {
    Ega& ega = pc.ega;
    // A latch copy (write mode 1, read mode 0) moving down or in place within the planes, with no
    // picture being taken: the bytes that surely end before the next event go at once. Converting
    // their cycles together carries the remainder exactly as byte by byte would.
    const bool downward = destination <= source && source + count <= 0x10000u;
    std::uint64_t product = 0;
    const bool small = !__builtin_mul_overflow(cyclesPerByte, pc.cycleNumerator, &product);
    const Time mostPerByte = small ? product / pc.cycleDenominator + 1 + 2 * pc.memoryCost : 0;
    std::uint32_t i = 0;
    while (i < count) {
        const auto from = static_cast<std::uint16_t>(source + i);
        const auto to = static_cast<std::uint16_t>(destination + i);
        if (downward && small && !pc.scanPending && (ega.graphics[gc::mode] & 0x0B) == 0x01 && pc.nextEvent > pc.now) {
            const Time sure = (pc.nextEvent - pc.now - 1) / mostPerByte;
            const auto n = static_cast<std::uint32_t>(std::min<Time>(sure, count - i));
            if (n >= 2) {
                pc.now += cyclesToUnits(pc, cyclesPerByte * n) + 2 * n * pc.memoryCost;
                pc.accesses += 2 * n;
                const std::uint8_t mapMask = ega.sequencer[seq::mapMask] & 0x0F;
                for (int p = 0; p < 4; ++p) {
                    ega.latches[p] = ega.planes[p][from + n - 1];
                    if (mapMask >> p & 1) std::memmove(&ega.planes[p][to], &ega.planes[p][from], n);
                }
                i += n;
                continue;
            }
        }
        // One byte: rep movsb's work, the read that loads the latches, the write.
        const std::uint64_t remainder = pc.cycleRemainder;
        const Time work = cyclesToUnits(pc, cyclesPerByte);
        if (pc.now + work + 2 * pc.memoryCost < pc.nextEvent) {
            // Nothing falls due inside this byte: the three steps without their event checks.
            pc.now += work + 2 * pc.memoryCost;
            pc.accesses += 2;
            const std::uint8_t value = egaRead(ega, from);
            beforeDisplayWrite(pc);
            egaWrite(ega, to, value);
        } else {
            pc.cycleRemainder = remainder;  // spend converts again
            spend(pc, cyclesPerByte);
            const std::uint8_t value = vramRead(pc, from);
            vramWrite(pc, to, value);
        }
        ++i;
    }
}

std::uint8_t textRead(Pc& pc, std::uint16_t offset) {
    charge(pc, pc.memoryCost);
    return pc.ega.text[offset & 0x7FFF];
}
void textWrite(Pc& pc, std::uint16_t offset, std::uint8_t value) {
    charge(pc, pc.memoryCost);
    beforeDisplayWrite(pc);
    pc.ega.text[offset & 0x7FFF] = value;
}
void textWrite16(Pc& pc, std::uint16_t offset, std::uint16_t cell) {
    charge(pc, 2 * pc.memoryCost);  // a word on the adapter's 8-bit bus is two cycles
    beforeDisplayWrite(pc);
    pc.ega.text[offset & 0x7FFF] = static_cast<std::uint8_t>(cell);
    pc.ega.text[(offset + 1) & 0x7FFF] = static_cast<std::uint8_t>(cell >> 8);
}

std::uint8_t biosDataRead8(Pc& pc, std::uint16_t offset) {
    spend(pc, 3);
    return pc.biosData[offset & 0xFF];
}
std::uint16_t biosDataRead16(Pc& pc, std::uint16_t offset) {
    spend(pc, 5);
    return static_cast<std::uint16_t>(pc.biosData[offset & 0xFF] | pc.biosData[(offset + 1) & 0xFF] << 8);
}
void biosDataWrite8(Pc& pc, std::uint16_t offset, std::uint8_t value) {
    spend(pc, 3);
    pc.biosData[offset & 0xFF] = value;
}
void biosDataWrite16(Pc& pc, std::uint16_t offset, std::uint16_t value) {
    spend(pc, 5);
    pc.biosData[offset & 0xFF] = static_cast<std::uint8_t>(value);
    pc.biosData[(offset + 1) & 0xFF] = static_cast<std::uint8_t>(value >> 8);
}

void cli(Pc& pc) {
    spend(pc, 3);
    pc.interruptsEnabled = false;
}

void sti(Pc& pc) {
    spend(pc, 3);
    pc.interruptsEnabled = true;
    if (pc.handlerDepth == 0) dispatchInterrupts(pc);
}

FarPtr registerHandler(Pc& pc, InterruptHandler handler, void* context) {
    pc.handlers.push_back({handler, context});
    return FarPtr{programHandlerSegment, static_cast<std::uint16_t>((pc.handlers.size() - 1) * 16)};
}

bool measureLoad(LoadMeter& meter, const Pc& pc) {
    if (pc.now < meter.started + meter.stretch) return false;
    const Time elapsed = pc.now - meter.started;
    const Time handlers = pc.handlerTime - meter.handlerAtStart;
    meter.share = elapsed ? static_cast<double>(handlers) / static_cast<double>(elapsed) : 0;
    const bool saturated = meter.share >= saturatedShare;
    if (saturated && !meter.saturated) meter.saturatedSince = meter.started;
    meter.saturated = saturated;
    meter.started = pc.now;
    meter.handlerAtStart = pc.handlerTime;
    return true;
}

std::string saturationMessage(const Pc& pc, double share) {
    const std::uint32_t count = pc.timer.channels[0].count;
    const std::uint64_t hz = count ? pitInputHz / count : 0;
    const std::string what = hz >= 1000 ? "mixing at " + std::to_string((hz + 500) / 1000) + " kHz"
                                        : "in its timer interrupt";
    const int percent = static_cast<int>(std::min(share, 1.0) * 100.0);
    return "the emulated " + std::string(pc.cpu->description) + " spends " + std::to_string(percent) +
           "% of its time " + what + ": the demo cannot keep up; choose a lower rate or a faster processor";
}

void report(Pc& pc, const Event& event) {
    if (pc.host.event) pc.host.event(pc.host.context, pc, event);
}

void queueKey(Pc& pc, Time at, std::uint8_t code) {
    auto& q = pc.keyboard.queue;
    auto pos = std::upper_bound(q.begin(), q.end(), at, [](Time t, const KeyEvent& e) { return t < e.at; });
    q.insert(pos, KeyEvent{std::max(at, pc.now), code});
    keyboardChanged(pc);
    scheduleNext(pc);
}

}  // namespace vd::pc
