// The program's keyboard handler on vector 09h.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/keyboard.h"
#include "shell/harness.h"
#include "shell/keyboard.h"

namespace vd {
namespace {

struct Machine {
    std::unique_ptr<pc::Pc> pc = std::make_unique<pc::Pc>();
    std::unique_ptr<Demo> demo = std::make_unique<Demo>();
    std::vector<std::string> flags;  // "skip=1", ... as the trace reports them

    Machine() {
        pc::powerOn(*pc, {});
        pc->tracing = true;
        pc->host.context = this;
        pc->host.event = [](void* context, const pc::Pc&, const pc::Event& e) {
            if (const auto* flag = std::get_if<pc::FlagEvent>(&e))
                static_cast<Machine*>(context)->flags.push_back(std::string(flag->name) + "=" +
                                                                std::to_string(flag->value));
        };
    }
    // Lets virtual time pass with interrupts enabled, as a polling loop does.
    void idle(int ms) {
        const pc::Time until = pc->now + pc::unitsFromMilliseconds(ms);
        while (pc->now < until) pc::pollTurn(*pc, 50);
    }
};

TEST(KeyboardHandler, SpaceSkipsEscQuitsAndEverythingElseIsDropped) {
    Machine m;
    const pc::FarPtr bios = m.pc->vectors[0x09];
    shell::installKeyboardHandler(*m.pc, *m.demo);
    EXPECT_EQ(m.demo->savedKeyboardVector, bios);
    EXPECT_NE(m.pc->vectors[0x09], bios);

    // Other keys, releases and shift change nothing; nor do they reach the BIOS buffer.
    for (std::uint8_t code : {std::uint8_t{0x1E}, pc::scan::enter, pc::scan::r, pc::scan::leftShift, pc::scan::up})
        shelltest::pressKey(*m.pc, code);
    m.idle(200);
    EXPECT_TRUE(m.flags.empty());
    EXPECT_EQ(m.pc->biosData[pc::bda::keyboardHead], m.pc->biosData[pc::bda::keyboardTail]);
    EXPECT_EQ(m.pc->pic.inService, 0) << "every byte is acknowledged at the interrupt controller";

    // SPACE: the skip flag; its release nothing.
    shelltest::pressKey(*m.pc, pc::scan::space);
    m.idle(100);
    EXPECT_EQ(m.flags, std::vector<std::string>{"skip=1"});
    EXPECT_EQ(m.demo->quitFlag, 0);

    // A repeated make code sets the flag again once a section has consumed it.
    m.demo->skipFlag = 0;
    m.flags.clear();
    pc::queueKey(*m.pc, m.pc->now, pc::scan::space);
    m.idle(30);
    pc::queueKey(*m.pc, m.pc->now, pc::scan::space);
    m.idle(30);
    EXPECT_EQ(m.demo->skipFlag, 1);
    EXPECT_EQ(m.flags, std::vector<std::string>{"skip=1"});

    // ESC: quit and skip.
    m.demo->skipFlag = 0;
    m.flags.clear();
    shelltest::pressKey(*m.pc, pc::scan::escape);
    m.idle(100);
    EXPECT_EQ(m.flags, (std::vector<std::string>{"quit=1", "skip=1"}));
    EXPECT_EQ(m.pc->biosData[pc::bda::keyboardHead], m.pc->biosData[pc::bda::keyboardTail]);

    shell::restoreKeyboardHandler(*m.pc, *m.demo);
    EXPECT_EQ(m.pc->vectors[0x09], bios);
}

}  // namespace
}  // namespace vd
