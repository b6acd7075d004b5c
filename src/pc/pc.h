// The emulated PC: one clock, the bus, the adapter, the timer, the interrupt controller, the
// keyboard controller, the sound devices, the BIOS data area and the interrupt vectors.
//
// The demo reaches it only as a DOS program reaches a PC: port reads and writes, display memory
// at A000h, the text buffer at B800h, the BIOS data area, BIOS and DOS calls, cli/sti. Every
// access charges its cost to the clock; whenever the clock passes a due event (timer terminal
// count, retrace, key) the event is processed, and with interrupts enabled the handler on its
// vector runs at once, its own accesses advancing the clock with interrupts disabled.
//
// This header holds the machine itself (struct Pc), power-on and the program's run (pc.cpp),
// and the inline fast paths of every access, which need the whole machine: charge and spend
// (the rest of the clock in clock.h), in8 and out8 (the rest of the bus in bus.h). Each chip has
// a file of its own: clock, bus, memory, ega and display (the beam, Input Status 1), timer (with
// port 61h), pic, keyboard, sound_devices, bios; report.cpp passes trace events to the host.
#pragma once
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/bus.h"
#include "pc/clock.h"
#include "pc/display.h"
#include "pc/ega.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/pic.h"
#include "pc/sound_devices.h"
#include "pc/timer.h"
#include "pc/trace.h"

namespace vd::pc {

struct Pc;

struct FarPtr {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
    friend bool operator==(const FarPtr&, const FarPtr&) = default;
};

using InterruptHandler = void (*)(Pc& pc, void* context);

// A main flow of like turns whose timer interrupts follow from the clock alone (see Flow).
struct Flow;
// A handler's run through the timer interrupts of such a flow (HandlerEntry::through).
using FlowRun = void (*)(Pc& pc, void* context, Flow& flow);

// Where the BIOS's own handlers and the program's handlers live, for vectors and tests.
constexpr std::uint16_t biosSegment = 0xF000;
constexpr FarPtr biosTimerHandler{0xF000, 0xFEA5};
constexpr FarPtr biosKeyboardHandler{0xF000, 0xE987};
constexpr FarPtr biosDummyHandler{0xF000, 0xFF53};  // iret
constexpr std::uint16_t programHandlerSegment = 0x1234;

// Where the PC hands its output and asks its host. Every member may be null.
struct HostHooks {
    void* context = nullptr;
    // Asked at the start of each frame's display; scanning costs host time, so a host that
    // shows or stores only some frames says which.
    bool (*wantFrame)(void* context, std::uint64_t number) = nullptr;
    void (*frame)(void* context, const Frame& frame) = nullptr;
    // Called every syncInterval of virtual time (unless the host defers it, see deferSync) and
    // at each retrace: keys, throttling, stops.
    void (*sync)(void* context, Pc& pc) = nullptr;
    // The one observer of the program's events (only while `tracing`, see Pc).
    void (*event)(void* context, const Pc& pc, const Event& event) = nullptr;
    // The program waits for a key through the BIOS and the buffer is empty.
    void (*waitingForKey)(void* context, Pc& pc) = nullptr;
    AudioReport audio = nullptr;
};

// The program called DOS terminate; unwinds the program's flow to runProgram.
struct ProgramExit {
    int code;
};

// The host stopped the run (--until reached, window closed, signal): unwinds to runProgram.
struct RunStopped {
    int code;
    std::string reason;
};

// A fault of the run itself (the program waits for a key that can never come, or spins without
// the clock moving). Unwinds to the host, which reports it.
struct RunError : std::runtime_error {
    int code;
    RunError(int exitCode, const std::string& what) : std::runtime_error(what), code(exitCode) {}
};

struct PcConfig {
    const CpuProfile* cpu = nullptr;      // default profile when null
    const AdapterProfile* adapter = nullptr;
    std::uint16_t lpt1 = 0x378;           // BIOS data area LPT words; 0 for none
    std::uint16_t lpt2 = 0;
    bool soundBlasterPresent = true;
    std::uint16_t soundBlasterBase = 0x220;
    std::string commandTail;              // text after the program name, without the 0Dh
};

struct HandlerEntry {
    InterruptHandler handler;
    void* context;
    FlowRun through = nullptr;  // for the timer's vector; none: the event loop takes each interrupt
};

// What a vector on the BIOS's bare iret runs.
inline void bareIret(Pc&, void*) {}

struct Pc {
    const CpuProfile* cpu = nullptr;
    const AdapterProfile* adapter = nullptr;

    Time now = 0;
    Time nextEvent = 0;  // earliest of the due times below
    Time nextOther = 0;  // the earliest of them but the timer's, as scheduleNext last found it

    // Costs in clock units, from the profiles.
    Time portCost = 0;
    Time memoryCost = 0;
    Time interruptCost = 0;
    std::uint64_t cycleNumerator = 0;    // units per work cycle, as a fraction
    std::uint64_t cycleDenominator = 1;
    Reciprocal denominator;  // of cycleDenominator
    std::uint64_t cycleRemainder = 0;
    // The last few conversions, cycles -> (quotient, remainder) of cycles x numerator / denominator:
    // the same short costs come again and again, and a division is dear.
    struct CycleMemo {
        std::uint64_t cycles = 0, quotient = 0, remainder = 0;  // 0 cycles: 0 units, exactly
    };
    std::array<CycleMemo, 8> cycleMemo{};
    // The slot of a cost: its low bits, with those above a byte folded in, so that the output
    // routine's mix (286 cycles) and a poll turn of 30 do not push each other out.
    static std::size_t memoSlot(std::uint64_t cycles) { return (cycles + (cycles >> 8)) & 7; }

    bool interruptsEnabled = true;
    int handlerDepth = 0;
    Time handlerTime = 0;  // spent in interrupt handlers, entry included (the host's load figure)
    bool processingEvents = false;

    Timer timer;
    InterruptController pic;
    KeyboardController keyboard;
    SoundDevices sound;

    std::array<FarPtr, 256> vectors{};
    std::vector<HandlerEntry> handlers;  // far pointers in the handler segment index this
    // The vector value last taken and what it runs (handlers only grow, so an entry stays what it
    // was): the timer's vector comes again and again. At first the BIOS's bare iret.
    FarPtr lastTarget = biosDummyHandler;
    HandlerEntry lastHandler{&bareIret, nullptr};
    std::array<std::uint8_t, 256> biosData{};  // segment 0040h
    std::array<std::uint8_t, 256> psp{};       // the program segment prefix

    // Display timing: retrace n begins at n x framePeriod; its frame is displayed from
    // displayDelay after that.
    Time framePeriod = 0;
    Time retraceLength = 0;
    Time displayDelay = 0;
    std::uint64_t retraces = 0;  // retraces begun since power-on
    Time nextRetrace = 0;
    Time nextDisplayStart = 0;

    Time syncInterval = 0;
    Time nextSync = 0;
    Time keyboardDue = ~Time{0};  // the next key event's time while the controller can take it

    // Polling loops that read the same thing again and again are fast-forwarded: these tell a
    // repeated read from a read after other work.
    std::uint64_t accesses = 0;
    std::uint64_t lastPollAccess = ~0ull;
    // Off only to check that the shortcuts change nothing: skipping polls, a sound routine
    // charged in one step, the timer's interrupt taken without the general event search.
    bool fastForward = true;

    HostHooks host;
    bool tracing = false;  // a host wants trace events (the demo may skip building them)
    Frame frame;           // reused for each scanned frame
    // The wanted frame is scanned as the beam passes its lines: before display memory changes,
    // the lines already drawn are taken from it as they were; the rest at the next retrace.
    bool scanPending = false;
    int scannedLines = 0;
    Time lineTime = 1;     // of the frame's own lines
    // Changes of display or text memory: a count, bumped before each. A frame whose memory and
    // display state are those of the last frame scanned whole is not scanned again.
    std::uint64_t displayWrites = 0;
    std::uint64_t frameStartWrites = 0;    // the count when the frame being taken began
    std::uint64_t scannedWrites = ~0ull;   // the count `frame` was scanned whole at; ~0: none
    DisplayState scannedState;             // and the state it was scanned with
    bool scannedCursorOn = false;
    bool reusingFrame = false;  // the frame being taken may be the previous one again
    bool waitingForKey = false;

    // Who answers each port below 400h (the ports above are worked out at each access).
    std::array<PortOwner, 0x400> readOwner{};
    std::array<PortOwner, 0x400> writeOwner{};

    // Last: its 256 KB of display memory would push the fields above apart in the cache.
    Ega ega;
};

// Power on: profiles, memory cleared, BIOS handlers and data, mode 03h, timer 0 at 18.2 Hz.
void powerOn(Pc& pc, const PcConfig& config);

// Runs a program's entry routine until it terminates; returns its exit code. A RunStopped
// thrown by the host ends the run with that code. RunError passes through to the caller.
using ProgramEntry = void (*)(Pc& pc, void* context);
int runProgram(Pc& pc, ProgramEntry entry, void* context);

// An access of `cost`: the clock moves, and the events it reaches are taken.
inline void charge(Pc& pc, Time cost) {
    pc.now += cost;
    ++pc.accesses;
    if (pc.now >= pc.nextEvent) processEvents(pc);
}

// `cycles` converted: cycles x numerator = quotient x denominator + remainder. False, changing
// nothing, when cycles x numerator does not fit in 64 bits.
inline bool conversionOf(const Pc& pc, std::uint64_t cycles, Pc::CycleMemo& memo) {
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(cycles, pc.cycleNumerator, &product)) return false;
    memo = {cycles, product / pc.cycleDenominator, product % pc.cycleDenominator};
    return true;
}

// A conversion carried on from the remainder `r`: the units, and in `r` the remainder that
// follows them. (cycles x N + r) / D with cycles x N = q x D + s and r, s < D is q or q + 1.
inline Time carriedUnits(const Pc& pc, const Pc::CycleMemo& memo, std::uint64_t& r) {
    r += memo.remainder;
    Time units = memo.quotient;
    if (r >= pc.cycleDenominator) {
        r -= pc.cycleDenominator;
        ++units;
    }
    return units;
}

// A remembered conversion applied to the machine's carried remainder: the units, and in `r` the
// remainder that follows them.
inline Time memoUnits(const Pc& pc, const Pc::CycleMemo& memo, std::uint64_t& r) {
    r = pc.cycleRemainder;
    return carriedUnits(pc, memo, r);
}

// cyclesToUnits with the remembered conversions looked at inline: the units of `cycles` of work
// from now, the carried remainder moved on past them.
inline Time workUnits(Pc& pc, std::uint64_t cycles) {
    const Pc::CycleMemo& memo = pc.cycleMemo[Pc::memoSlot(cycles)];
    if (memo.cycles != cycles) return cyclesToUnits(pc, cycles);
    std::uint64_t r = 0;
    const Time units = memoUnits(pc, memo, r);
    pc.cycleRemainder = r;
    return units;
}

// Computation the real processor paid for: `cycles` of work (see CpuProfile). The common case,
// a cost converted before and ending before the next event, is done here.
inline void spend(Pc& pc, std::uint64_t cycles) {
    const Pc::CycleMemo& memo = pc.cycleMemo[Pc::memoSlot(cycles)];
    if (memo.cycles == cycles) {
        std::uint64_t r = 0;
        const Time units = memoUnits(pc, memo, r);
        if (pc.now + units < pc.nextEvent) {
            pc.cycleRemainder = r;
            pc.now += units;
            return;
        }
    }
    spendLong(pc, cycles);
}

// The processor's interrupt flag: cli and sti each cost flagCycles of work.
constexpr std::uint64_t flagCycles = 3;
inline void cli(Pc& pc) {
    spend(pc, flagCycles);
    pc.interruptsEnabled = false;
}
inline void sti(Pc& pc) {
    spend(pc, flagCycles);
    pc.interruptsEnabled = true;
    if (pc.handlerDepth == 0 && deliverableIrq(pc.pic) >= 0) takeHeldInterrupts(pc);
}

// Ports. Input Status 1, which a program polls, goes straight to the adapter's beam; a sound
// routine's accesses at every sample (the DSP's status and data, the first DAC's level and
// strobes, the end of interrupt) straight to their device.
inline std::uint8_t in8(Pc& pc, std::uint16_t port) {
    charge(pc, pc.portCost);
    if (port == port::inputStatus1 || port == port::inputStatus1Mono) return inputStatus1Read(pc);
    if (port < pc.readOwner.size() && pc.readOwner[port] == PortOwner::blaster)
        return dspRead(pc.sound.blaster, static_cast<std::uint16_t>(port - pc.sound.blaster.base), pc.now);
    return portRead(pc, port);
}
inline void out8(Pc& pc, std::uint16_t port, std::uint8_t value) {
    charge(pc, pc.portCost);
    if (port < pc.writeOwner.size()) {
        switch (pc.writeOwner[port]) {
            case PortOwner::lpt1Data:
                lptDataWrite(pc.sound.lpt[0], AudioSource::lptDac1, value, pc.now, pc.host.audio, pc.host.context);
                return;
            case PortOwner::lpt1Control: lptControlWrite(pc.sound.lpt[0], value); return;
            case PortOwner::blaster:
                if (port == pc.sound.blaster.base + dsp::writeBuffer) {
                    dspWrite(pc.sound.blaster, value, pc.now, pc.host.audio, pc.host.context);
                    return;
                }
                break;
            case PortOwner::board:
                if (port == port::picCommand) {
                    picCommandWrite(pc.pic, value);
                    return;
                }
                break;
            default: break;
        }
    }
    portWrite(pc, port, value);
}

// Before a change of display or text memory: the lines the beam has drawn of a frame being
// taken are scanned as they were, and the change is counted. Every writer of display or text
// memory calls it first; a change it does not see may leave a frame handed over as unchanged.
inline void beforeDisplayWrite(Pc& pc) {
    if (pc.scanPending) scanDrawnLines(pc);
    ++pc.displayWrites;
}

// A handler routine of the program gets a far address that DOS can store in a vector.
FarPtr registerHandler(Pc& pc, InterruptHandler handler, void* context, FlowRun through = nullptr);

// A main flow of like turns that touch nothing an interrupt handler looks at or changes, so that
// the timer interrupts it meets come at times that follow from the clock alone: a wait polling
// the beam's status or the player's position, a copy within display memory. Each turn is work,
// spent as spend() spends it (each piece converted at its start, carrying the remainder; an
// event due inside is taken at its own time), then `accesses` bus accesses of `cost` units each
// (an event is taken at the end of the access that reaches it; accesses of no cost only count).
// The work is `lead` cycles, then `held` with interrupts held off (a cli's and an sti's work:
// a request that comes then is taken at its end), then `cycles`. The flow stands at a turn's
// start, has `turns` left, and ends with the first turn that ends at or past `until`.
struct Flow {
    Pc::CycleMemo lead, held, work;  // each piece of work, converted (conversionOf)
    Pc::CycleMemo whole;             // and the turn's whole work
    Time cost;
    std::uint64_t accesses;
    std::uint64_t turns;
    Time until;
    Reciprocal turn;  // the divisor of a whole turn's most units
};
// The flow, or false when its work cannot be converted in 64 bits or it would take no time.
inline bool makeFlow(const Pc& pc, std::uint64_t cycles, Time cost, std::uint64_t accesses, std::uint64_t turns,
                     Time until, Flow& flow, std::uint64_t lead = 0, std::uint64_t held = 0);

// The timer interrupts such a flow meets, taken by the timer's handler one after another for as
// long as each is the one event due and runs in one step (see runFlowInterrupts), with the
// flow's turns up to and between them. Returns at a turn's start (the flow's `turns` tell how
// many were made), or when a handler ended at or past `until`. Without a handler that can, or
// with the processor not taking the timer's request at once (interrupts disabled, in a handler,
// a request held or in service, the line masked), it changes nothing.
void runThroughInterrupts(Pc& pc, Flow& flow);

// What a flow's turns are, for a run made for them (flowShape).
enum class FlowShape {
    reads,     // no work: the turns are all alike (a wait's reads)
    work,      // work and accesses, no look (a copy's bytes)
    withLook,  // a lead and held work before the work (a wait that looks with interrupts held off)
};
inline FlowShape flowShape(const Flow& flow) {
    if (flow.whole.quotient == 0 && flow.whole.remainder == 0 && flow.cost != 0) return FlowShape::reads;
    return flow.lead.cycles == 0 && flow.held.cycles == 0 ? FlowShape::work : FlowShape::withLook;
}

inline bool makeFlow(const Pc& pc, std::uint64_t cycles, Time cost, std::uint64_t accesses, std::uint64_t turns,
                     Time until, Flow& flow, std::uint64_t lead, std::uint64_t held) {
    if (!conversionOf(pc, lead, flow.lead) || !conversionOf(pc, held, flow.held) || !conversionOf(pc, cycles, flow.work) ||
        !conversionOf(pc, lead + held + cycles, flow.whole))
        return false;
    flow.cost = cost;
    flow.accesses = accesses;
    flow.turns = turns;
    flow.until = until;
    const Time most = flow.whole.quotient + (flow.whole.remainder != 0) + accesses * cost;
    if (most == 0) return false;
    flow.turn = reciprocalOf(most);
    return true;
}

// The run behind a handler's FlowRun: the flow's turns that end before the next event (and before
// `until`) at once, then, while the next event is the timer's request reached inside the flow's
// next turn before `until` with nothing else due by the time it is taken (what the event loop
// would take as its timer interrupt alone), the handler offered it. The machine's clock, counts,
// carried remainder, handler time and due times are the run's own meanwhile (nothing else looks
// at them) and handed back at its end; it returns at a turn's start, or when a handler ended at
// or past `until`.
// `step` is the handler in one step: step.plan(start, r, end) works out its end from its start
// after the entry and the carried remainder `r` (moved on past the handler's work), or says it
// cannot run in one step (false: nothing is changed); step.commit() then makes its effects, its
// accesses counted as Step::accesses. The handler must end before the next event less the rest
// of the flow's turn, which is converted after it.
// `shape` is flowShape's; `oneRead`: reads of one access a turn (a wait polling a port), the
// request always taken after the next one.
template <FlowShape shape, bool oneRead = false, class Step>
inline void runFlowInterruptsOf(Pc& pc, Flow& flow, Step& step) {
    static_assert(!oneRead || shape == FlowShape::reads);
    constexpr bool reads = shape == FlowShape::reads;
    constexpr bool withLook = shape == FlowShape::withLook;
    const Time cost = flow.cost, until = flow.until, period = irq0Period(pc.timer);
    const std::uint64_t perTurn = oneRead ? 1 : flow.accesses;
    const Time ofAccesses = perTurn * cost, quotient = flow.whole.quotient;
    Time now = pc.now, nextIrq0 = pc.timer.nextIrq0, nextEvent = pc.nextEvent, handlerTime = pc.handlerTime;
    std::uint64_t accesses = pc.accesses, r = pc.cycleRemainder, turns = flow.turns;
    for (;;) {
        const Time due = nextEvent;
        const Time limit = due < until ? due : until;
        if (limit <= now || turns == 0) break;
        // The turns that surely end before `limit`, each at most the divisor long, at once.
        std::uint64_t whole = divide(limit - now - 1, flow.turn);
        if (whole > turns) whole = turns;
        Time work = 0;  // of the turn that reaches `limit`
        if constexpr (reads) {
            now += whole * ofAccesses;
        } else if (whole > 0) {
            const std::uint64_t total = r + whole * flow.whole.remainder;
            const std::uint64_t carried = divide(total, pc.denominator);
            now += whole * (quotient + ofAccesses) + carried;
            r = total - carried * pc.cycleDenominator;
        }
        accesses += whole * perTurn;
        turns -= whole;
        if constexpr (!reads) {
            // Then one by one while the next still ends before it.
            for (; turns > 0; --turns) {
                std::uint64_t next = r;
                work = carriedUnits(pc, flow.whole, next);
                if (now + work + ofAccesses >= limit) break;
                now += work + ofAccesses;
                r = next;
                accesses += perTurn;
            }
        }
        if (turns == 0 || due >= until || due != nextIrq0) break;
        // The next turn reaches the request: after its work, at the end of the access that
        // reaches it; or inside the work, piece by piece: the lead (interrupts enabled), the held
        // work (a request is taken at its end), the work, the rest of it after the handler.
        Time taken = now + work;
        Time restOfWork = 0;
        std::uint64_t before = 0;  // the turn's accesses made when it is taken
        int workAfter = 0;         // the pieces converted after the handler: 2 held and work, 1 work
        std::uint64_t converted = r;
        if constexpr (oneRead) {
            // The reads made end before the due time, so the next one ends at or past it.
            taken += cost;
            before = 1;
        } else if (reads || due > taken) {
            do {
                taken += cost;
                ++before;
            } while (taken < due);
            if constexpr (!reads) carriedUnits(pc, flow.whole, converted);
        } else {
            taken = due;
            Time at = now;
            const Time lead = withLook ? carriedUnits(pc, flow.lead, converted) : 0;
            if (due <= at + lead) {
                restOfWork = at + lead - due;
                workAfter = 2;
            } else {
                at += lead;
                const Time held = withLook ? carriedUnits(pc, flow.held, converted) : 0;
                if (due <= at + held) {
                    taken = at + held;
                    workAfter = 1;
                } else {
                    at += held;
                    restOfWork = at + carriedUnits(pc, flow.work, converted) - due;
                }
            }
        }
        if (taken >= until) break;
        const Time next = due + period;
        const Time other = pc.nextOther;
        if (other <= taken || next <= taken) break;
        const Time start = taken + pc.interruptCost;
        const Time after = next < other ? next : other;  // the next event once it is taken
        if (start >= after) break;
        Time end = 0;
        if (!step.plan(start, converted, end)) break;
        Time rest = oneRead ? 0 : restOfWork + (perTurn - before) * cost;
        if constexpr (withLook) {
            if (workAfter >= 2) rest += carriedUnits(pc, flow.held, converted);
            if (workAfter >= 1) rest += carriedUnits(pc, flow.work, converted);
        }
        if (end + rest >= after) break;
        // Taken: the turn's accesses, the entry, the handler's.
        accesses += perTurn + 1 + Step::accesses;
        nextIrq0 = next;
        nextEvent = after;
        r = converted;
        step.commit();
        handlerTime += end - taken;
        now = end + rest;
        --turns;
        if (now >= until) break;
    }
    pc.now = now;
    pc.timer.nextIrq0 = nextIrq0;
    pc.nextEvent = nextEvent;
    pc.handlerTime = handlerTime;
    pc.accesses = accesses;
    pc.cycleRemainder = r;
    flow.turns = turns;
}
// The run made for the flow's shape, and for a wait that reads one port a turn.
template <class Step>
inline void runFlowInterrupts(Pc& pc, Flow& flow, Step& step) {
    switch (flowShape(flow)) {
        case FlowShape::reads:
            if (flow.accesses == 1)
                runFlowInterruptsOf<FlowShape::reads, true>(pc, flow, step);
            else
                runFlowInterruptsOf<FlowShape::reads>(pc, flow, step);
            break;
        case FlowShape::work: runFlowInterruptsOf<FlowShape::work>(pc, flow, step); break;
        case FlowShape::withLook: runFlowInterruptsOf<FlowShape::withLook>(pc, flow, step); break;
    }
}

// How much of the machine's time its interrupt handlers take, over stretches of virtual time:
// a host calls measureLoad from its sync hook. When the handlers leave the main program almost
// nothing (saturatedShare or more of a whole stretch), the machine is saturated: the demo cannot
// keep up, and a host says so.
constexpr double saturatedShare = 0.95;
struct LoadMeter {
    Time stretch = 2 * unitsPerSecond;
    Time started = 0;         // of the stretch being measured
    Time handlerAtStart = 0;  // pc.handlerTime then
    double share = 0;         // of the last whole stretch
    bool saturated = false;   // the last whole stretch was
    Time saturatedSince = 0;  // start of the unbroken run of saturated stretches
};
// Returns true when a stretch has just ended (share and saturated are then new).
bool measureLoad(LoadMeter& meter, const Pc& pc);
// "the emulated 10 MHz AT (80286) spends 97% of its time mixing at 20 kHz: the demo cannot keep
// up; choose a lower rate or a faster processor"
std::string saturationMessage(const Pc& pc, double share);

// Hands an event to the host's observer (no virtual time).
void report(Pc& pc, const Event& event);
// The text screen as it is now.
ScreenEvent screenEvent(const Pc& pc);
// A text screen line decoded from code page 437 to UTF-8 (for the trace and the terminal).
std::string textLineUtf8(const Pc& pc, int row);


}  // namespace vd::pc
