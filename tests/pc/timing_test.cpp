// The clock: the timer's interrupt rates, the interrupt controller's held requests, cli/sti,
// retrace timing, and the fast-forward of polling loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "pc/bios.h"
#include "pc/pc.h"

namespace vd::pc {
namespace {

std::unique_ptr<Pc> makePc(const char* cpu = "386sx", const char* adapter = "ega") {
    auto pc = std::make_unique<Pc>();
    PcConfig config;
    config.cpu = findCpuProfile(cpu);
    config.adapter = findAdapterProfile(adapter);
    powerOn(*pc, config);
    return pc;
}

struct Counter {
    std::uint64_t calls = 0;
    std::uint64_t workCycles = 0;  // work each of the first longCalls calls does
    std::uint64_t longCalls = ~0ull;
    Time lastAt = 0;
};

void countingHandler(Pc& pc, void* context) {
    auto* c = static_cast<Counter*>(context);
    ++c->calls;
    c->lastAt = pc.now;
    if (c->workCycles && c->calls <= c->longCalls) spend(pc, c->workCycles);
    out8(pc, port::picCommand, picEndOfInterrupt);
}

void programTimer0(Pc& pc, std::uint16_t divisor) {
    cli(pc);
    out8(pc, port::timerControl, 0x34);
    out8(pc, port::timer0, static_cast<std::uint8_t>(divisor));
    out8(pc, port::timer0, static_cast<std::uint8_t>(divisor >> 8));
    sti(pc);
}

void runFor(Pc& pc, Time units) {
    const Time end = pc.now + units;
    while (pc.now < end) spend(pc, 200);
}

TEST(Timer, InterruptRatesFollowTheDivisorExactlyOverTime) {
    struct Case {
        std::uint16_t divisor;
        double perSecond;
    };
    for (const Case c : {Case{99, 12052.3}, Case{65535, 18.2068}, Case{59, 20223.4}}) {
        SCOPED_TRACE(c.divisor);
        auto pc = makePc();
        Counter counter;
        dos::setVector(*pc, 0x08, registerHandler(*pc, countingHandler, &counter));
        programTimer0(*pc, c.divisor);
        const Time start = pc->now;
        runFor(*pc, 10 * unitsPerSecond);
        const double seconds = static_cast<double>(pc->now - start) / unitsPerSecond;
        EXPECT_NEAR(counter.calls / seconds, c.perSecond, c.perSecond * 1e-4 + 0.1);
        // Exactly one interrupt per period: the count is the whole number of periods elapsed.
        const Time period = static_cast<Time>(c.divisor) * unitsPerPitTick;
        EXPECT_EQ(counter.calls, (pc->now - start) / period);
    }
}

TEST(Timer, CountZeroMeans65536AndTheBiosTickAdvances) {
    auto pc = makePc();
    runFor(*pc, unitsPerSecond);
    // The BIOS's own handler counts 18.2065 ticks a second.
    const std::uint32_t ticks = pc->biosData[bda::tickCount] | pc->biosData[bda::tickCount + 1] << 8;
    EXPECT_EQ(ticks, 18u);
}

TEST(InterruptController, AHandlerLongerThanTheIntervalLosesAllButOneHeldRequest) {
    auto pc = makePc("at10");
    Counter counter;
    // 10 MHz AT, divisor 99 (83 us); the first 500 runs of the handler work about 300 us each.
    // Such a handler starves the main flow: each run is followed at once by the one held
    // request and the others are lost, until the handler becomes short again.
    counter.workCycles = 3000;
    counter.longCalls = 500;
    dos::setVector(*pc, 0x08, registerHandler(*pc, countingHandler, &counter));
    programTimer0(*pc, 99);
    const Time start = pc->now;
    runFor(*pc, unitsPerSecond);
    const Time period = 99 * unitsPerPitTick;
    const std::uint64_t due = (pc->now - start) / period;
    // 500 runs of 300 us span about 1,800 periods: all but 500 of their requests are lost,
    // and none after.
    EXPECT_GT(pc->pic.lostIrq0, 1200u);
    EXPECT_LT(pc->pic.lostIrq0, 1400u);
    EXPECT_EQ(counter.calls + pc->pic.lostIrq0 + (pc->pic.requests & 1), due);
}

TEST(InterruptController, CliHoldsTheInterruptUntilSti) {
    auto pc = makePc();
    Counter counter;
    dos::setVector(*pc, 0x08, registerHandler(*pc, countingHandler, &counter));
    programTimer0(*pc, 1000);
    cli(*pc);
    const Time start = pc->now;
    runFor(*pc, 5 * 1000 * unitsPerPitTick);
    EXPECT_EQ(counter.calls, 0u);
    EXPECT_EQ(pc->pic.requests & 1, 1);
    EXPECT_GE(pc->pic.lostIrq0, 3u);
    sti(*pc);
    EXPECT_EQ(counter.calls, 1u);
    EXPECT_GT(counter.lastAt, start);
}

TEST(InterruptController, EndOfInterruptIsNeededBeforeTheNextRequest) {
    auto pc = makePc();
    std::uint64_t calls = 0;
    // A handler that forgets the EOI leaves IRQ 0 in service: no second call.
    dos::setVector(*pc, 0x08, registerHandler(*pc, [](Pc&, void* c) { ++*static_cast<std::uint64_t*>(c); }, &calls));
    programTimer0(*pc, 1000);
    runFor(*pc, 20 * 1000 * unitsPerPitTick);
    EXPECT_EQ(calls, 1u);
}

// The retrace wait exactly as a program writes it.
void waitRetrace(Pc& pc) {
    while (in8(pc, port::inputStatus1) & 8) {
    }
    while (!(in8(pc, port::inputStatus1) & 8)) {
    }
}

// The timer's interrupt runs what its vector holds at that moment, however often another
// value ran before: one program handler, another, the BIOS's, the first again.
TEST(InterruptController, EachInterruptRunsTheHandlerItsVectorHoldsThen) {
    auto pc = makePc();
    Counter a, b;
    const FarPtr first = registerHandler(*pc, countingHandler, &a);
    const FarPtr second = registerHandler(*pc, countingHandler, &b);
    programTimer0(*pc, 59);
    struct Step {
        FarPtr vector;
        bool a, b, bios;  // which of them runs
    };
    for (const Step& step : {Step{first, true, false, false}, Step{second, false, true, false},
                             Step{biosTimerHandler, false, false, true}, Step{first, true, false, false},
                             Step{second, false, true, false}}) {
        dos::setVector(*pc, 0x08, step.vector);
        const std::uint64_t callsA = a.calls, callsB = b.calls;
        const std::uint8_t ticks = pc->biosData[bda::tickCount];
        runFor(*pc, unitsPerSecond / 100);  // about 200 interrupts
        EXPECT_EQ(a.calls > callsA, step.a);
        EXPECT_EQ(b.calls > callsB, step.b);
        EXPECT_EQ(pc->biosData[bda::tickCount] != ticks, step.bios);
    }
}

TEST(Retrace, WaitsAreOneFrameApartAndAWaitInsideARetraceTakesTheNext) {
    for (const char* adapter : {"ega", "vga"}) {
        SCOPED_TRACE(adapter);
        auto pc = makePc("386sx", adapter);
        waitRetrace(*pc);
        const Time first = pc->now;
        const std::uint64_t n = pc->retraces;
        waitRetrace(*pc);  // begun inside the retrace that just started
        EXPECT_EQ(pc->retraces, n + 1);
        const Time frame = unitsPerSecond / pc->adapter->refreshHz;
        EXPECT_NEAR(static_cast<double>(pc->now - first), static_cast<double>(frame), 2.0 * pc->portCost);
        EXPECT_TRUE(inVerticalRetrace(*pc));
    }
}

TEST(Retrace, FastForwardedPollingGivesTheSameRunAsPollingEveryRead) {
    Time ends[2];
    std::uint64_t calls[2];
    for (int variant = 0; variant < 2; ++variant) {
        auto pc = makePc();
        pc->fastForward = variant == 0;
        Counter counter;
        counter.workCycles = 150;
        dos::setVector(*pc, 0x08, registerHandler(*pc, countingHandler, &counter));
        programTimer0(*pc, 74);
        for (int i = 0; i < 30; ++i) waitRetrace(*pc);
        ends[variant] = pc->now;
        calls[variant] = counter.calls;
    }
    EXPECT_EQ(ends[0], ends[1]);
    EXPECT_EQ(calls[0], calls[1]);
}

// The wait for a status bit against the loop of reads it stands for: every read at the same
// time, every interrupt at the same point, with polls skipped or not.
TEST(Retrace, AStatusWaitIsExactlyItsLoopOfReadsAcrossInterrupts) {
    struct Run {
        Time end;
        std::uint64_t accesses, calls;
        Time lastCall;
        std::uint8_t value;
    };
    std::vector<Run> runs;
    for (const bool wait : {false, true}) {
        for (const bool fastForward : {false, true}) {
            SCOPED_TRACE(testing::Message() << "wait " << wait << " fast-forward " << fastForward);
            auto pc = makePc("486", "vga");
            pc->fastForward = fastForward;
            Counter counter;
            counter.workCycles = 90;
            dos::setVector(*pc, 0x08, registerHandler(*pc, countingHandler, &counter));
            programTimer0(*pc, 59);
            std::uint8_t value = 0;
            for (int frame = 0; frame < 12; ++frame) {
                if (wait) {
                    waitInputStatus1(*pc, inputStatus::verticalRetrace, 0);
                    value = waitInputStatus1(*pc, inputStatus::verticalRetrace, inputStatus::verticalRetrace);
                    waitInputStatus1(*pc, inputStatus::displayEnableOff, 0);  // the end of the blank
                } else {
                    while (in8(*pc, port::inputStatus1) & inputStatus::verticalRetrace) {
                    }
                    while (!((value = in8(*pc, port::inputStatus1)) & inputStatus::verticalRetrace)) {
                    }
                    while (in8(*pc, port::inputStatus1) & inputStatus::displayEnableOff) {
                    }
                }
                spend(*pc, 700);
            }
            EXPECT_FALSE(inVerticalRetrace(*pc));
            runs.push_back({pc->now, pc->accesses, counter.calls, counter.lastAt, value});
        }
    }
    EXPECT_GT(runs[0].calls, 12u * 200u);  // the waits crossed many interrupts
    for (const Run& r : runs) {
        EXPECT_EQ(r.end, runs[0].end);
        EXPECT_EQ(r.accesses, runs[0].accesses);
        EXPECT_EQ(r.calls, runs[0].calls);
        EXPECT_EQ(r.lastCall, runs[0].lastCall);
        EXPECT_EQ(r.value, inputStatus::verticalRetrace | inputStatus::displayEnableOff);
    }
}

// Reads of the status that are not a loop: two in a row before other work (a palette's load
// reads both addresses), a read right after a wait has ended, and a wait whose first read ends
// it just after such a read. Each is one read's time, with polls skipped or not.
TEST(Retrace, StatusReadsThatAreNotALoopAreOneReadEach) {
    for (const bool fastForward : {false, true}) {
        SCOPED_TRACE(testing::Message() << "fast-forward " << fastForward);
        auto pc = makePc("386sx", "ega");
        pc->fastForward = fastForward;
        waitInputStatus1(*pc, inputStatus::verticalRetrace, inputStatus::verticalRetrace);
        ASSERT_TRUE(inVerticalRetrace(*pc));
        Time at = pc->now;
        std::uint64_t accesses = pc->accesses;
        const auto oneReadEach = [&](const char* what, int reads) {
            SCOPED_TRACE(what);
            EXPECT_EQ(pc->now - at, reads * pc->portCost);
            EXPECT_EQ(pc->accesses - accesses, static_cast<std::uint64_t>(reads));
            at = pc->now;
            accesses = pc->accesses;
        };
        in8(*pc, port::inputStatus1);
        oneReadEach("the read after a wait's end", 1);
        in8(*pc, port::inputStatus1Mono);
        oneReadEach("the second read in a row", 1);
        waitInputStatus1(*pc, inputStatus::verticalRetrace, inputStatus::verticalRetrace);
        oneReadEach("a wait met at its first read", 1);
        EXPECT_TRUE(inVerticalRetrace(*pc));
    }
}

// A loop that polls only memory, its turns skipped up to each interrupt, against every turn
// taken: the same clock, accesses and interrupts, with turn costs whose conversion the handler's
// own work keeps pushing out of the remembered ones and costs it leaves in place.
TEST(Clock, SkippedPollTurnsAreTheSameRunAsEveryTurn) {
    for (const std::uint64_t turn : {30u, 31u, 1000u}) {
        struct Run {
            Time end;
            std::uint64_t accesses, calls;
            Time lastCall;
        };
        std::vector<Run> runs;
        for (const bool fastForward : {false, true}) {
            SCOPED_TRACE(testing::Message() << turn << " cycles a turn, fast-forward " << fastForward);
            auto pc = makePc("at10");
            pc->fastForward = fastForward;
            Counter counter;
            counter.workCycles = 38;  // the same remembered slot as a 30-cycle turn
            dos::setVector(*pc, 0x08, registerHandler(*pc, countingHandler, &counter));
            programTimer0(*pc, 99);
            for (int stretch = 0; stretch < 40; ++stretch) {
                // Until the handler has run a number of times: only an interrupt changes that.
                const std::uint64_t until = counter.calls + 10 + stretch % 7;
                while (counter.calls < until) pollTurn(*pc, turn);
                spend(*pc, 13 + stretch);  // something else between two waits
            }
            runs.push_back({pc->now, pc->accesses, counter.calls, counter.lastAt});
        }
        EXPECT_GT(runs[0].calls, 400u);
        EXPECT_EQ(runs[1].end, runs[0].end);
        EXPECT_EQ(runs[1].accesses, runs[0].accesses);
        EXPECT_EQ(runs[1].calls, runs[0].calls);
        EXPECT_EQ(runs[1].lastCall, runs[0].lastCall);
    }
}

// A host that lets syncs pass (deferSync), asking each time for the one before its next
// deadline: at each deadline it sees the sync the same run with every sync sees first, each sync
// it gets is one of those, and the run is the same.
TEST(Clock, DeferredSyncsKeepTheirTimesAndChangeNothing) {
    struct Host {
        bool defer;
        std::vector<Time> syncs;
    };
    struct Run {
        Time end;
        std::uint64_t accesses, calls;
        std::vector<Time> syncs;
        Time every;
    };
    std::vector<Run> runs;
    for (const bool defer : {false, true}) {
        auto pc = makePc("386sx", "vga");
        Counter counter;
        counter.workCycles = 90;
        dos::setVector(*pc, 0x08, registerHandler(*pc, countingHandler, &counter));
        programTimer0(*pc, 99);
        Host host{defer, {}};
        pc->host.context = &host;
        pc->host.sync = [](void* context, Pc& p) {
            Host& h = *static_cast<Host*>(context);
            h.syncs.push_back(p.now);
            const Time every = 13 * p.syncInterval / 2;  // the deadlines, off the intervals' grid
            if (h.defer) deferSync(p, std::min(p.now + 20 * p.syncInterval, (p.now / every + 1) * every));
        };
        for (int frame = 0; frame < 40; ++frame) {
            waitInputStatus1(*pc, inputStatus::verticalRetrace, 0);
            waitInputStatus1(*pc, inputStatus::verticalRetrace, inputStatus::verticalRetrace);
            spend(*pc, 900 + 37 * frame);
        }
        runs.push_back({pc->now, pc->accesses, counter.calls, host.syncs, 13 * pc->syncInterval / 2});
    }
    EXPECT_EQ(runs[1].end, runs[0].end);
    EXPECT_EQ(runs[1].accesses, runs[0].accesses);
    EXPECT_EQ(runs[1].calls, runs[0].calls);
    const std::vector<Time>& all = runs[0].syncs;
    const std::vector<Time>& some = runs[1].syncs;
    EXPECT_LT(some.size(), all.size() / 2);
    for (const Time t : some) EXPECT_TRUE(std::binary_search(all.begin(), all.end(), t)) << t;
    int deadlines = 0;
    for (Time d = runs[0].every; d < all.back(); d += runs[0].every, ++deadlines) {
        const auto first = [d](const std::vector<Time>& syncs) { return *std::lower_bound(syncs.begin(), syncs.end(), d); };
        EXPECT_EQ(first(some), first(all)) << "deadline " << d;
    }
    EXPECT_GT(deadlines, 50);
}

TEST(Clock, SpendIsInterruptibleAndExactOverManyCalls) {
    auto pc = makePc("at10");
    const Time start = pc->now;
    for (int i = 0; i < 1000; ++i) spend(*pc, 7);  // 7,000 cycles at 10 MHz = 700 us
    const Time expected = 7000 * unitsPerSecond / 10'000'000;
    EXPECT_LE(pc->now - start - expected, 1u);
}

// The BIOS's long stretches of memory writes (a mode set clears the planes or the text buffer,
// a teletype line feed scrolls) run with interrupts enabled: a fast timer interrupt runs once
// per period that the stretch holds, none held back and lost.
TEST(Clock, LongBiosStretchesRunTheTimerHandlerOncePerPeriod) {
    struct Case {
        const char* what;
        const char* cpu;
        const char* adapter;
        void (*call)(Pc&);
    };
    const auto scroll = [](Pc& pc) {
        for (int i = 0; i < 30; ++i) bios::teletype(pc, 0x0A);
    };
    for (const Case c : {Case{"mode 10h", "386sx", "ega", [](Pc& pc) { bios::setMode(pc, 0x10); }},
                         Case{"mode 0Dh", "at10", "vga", [](Pc& pc) { bios::setMode(pc, 0x0D); }},
                         Case{"mode 03h", "486", "ega", [](Pc& pc) { bios::setMode(pc, 0x03); }},
                         Case{"scrolling", "at10", "ega", +scroll}}) {
        SCOPED_TRACE(c.what);
        auto pc = makePc(c.cpu, c.adapter);
        Counter counter;
        dos::setVector(*pc, 0x08, registerHandler(*pc, countingHandler, &counter));
        programTimer0(*pc, 59);  // 20.2 kHz
        runFor(*pc, unitsFromMilliseconds(1));
        const std::uint64_t before = counter.calls;
        const Time start = pc->now;
        c.call(*pc);
        const Time period = 59 * unitsPerPitTick;
        const Time periods = (pc->now - start) / period;
        ASSERT_GT(periods, 10u);
        EXPECT_NEAR(static_cast<double>(counter.calls - before), static_cast<double>(periods), 1.0);
        EXPECT_EQ(pc->pic.lostIrq0, 0u);
    }
}

// A bulk charge is exactly its accesses one by one: the same end time, the same handler calls at
// the same times, also where an access ends exactly on the interrupt.
TEST(Clock, BulkAccessesEqualSingleAccessesExactly) {
    struct Run {
        Time end;
        std::uint64_t calls, accesses;
        Time lastAt;
        bool operator==(const Run&) const = default;
    };
    enum Variant { writes, fill, charges, bulk };
    constexpr Time exact = ~Time{0};
    const auto run = [exact](Variant variant, std::uint32_t count, std::uint16_t divisor, Time cost) {
        auto pc = makePc("at10");
        Counter counter;
        dos::setVector(*pc, 0x08, registerHandler(*pc, countingHandler, &counter));
        programTimer0(*pc, divisor);
        bios::setMode(*pc, 0x10);
        if (cost == exact) cost = pc->timer.nextIrq0 - pc->now;  // the first access reaches it
        if (cost) pc->memoryCost = cost;
        switch (variant) {
            case writes:
                for (std::uint32_t i = 0; i < count; ++i) vramWrite(*pc, static_cast<std::uint16_t>(i), 0x55);
                break;
            case fill: vramFill(*pc, 0, 0x55, count); break;
            case charges:
                for (std::uint32_t i = 0; i < count; ++i) charge(*pc, pc->memoryCost);
                break;
            case bulk: chargeAccesses(*pc, pc->memoryCost, count); break;
        }
        return Run{pc->now, counter.calls, pc->accesses, counter.lastAt};
    };
    for (const Time cost : {Time{0}, exact}) {  // 0: the adapter's own
        for (const std::uint16_t divisor : {59, 99, 150}) {
            for (const std::uint32_t count : {1u, 17u, 5000u, 70000u}) {
                SCOPED_TRACE(testing::Message() << cost << " " << divisor << " " << count);
                const Run single = run(writes, count, divisor, cost);
                EXPECT_GT(single.calls, 0u);
                EXPECT_TRUE(single == run(fill, count, divisor, cost));
                EXPECT_TRUE(single == run(charges, count, divisor, cost));
                EXPECT_TRUE(single == run(bulk, count, divisor, cost));
            }
        }
    }
}

// The load meter: a timer handler that takes nearly all of each period saturates the machine,
// one that takes a part of it does not; the message names the machine, the share and the rate.
// The multiply that stands in for a division by the same divisor: exact up to its limit (and
// divided beyond), for divisors from 1 to 2^63 and dividends around every edge.
TEST(Clock, AReciprocalDividesExactly) {
    const std::uint64_t divisors[] = {1, 2, 3, 7, 1'000, 8'400, 12'345, 33'000'000, 4'294'967'297ull,
                                      0xFFFF'FFFF'FFFF'FFFFull / 3, 0x8000'0000'0000'0000ull};
    std::uint64_t seed = 88'172'645'463'325'252ull;
    for (const std::uint64_t d : divisors) {
        const pc::Reciprocal r = pc::reciprocalOf(d);
        std::vector<std::uint64_t> xs = {0, 1, d - 1, d, d + 1, 2 * d - 1, r.limit - 1, r.limit, r.limit + 1, ~0ull};
        for (std::uint64_t k = 1; k < 1'000'000'000'000ull && k * d / d == k; k *= 10) {
            xs.push_back(k * d - 1);
            xs.push_back(k * d);
        }
        for (int i = 0; i < 2'000; ++i) {
            seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
            xs.push_back(seed >> (i % 64));
        }
        for (const std::uint64_t x : xs) ASSERT_EQ(pc::divide(x, r), x / d) << x << " / " << d;
    }
}

TEST(Clock, ALoadMeterTellsASaturatedMachine) {
    struct Case {
        std::uint64_t workCycles;  // of the handler, each interrupt
        bool saturated;
    };
    for (const Case c : {Case{380, true}, Case{200, false}}) {  // at 10 MHz, with entry and EOI: 48 and 30 us of 49.4
        SCOPED_TRACE(c.workCycles);
        auto pc = makePc("at10");
        Counter counter;
        counter.workCycles = c.workCycles;
        dos::setVector(*pc, 0x08, registerHandler(*pc, countingHandler, &counter));
        programTimer0(*pc, 59);  // 20.2 kHz
        LoadMeter meter;
        int stretches = 0;
        while (stretches < 3) {
            spend(*pc, 50);
            if (measureLoad(meter, *pc)) ++stretches;
        }
        EXPECT_EQ(meter.saturated, c.saturated) << meter.share;
        if (c.saturated) {
            EXPECT_GT(meter.share, 0.95);
            EXPECT_EQ(meter.saturatedSince, 0u) << "saturated from the first stretch on";
            EXPECT_EQ(saturationMessage(*pc, meter.share),
                      "the emulated 10 MHz AT (80286) spends " + std::to_string(static_cast<int>(meter.share * 100)) +
                          "% of its time mixing at 20 kHz: the demo cannot keep up; choose a lower rate or a "
                          "faster processor");
        } else {
            EXPECT_LT(meter.share, 0.7);
        }
    }
}

TEST(Keyboard, EachMakeAndBreakRaisesOneInterruptAndReachesTheBiosBuffer) {
    auto pc = makePc();
    queueKey(*pc, pc->now + 1000, 0x1C);  // ENTER
    queueKey(*pc, pc->now + 2000, 0x9C);
    queueKey(*pc, pc->now + 3000, 0x13);  // R
    EXPECT_EQ(bios::readKey(*pc), 0x1C0D);
    EXPECT_EQ(bios::readKey(*pc), 0x1372);
    EXPECT_THROW(bios::readKey(*pc), RunError);  // nothing more will come
}

// A turn of the BIOS's wait for a key is the look at the buffer (two words read) and the poll:
// skipping turns before the next interrupt ends the wait where the turns one by one do.
TEST(Keyboard, TheWaitForAKeySkipsExactlyItsTurns) {
    struct End {
        Time now;
        std::uint64_t accesses, calls;
    };
    std::vector<End> ends;
    for (const bool fastForward : {false, true}) {
        SCOPED_TRACE(fastForward);
        auto pc = makePc("at10");
        pc->fastForward = fastForward;
        Counter counter;
        counter.workCycles = 38;
        dos::setVector(*pc, 0x08, registerHandler(*pc, countingHandler, &counter));
        programTimer0(*pc, 99);  // 12 kHz: many interrupts while it waits
        const Time period = 99 * unitsPerPitTick;
        queueKey(*pc, pc->now + 40 * period + 123, 0x1C);  // ENTER
        queueKey(*pc, pc->now + 41 * period, 0x9C);
        queueKey(*pc, pc->now + 90 * period + 7, 0x13);  // R
        EXPECT_EQ(bios::readKey(*pc), 0x1C0D);
        EXPECT_EQ(bios::readKey(*pc), 0x1372);
        ends.push_back({pc->now, pc->accesses, counter.calls});
    }
    EXPECT_GT(ends[0].calls, 80u);
    EXPECT_EQ(ends[1].now, ends[0].now);
    EXPECT_EQ(ends[1].accesses, ends[0].accesses);
    EXPECT_EQ(ends[1].calls, ends[0].calls);
}

}  // namespace
}  // namespace vd::pc
