#include "shell/keyboard.h"

#include "pc/bios.h"
#include "pc/keyboard.h"
#include "pc/timer.h"
#include "shell/flags.h"

namespace vd::shell {
namespace {

constexpr std::uint8_t keyboardVector = 0x09;
constexpr std::uint64_t saveAndRestoreCycles = 30;  // pushes, pops, loading the data segment

// A make code still on its way to the handler: in the controller or queued for it.
bool keyOnItsWay(const pc::Pc& pc) { return pc::makeCodePending(pc.keyboard); }

void beginKeyWait(pc::Pc& pc) {
    if (pc.tracing) pc::report(pc, pc::screenEvent(pc));
    pc.waitingForKey = true;
    if (pc.host.waitingForKey) {
        pc.host.waitingForKey(pc.host.context, pc);
    } else if (!keyOnItsWay(pc)) {
        throw pc::RunError(3, "the program waits for a key (its own keyboard handler) and no key will come");
    }
}

}  // namespace

void waitForSkipKey(pc::Pc& pc, Demo& demo) {
    beginKeyWait(pc);
    bool coming = keyOnItsWay(pc);
    while (demo.skipFlag == 0) {
        pc::pollTurn(pc, 8);
        const bool stillComing = keyOnItsWay(pc);
        if (coming && !stillComing && demo.skipFlag == 0) {
            beginKeyWait(pc);  // the handler took a key that does nothing here: a new wait
            coming = keyOnItsWay(pc);
        } else {
            coming = stillComing;
        }
    }
    pc.waitingForKey = false;
}

void keyboardHandler(pc::Pc& pc, void* context) {
    Demo& demo = *static_cast<Demo*>(context);
    pc::spend(pc, saveAndRestoreCycles);
    const std::uint8_t code = pc::in8(pc, pc::port::keyboardData);
    if (code == pc::scan::escape) {
        setQuit(pc, demo);
        setSkip(pc, demo, 1);
    } else if (code == pc::scan::space) {
        setSkip(pc, demo, 1);
    }
    pc::out8(pc, pc::port::picCommand, pc::picEndOfInterrupt);
}

void installKeyboardHandler(pc::Pc& pc, Demo& demo) {
    demo.savedKeyboardVector = pc::dos::getVector(pc, keyboardVector);
    pc::dos::setVector(pc, keyboardVector, pc::registerHandler(pc, keyboardHandler, &demo));
}

void restoreKeyboardHandler(pc::Pc& pc, Demo& demo) {
    pc::dos::setVector(pc, keyboardVector, demo.savedKeyboardVector);
}

}  // namespace vd::shell
