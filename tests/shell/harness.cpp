/*
 * Runs the whole program on an emulated PC and keeps what a test wants to inspect. The constructor
 * installs host callbacks that receive the Harness as their context: they record events, retrace
 * counts and key waits, and feed scripted keys back in. A test fills biosKeys and onEnter before
 * run(), then reads the record.
 */
#include "shell/harness.h"

#include <algorithm>

namespace vd::shelltest {
namespace {

// Saves the screen and choices before pressing the key, so waits[i] shows the result of the first
// i keys. An exhausted script throws instead of leaving the program waiting.
void onWaitingForKey(void* context, pc::Pc& pc) {
    auto& h = *static_cast<Harness*>(context);
    KeyWait wait;
    std::copy_n(pc.ega.text.begin(), wait.text.size(), wait.text.begin());
    wait.menu = h.demo->menu;
    wait.mode = pc.ega.mode;
    h.waits.push_back(wait);
    if (h.biosKeys.empty()) throw pc::RunError(3, "the key script is used up");
    pressKey(pc, h.biosKeys.front());
    h.biosKeys.pop_front();
}

void onEvent(void* context, const pc::Pc&, const pc::Event& event) {
    auto& h = *static_cast<Harness*>(context);
    h.events.push_back(event);
    // Pushed together with the event, so both vectors share one index, which retracesAtFirst
    // relies on.
    h.retracesAt.push_back(h.pc->retraces);
    const auto* section = std::get_if<pc::SectionEvent>(&event);
    if (!section || section->phase != "enter") return;
    h.keyboardVectorInSections.push_back(h.pc->vectors[0x09]);
    h.speakerOnInSections.push_back(h.pc->sound.blaster.speakerOn);
    const auto keys = h.onEnter.find(std::string(section->name));
    if (keys == h.onEnter.end()) return;
    for (const TimedKey& key : keys->second) pressKey(*h.pc, key.code, key.afterMs);
}

void onSync(void* context, pc::Pc& pc) {
    if (pc.now > static_cast<Harness*>(context)->limit) throw pc::RunStopped{99, "virtual time limit"};
}

}  // namespace

Harness::Harness(const pc::PcConfig& config) {
    pc::powerOn(*pc, config);
    pc->tracing = true;
    // The callbacks cast this pointer back, so the Harness must stay at its address from here on.
    pc->host.context = this;
    pc->host.event = onEvent;
    pc->host.waitingForKey = onWaitingForKey;
    pc->host.sync = onSync;
}

int Harness::run() {
    loadDemo(*demo);
    return pc::runProgram(*pc, demoMain, demo.get());
}

std::vector<std::string> Harness::sectionPhases() const {
    std::vector<std::string> phases;
    for (const auto* e : all<pc::SectionEvent>()) phases.push_back(std::string(e->phase) + " " + std::string(e->name));
    return phases;
}

long long Harness::sectionRetraces(const std::string& phaseAndName) const {
    for (const auto* e : all<pc::SectionEvent>())
        if (std::string(e->phase) + " " + std::string(e->name) == phaseAndName) return static_cast<long long>(e->retraces);
    return -1;
}

void pressKey(pc::Pc& pc, std::uint8_t code, int afterMs) {
    const pc::Time at = pc.now + pc::unitsFromMilliseconds(afterMs);
    pc::queueKey(pc, at, code);
    pc::queueKey(pc, at + pc::unitsFromMilliseconds(50), static_cast<std::uint8_t>(code | pc::scan::breakBit));
}

std::string rowText(const std::uint8_t* text, int row) {
    std::string s;
    // A cell is two bytes, character then attribute: row 6, column 17 starts at byte (6 * 80 + 17)
    // * 2 = 994.
    for (int col = 0; col < 80; ++col) s += static_cast<char>(text[(row * 80 + col) * 2]);
    return s;
}

std::vector<std::uint8_t> rowAttributes(const std::uint8_t* text, int row) {
    std::vector<std::uint8_t> a;
    for (int col = 0; col < 80; ++col) a.push_back(text[(row * 80 + col) * 2 + 1]);
    return a;
}

}  // namespace vd::shelltest
