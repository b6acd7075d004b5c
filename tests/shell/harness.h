// A run of the program on a fresh PC for the shell's tests: keys for the BIOS waits from a
// script, keys during the sections triggered by the trace's section events, the trace kept.
#pragma once
#include <array>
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

// A key pressed some time after a section is entered.
struct TimedKey {
    TimedKey(std::uint8_t scanCode, int afterMilliseconds = 0) : code(scanCode), afterMs(afterMilliseconds) {}
    std::uint8_t code;
    int afterMs;
};

struct Harness {
    std::unique_ptr<pc::Pc> pc = std::make_unique<pc::Pc>();
    std::unique_ptr<Demo> demo = std::make_unique<Demo>();
    std::vector<pc::Event> events;
    std::vector<std::uint64_t> retracesAt;  // pc.retraces when each event came
    std::deque<std::uint8_t> biosKeys;                          // one per BIOS key wait
    std::map<std::string, std::vector<TimedKey>> onEnter;  // section name: keys pressed after entry
    std::vector<KeyWait> waits;
    std::vector<pc::FarPtr> keyboardVectorInSections;  // at each section's entry
    std::vector<bool> speakerOnInSections;             // the Sound Blaster's, likewise
    // A run still going after this much virtual time is stopped with code 99 (a page that waits
    // for a key that never comes, a machine that cannot keep up).
    pc::Time limit = 3600 * pc::unitsPerSecond;

    explicit Harness(const pc::PcConfig& config = {});
    // loadDemo, then the program until it terminates; returns the exit code.
    int run();

    // Events of that kind, in order.
    template <typename E>
    std::vector<const E*> all() const {
        std::vector<const E*> found;
        for (const auto& e : events)
            if (const E* event = std::get_if<E>(&e)) found.push_back(event);
        return found;
    }
    // "enter opening", "leave opening", ... in order.
    std::vector<std::string> sectionPhases() const;
    // The retrace count at the first event of that kind; ~0 when there is none.
    template <typename E>
    std::uint64_t retracesAtFirst() const {
        for (std::size_t i = 0; i < events.size(); ++i)
            if (std::holds_alternative<E>(events[i])) return retracesAt[i];
        return ~0ull;
    }
    // The retrace count of the first section event such as "leave flash"; -1 when there is none.
    long long sectionRetraces(const std::string& phaseAndName) const;
};

// A make code `afterMs` from now and its break code 50 ms later.
void pressKey(pc::Pc& pc, std::uint8_t code, int afterMs = 0);
// Row `row` of a text buffer as characters, and as attributes.
std::string rowText(const std::uint8_t* text, int row);
std::vector<std::uint8_t> rowAttributes(const std::uint8_t* text, int row);

}  // namespace vd::shelltest
