// A run of the program on a fresh PC for the shell's tests: keys for the BIOS waits from a
// script, keys during the sections triggered by the trace's section events, the trace kept.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "shell/demo.h"

namespace vd::shelltest {

// One BIOS key wait: what the program showed and chose when it asked.
struct KeyWait {
    std::array<std::uint8_t, 4000> text;  // characters and attributes of the 25 rows
    MenuChoices menu;
    std::uint8_t mode;
};

struct Harness {
    std::unique_ptr<pc::Pc> pc = std::make_unique<pc::Pc>();
    std::unique_ptr<Demo> demo = std::make_unique<Demo>();
    std::vector<pc::TraceEvent> events;
    std::deque<std::uint8_t> biosKeys;                          // one per BIOS key wait
    std::map<std::string, std::vector<std::uint8_t>> onEnter;  // section name: keys pressed then
    std::vector<KeyWait> waits;
    std::vector<pc::FarPtr> keyboardVectorInSections;

    explicit Harness(const pc::PcConfig& config = {});
    // loadDemo, then the program until it terminates; returns the exit code.
    int run();

    // Events of that name, and one field of an event (strings without their quotes).
    std::vector<const pc::TraceEvent*> named(const std::string& name) const;
    // "enter opening", "leave opening", ... in order.
    std::vector<std::string> sectionPhases() const;
};

std::string field(const pc::TraceEvent& event, const std::string& key);
// A make code now and its break code 50 ms later.
void pressKey(pc::Pc& pc, std::uint8_t code);
// Row `row` of a text buffer as characters, and as attributes.
std::string rowText(const std::uint8_t* text, int row);
std::vector<std::uint8_t> rowAttributes(const std::uint8_t* text, int row);

}  // namespace vd::shelltest
