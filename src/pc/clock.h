// Virtual time of the emulated PC, the machine profiles that decide what each access costs, and
// the event loop that runs the machine's time forward (clock.cpp; the inline charges of the
// common case, charge and spend, are in pc.h).
//
// There is one clock. Its unit is 1/8,400 of a period of the timer's 1,193,182 Hz input, so a
// timer count, a 60 Hz frame (140 x 1,193,182 units) and a 70 Hz frame (120 x 1,193,182 units)
// are whole numbers of units. Processor cycles are converted with a running remainder, so a long
// run of them never drifts. 64 bits of this unit last for 58 years of virtual time.
#pragma once
#include <cstdint>
#include <limits>
#include <string_view>

namespace vd::pc {

using Time = std::uint64_t;
constexpr Time never = std::numeric_limits<Time>::max();  // a due time that does not come

constexpr std::uint64_t pitInputHz = 1'193'182;
constexpr std::uint64_t unitsPerPitTick = 8'400;
constexpr Time unitsPerSecond = pitInputHz * unitsPerPitTick;

// Whole seconds apart from the rest: us x unitsPerSecond alone leaves 64 bits after 30 minutes.
constexpr Time unitsFromMicroseconds(std::uint64_t us) {
    return us / 1'000'000 * unitsPerSecond + (us % 1'000'000 * unitsPerSecond + 500'000) / 1'000'000;
}
constexpr Time unitsFromMilliseconds(std::uint64_t ms) {
    return ms / 1'000 * unitsPerSecond + (ms % 1'000 * unitsPerSecond + 500) / 1'000;
}
constexpr std::uint64_t microsecondsFromUnits(Time t) {
    // Split to stay inside 64 bits for any run length.
    return (t / unitsPerSecond) * 1'000'000 + (t % unitsPerSecond) * 1'000'000 / unitsPerSecond;
}

// A processor class of the configuration menu. Work that the demo charges with spend() is counted
// in cycles of an 80286 running the demo's real-mode 16-bit code; `workPercent` says how many of
// this processor's own clocks one such cycle takes (the 386 runs 16-bit code at about the 286's
// clocks per instruction, the 486 pipelines most simple instructions to one clock).
struct CpuProfile {
    std::string_view name;         // command-line name
    std::string_view description;  // for --help and the overlay
    std::uint32_t clockHz;
    std::uint32_t workPercent;
    // Clocks of instruction overhead around one bus access (the in/out or mov instruction itself).
    std::uint32_t accessClocks;
    // Clocks of interrupt entry and return (int/iret, register saves of a typical handler).
    std::uint32_t interruptClocks;
};

// A display adapter: how long one display-memory access and one I/O port access take on its bus,
// and the refresh rate of the modes the demo uses (0Dh, 10h, 03h).
struct AdapterProfile {
    std::string_view name;
    std::string_view description;
    std::uint32_t memoryAccessNs;
    std::uint32_t portAccessNs;
    std::uint32_t refreshHz;
    bool vga;
};

const CpuProfile* findCpuProfile(std::string_view name);
const AdapterProfile* findAdapterProfile(std::string_view name);
const CpuProfile& defaultCpuProfile();
const AdapterProfile& defaultAdapterProfile();

struct Pc;

// Division by a divisor that stays the same for a while (a cost, the clock's denominator): a
// multiply in place of a division, exact for dividends below `limit` (2^64 / divisor); larger
// ones, and a divisor of 1, are divided.
struct Reciprocal {
    std::uint64_t divisor = 1, multiplier = 0, limit = 0;
};
inline Reciprocal reciprocalOf(std::uint64_t divisor) {
    if (divisor <= 1) return {1, 0, 0};
    return {divisor, ~std::uint64_t{0} / divisor + 1, ~std::uint64_t{0} / divisor};
}
inline std::uint64_t divide(std::uint64_t x, const Reciprocal& r) {
    if (x >= r.limit) return x / r.divisor;
    __extension__ typedef unsigned __int128 Wide;
    return static_cast<std::uint64_t>(static_cast<Wide>(x) * r.multiplier >> 64);
}

// The event loop behind every access; called by the inline charges. Processes every event due
// now (timer terminal count, retrace, display start, host sync, key) and then, with interrupts
// enabled, runs the handlers of the requests the interrupt controller passes.
void processEvents(Pc& pc);
// nextEvent from the due times of the devices; whatever moves a due time calls it.
void scheduleNext(Pc& pc);
// A host with nothing to do at a sync before `wanted` lets the syncs up to it pass: the next
// sync is then the last one of the interval's grid at or before `wanted` (never one sooner than
// already due). The syncs keep their times, so a host that asks for the one before each of its
// own deadlines sees the times it would have seen at every sync. Each sync passed over is an
// event less to break the program's fast-forwarded loops.
void deferSync(Pc& pc, Time wanted);

// `count` accesses of `cost` each, exactly as that many charge() calls: the accesses that end
// before the next event go at once, and every event is taken after the access that reaches it.
void chargeAccesses(Pc& pc, Time cost, std::uint64_t count);
// How many accesses of `cost` reach the next event, the one that reaches it included (at least
// one: an access is never split).
std::uint64_t accessesToEvent(const Pc& pc, Time cost);

// Work cycles to clock units, carrying the remainder.
Time cyclesToUnits(Pc& pc, std::uint64_t cycles);
// The same for a length unlikely to come again (a stretch of skipped loop turns or copied
// bytes): not remembered, so that it does not push out the short costs that do come again.
Time cyclesToUnitsOnce(Pc& pc, std::uint64_t cycles);
// spend() for a cost not among the last few, or one that reaches an event.
void spendLong(Pc& pc, std::uint64_t cycles);
// The same for work already converted: `units` from now, leaving `remainder` carried (as
// memoUnits gives them), the events inside taken at their own times.
void spendConverted(Pc& pc, Time units, std::uint64_t remainder);
// One turn of a loop that polls only memory (a flag, the player position), costing `cycles`.
// Consecutive turns with nothing else in between are fast-forwarded to the next event, which
// is exact: only an interrupt can change what such a loop reads. A turn in which an event was
// taken skips nothing: the loop's next turn has to look first. `lookCycles` is the work the
// loop spends between two polls without a bus access (a cli/sti pair around its reads): each
// skipped turn costs it as well.
void pollTurn(Pc& pc, std::uint64_t cycles, std::uint64_t lookCycles = 0);

// sti's end: the processor takes the requests the interrupt controller passes (cli and sti
// themselves are inline, in pc.h).
void takeHeldInterrupts(Pc& pc);

}  // namespace vd::pc
