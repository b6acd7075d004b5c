#include "shell/harness.h"

#include <algorithm>

namespace vd::shelltest {
namespace {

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

void onTrace(void* context, const pc::Pc&, const pc::TraceEvent& event) {
    auto& h = *static_cast<Harness*>(context);
    h.events.push_back(event);
    h.retracesAt.push_back(h.pc->retraces);
    if (event.name != "section" || field(event, "phase") != "enter") return;
    h.keyboardVectorInSections.push_back(h.pc->vectors[0x09]);
    h.speakerOnInSections.push_back(h.pc->sound.blaster.speakerOn);
    const auto keys = h.onEnter.find(field(event, "name"));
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
    pc->host.context = this;
    pc->host.trace = onTrace;
    pc->host.waitingForKey = onWaitingForKey;
    pc->host.sync = onSync;
}

int Harness::run() {
    loadDemo(*demo);
    return pc::runProgram(*pc, demoMain, demo.get());
}

std::vector<const pc::TraceEvent*> Harness::named(const std::string& name) const {
    std::vector<const pc::TraceEvent*> found;
    for (const auto& e : events)
        if (e.name == name) found.push_back(&e);
    return found;
}

std::vector<std::string> Harness::sectionPhases() const {
    std::vector<std::string> phases;
    for (const auto* e : named("section")) phases.push_back(field(*e, "phase") + " " + field(*e, "name"));
    return phases;
}

std::uint64_t Harness::retracesAtFirst(const std::string& name) const {
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].name == name) return retracesAt[i];
    return ~0ull;
}

long long Harness::sectionRetraces(const std::string& phaseAndName) const {
    for (const auto* e : named("section"))
        if (field(*e, "phase") + " " + field(*e, "name") == phaseAndName) return std::stoll(field(*e, "retraces"));
    return -1;
}

std::string field(const pc::TraceEvent& event, const std::string& key) {
    const std::string tag = ",\"" + key + "\":";
    std::size_t at = event.fields.find(tag);
    if (at == std::string::npos) return "<none>";
    at += tag.size();
    if (event.fields[at] == '"') return event.fields.substr(at + 1, event.fields.find('"', at + 1) - at - 1);
    return event.fields.substr(at, event.fields.find(',', at) - at);
}

void pressKey(pc::Pc& pc, std::uint8_t code, int afterMs) {
    const pc::Time at = pc.now + pc::unitsFromMilliseconds(afterMs);
    pc::queueKey(pc, at, code);
    pc::queueKey(pc, at + pc::unitsFromMilliseconds(50), static_cast<std::uint8_t>(code | pc::scan::breakBit));
}

std::string rowText(const std::uint8_t* text, int row) {
    std::string s;
    for (int col = 0; col < 80; ++col) s += static_cast<char>(text[(row * 80 + col) * 2]);
    return s;
}

std::vector<std::uint8_t> rowAttributes(const std::uint8_t* text, int row) {
    std::vector<std::uint8_t> a;
    for (int col = 0; col < 80; ++col) a.push_back(text[(row * 80 + col) * 2 + 1]);
    return a;
}

}  // namespace vd::shelltest
