// The run director as any host drives it: key waits, --skip-to's SPACE, the trace.
#include "host/director.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pc/bios.h"

namespace vd::host {
namespace {

const SectionList sections{{"opening", "planes", "finale", "endscroller"}, 2};

std::unique_ptr<pc::Pc> poweredOn() {
    auto pc = std::make_unique<pc::Pc>();
    pc::powerOn(*pc, {});
    return pc;
}

void runFor(pc::Pc& pc, pc::Time span) {
    const pc::Time until = pc.now + span;
    while (pc.now < until) pc::spend(pc, 100);
}

// With the script as the only keyboard, a wait that no key is left for can never end: an error
// that says so. A host with a keyboard of its own waits for the user instead.
TEST(Director, AWaitWithTheScriptUsedUpIsAnErrorOnlyWithoutAKeyboard) {
    for (const bool scriptedOnly : {true, false}) {
        auto pc = poweredOn();
        Director d({keysFrom("ENTER@wait"), sections, -1, {}, scriptedOnly});
        powerOn(d, *pc);
        atWaiting(d, *pc);  // takes the ENTER
        EXPECT_TRUE(keyPending(*pc));
        while (keyPending(*pc)) pc::bios::readKey(*pc);
        if (scriptedOnly) {
            try {
                atWaiting(d, *pc);
                ADD_FAILURE() << "no error";
            } catch (const pc::RunError& e) {
                EXPECT_EQ(e.code, 3);
                EXPECT_NE(std::string(e.what()).find("its wait number 2"), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("all 1 pressed"), std::string::npos) << e.what();
            }
        } else {
            EXPECT_NO_THROW(atWaiting(d, *pc));
        }
        EXPECT_EQ(d.waits, 2);
    }
}

// SPACE goes to each section before the target a few frames after its entry, at the first
// event or sync that comes after that: every host the same. The end scroller is reached by
// skipping up to the finale, which runs it; the finale itself gets none.
TEST(Director, SkipPressesSpaceInTheSectionsBeforeTheTargetAtTheFirstChance) {
    struct Case {
        const char* target;
        const char* section;
        bool pressed;
    };
    for (const Case c : {Case{"finale", "planes", true}, {"endscroller", "planes", true}, {"endscroller", "finale", false},
                         {"planes", "planes", false}}) {
        SCOPED_TRACE(std::string(c.target) + " in " + c.section);
        auto pc = poweredOn();
        std::vector<std::string> lines;
        Director d({{}, sections, sections.index(c.target), {}, false});
        d.trace.lines = &lines;
        powerOn(d, *pc);
        atEvent(d, *pc, pc::SectionEvent{c.section, "enter", pc->retraces, {}, {}});
        runFor(*pc, skipDelayFrames * pc->framePeriod);
        EXPECT_FALSE(keyPending(*pc)) << "nothing before an event or a sync";
        atEvent(d, *pc, pc::FlagEvent{"quit", 0});
        EXPECT_EQ(keyPending(*pc), c.pressed);
        EXPECT_EQ(lines.size(), 2u) << "both events in the trace";
    }
}

}  // namespace
}  // namespace vd::host
