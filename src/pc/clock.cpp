#include "pc/clock.h"

#include <algorithm>

#include "pc/bios.h"
#include "pc/pc.h"

namespace vd::pc {
namespace {

__extension__ typedef unsigned __int128 Wide;  // for cycle conversions without overflow

// The remembered conversion of `cycles`, made and kept in its slot when it is not there; none
// when cycles x numerator does not fit in 64 bits.
const Pc::CycleMemo* rememberedConversion(Pc& pc, std::uint64_t cycles) {
    Pc::CycleMemo& memo = pc.cycleMemo[Pc::memoSlot(cycles)];
    if (memo.cycles == cycles) return &memo;
    return conversionOf(pc, cycles, memo) ? &memo : nullptr;
}

// The earliest due time of every event but the timer's terminal count.
inline Time nextOtherThanTimer(const Pc& pc) {
    Time next = pc.nextRetrace;
    if (pc.nextDisplayStart < next) next = pc.nextDisplayStart;
    if (pc.nextSync < next) next = pc.nextSync;
    if (pc.keyboardDue < next) next = pc.keyboardDue;
    return next;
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
            raiseIrq(pc.pic, 0);
            pc.timer.nextIrq0 += irq0Period(pc.timer);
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

// The program's handler a vector value points at, remembered as the last taken; none for any
// other value.
const HandlerEntry* programHandler(Pc& pc, FarPtr target) {
    if (target == pc.lastTarget) return &pc.lastHandler;
    if (target.segment != programHandlerSegment) return nullptr;
    const std::size_t index = target.offset / 16;
    if (index >= pc.handlers.size()) return nullptr;
    pc.lastTarget = target;
    pc.lastHandler = pc.handlers[index];
    return &pc.lastHandler;
}

void callVector(Pc& pc, std::uint8_t vector) {
    const FarPtr target = pc.vectors[vector];
    if (const HandlerEntry* entry = programHandler(pc, target)) {
        entry->handler(pc, entry->context);
    } else if (target == biosTimerHandler) {
        bios::timerInterrupt(pc);
    } else if (target == biosKeyboardHandler) {
        bios::keyboardInterrupt(pc);
    }
    // Anything else is the BIOS's bare iret.
}

// The processor takes the request of `line`: entry, the handler on its vector, return.
inline void takeInterrupt(Pc& pc, int line) {
    acknowledgeIrq(pc.pic, line);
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

// The processor takes the requests the interrupt controller passes, one handler after another,
// while its interrupt flag is set.
void dispatchInterrupts(Pc& pc) {
    while (pc.interruptsEnabled) {
        const int line = deliverableIrq(pc.pic);
        if (line < 0) return;
        takeInterrupt(pc, line);
    }
}

// Whether the processor takes the timer's request the moment it comes: interrupts enabled, no
// request held or in service, the line unmasked.
inline bool timerRequestTakenAtOnce(const Pc& pc) {
    return pc.interruptsEnabled && pc.pic.requests == 0 && pc.pic.inService == 0 && (pc.pic.mask & 1) == 0;
}

// The common case of the event loop, with interrupts enabled: the timer's terminal count is the
// one event due, no request is held or in service, so its request is the one the processor
// takes, at once. Exactly what processDue and dispatchInterrupts do then, without their search
// of the other due times and requests. Returns false, having changed nothing, in any other case
// (and with the fast-forward off, to check the two against each other).
bool timerInterruptAlone(Pc& pc) {
    const Time next = pc.timer.nextIrq0 + irq0Period(pc.timer);
    if (!pc.fastForward || pc.timer.nextIrq0 != pc.nextEvent || pc.now < pc.nextEvent || !timerRequestTakenAtOnce(pc))
        return false;
    const Time other = pc.nextOther;  // no other due time moves without scheduleNext
    if (other <= pc.now || next <= pc.now) return false;
    pc.timer.nextIrq0 = next;
    pc.nextEvent = std::min(next, other);
    // raiseIrq and then the processor's acknowledgement: held for no time at all.
    pc.pic.requests = 1;
    takeInterrupt(pc, 0);
    if (pc.interruptsEnabled && deliverableIrq(pc.pic) >= 0) dispatchInterrupts(pc);
    return true;
}

// A conversion whose product is beyond 64 bits (a very long stretch): the wide division.
Time wideUnits(Pc& pc, std::uint64_t cycles) {
    const Wide total = static_cast<Wide>(cycles) * pc.cycleNumerator + pc.cycleRemainder;
    pc.cycleRemainder = static_cast<std::uint64_t>(total % pc.cycleDenominator);
    return static_cast<Time>(total / pc.cycleDenominator);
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

}  // namespace

void deferSync(Pc& pc, Time wanted) {
    const Time at = wanted - wanted % pc.syncInterval;
    if (at <= pc.nextSync) return;
    pc.nextSync = at;
    scheduleNext(pc);
}

void scheduleNext(Pc& pc) {
    pc.nextOther = nextOtherThanTimer(pc);
    pc.nextEvent = std::min(pc.timer.nextIrq0, pc.nextOther);
}

void processEvents(Pc& pc) {
    if (pc.processingEvents) {
        // Inside an event's own work (a host hook): the outer loop picks the rest up.
        return;
    }
    if (timerInterruptAlone(pc)) return;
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

Time cyclesToUnits(Pc& pc, std::uint64_t cycles) {
    const Pc::CycleMemo* memo = rememberedConversion(pc, cycles);
    if (!memo) return wideUnits(pc, cycles);
    std::uint64_t r = 0;
    const Time units = memoUnits(pc, *memo, r);
    pc.cycleRemainder = r;
    return units;
}

Time cyclesToUnitsOnce(Pc& pc, std::uint64_t cycles) {
    Pc::CycleMemo once;
    if (!conversionOf(pc, cycles, once)) return wideUnits(pc, cycles);
    std::uint64_t r = 0;
    const Time units = memoUnits(pc, once, r);
    pc.cycleRemainder = r;
    return units;
}

std::uint64_t accessesToEvent(const Pc& pc, Time cost) {
    if (cost == 0) return ~std::uint64_t{0};
    if (pc.nextEvent <= pc.now) return 1;
    return (pc.nextEvent - pc.now - 1) / cost + 1;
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

void spendConverted(Pc& pc, Time units, std::uint64_t remainder) {
    pc.cycleRemainder = remainder;
    chargeInterruptible(pc, units);
}

void pollTurn(Pc& pc, std::uint64_t cycles, std::uint64_t lookCycles) {
    const bool repeated = pc.lastPollAccess == pc.accesses;
    const Time due = pc.nextEvent;
    chargeInterruptible(pc, workUnits(pc, cycles));
    ++pc.accesses;
    // An event taken during this turn (its due time has moved on) may have changed what the loop
    // reads: the loop looks before any turn is skipped.
    if (repeated && pc.fastForward && pc.nextEvent == due && pc.nextEvent > pc.now) {
        // Nothing but an event can change what the loop reads: skip the turns before it, each
        // the look and the poll. A turn's whole units, rounded up: never overshoots. A turn's
        // conversion is remembered, as the same wait comes again and again.
        const std::uint64_t turn = cycles + lookCycles;
        const Pc::CycleMemo* memo = rememberedConversion(pc, turn);
        const Time perTurn =
            (memo ? memo->quotient : static_cast<Time>(static_cast<Wide>(turn) * pc.cycleNumerator / pc.cycleDenominator)) + 1;
        const Time turns = (pc.nextEvent - pc.now - 1) / perTurn;
        if (turns > 0) {
            pc.now += cyclesToUnitsOnce(pc, turn * turns);
            pc.accesses += turns;
        }
    }
    pc.lastPollAccess = pc.accesses;
}

void takeHeldInterrupts(Pc& pc) { dispatchInterrupts(pc); }

void runThroughInterrupts(Pc& pc, Flow& flow) {
    if (!pc.fastForward || pc.processingEvents || pc.handlerDepth != 0 || !timerRequestTakenAtOnce(pc)) return;
    const HandlerEntry* entry = programHandler(pc, pc.vectors[0x08]);
    if (entry && entry->through) entry->through(pc, entry->context, flow);
}

}  // namespace vd::pc
