// A machine whose timer interrupt leaves the program almost no time: the headless host runs it on
// for a bounded stretch, then ends with its own status and says what the machine spends its time
// on. A machine that only comes near it runs to its end.
#include <gtest/gtest.h>

#include <string>

#include "host/headless.h"
#include "pc/bios.h"

namespace vd::host {
namespace {

struct Heavy {
    std::uint64_t workCycles = 0;
    std::uint64_t mainTurns = 0;  // the program's own loop, as far as it came
};

void heavyHandler(pc::Pc& pc, void* context) {
    pc::spend(pc, static_cast<Heavy*>(context)->workCycles);
    pc::out8(pc, pc::port::picCommand, pc::picEndOfInterrupt);
}

// Installs the handler at 20 kHz and counts turns for 100 s of virtual time.
void heavyMain(pc::Pc& pc, void* context) {
    auto& heavy = *static_cast<Heavy*>(context);
    pc::dos::setVector(pc, 0x08, pc::registerHandler(pc, &heavyHandler, &heavy));
    pc::cli(pc);
    pc::out8(pc, pc::port::timerControl, 0x34);
    pc::out8(pc, pc::port::timer0, 59);
    pc::out8(pc, pc::port::timer0, 0);
    pc::sti(pc);
    while (pc.now < 100 * pc::unitsPerSecond) {
        pc::spend(pc, 100);
        ++heavy.mainTurns;
    }
    pc::dos::terminate(pc, 0);
}

TEST(Saturation, AMachineLeftNoTimeEndsWithItsOwnStatusAndSaysWhy) {
    struct Case {
        std::uint64_t workCycles;
        bool ends;
    };
    for (const Case c : {Case{380, true}, Case{300, false}}) {  // of 49.4 us at 10 MHz, with entry and EOI: 48 and 40 us
        SCOPED_TRACE(c.workCycles);
        HeadlessOptions options;
        options.machine.cpu = pc::findCpuProfile("at10");
        options.keys = {};
        Heavy heavy{c.workCycles};
        const HeadlessResult r = runProgramHeadless(options, Program{&heavyMain, &heavy});
        if (c.ends) {
            EXPECT_EQ(r.exitCode, saturatedExitStatus);
            EXPECT_NE(r.error.find("the emulated 10 MHz AT (80286) spends 9"), std::string::npos) << r.error;
            EXPECT_NE(r.error.find("of its time mixing at 20 kHz: the demo cannot keep up"), std::string::npos) << r.error;
            // A minute of saturation, from the first stretch: it ends between 60 and 64 s.
            EXPECT_GE(r.end, 60 * pc::unitsPerSecond);
            EXPECT_LT(r.end, 64 * pc::unitsPerSecond);
            EXPECT_GT(heavy.mainTurns, 0u) << "the program went on meanwhile";
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.error;
            EXPECT_TRUE(r.warning.empty()) << r.warning;
        }
    }
}

}  // namespace
}  // namespace vd::host
