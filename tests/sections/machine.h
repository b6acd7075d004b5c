// The machine the section tests run a section on: a fresh PC with the program loaded, the sound
// driver playing silently from the start of the song, every event the program reports kept with
// the retrace it came in, and hooks at each sync, each retrace and each event.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/demo.h"
#include "sound/sound.h"

namespace vd::sectiontest {

// An event with the retrace count when it was reported.
struct Seen {
    pc::Event event;
    std::uint64_t retrace = 0;

    template <typename E>
    const E* as() const {
        return std::get_if<E>(&event);
    }
};

// One kind of event found in the log.
template <typename E>
struct Found {
    const E* event;
    std::uint64_t retrace;
    std::size_t index;  // in the log
    const E* operator->() const { return event; }
};

// Pattern << 8 | row, as the synchronisation calls count music positions.
inline int position(const pc::SongPlace& at) { return sound::musicPosition(at.pattern, at.row); }

struct Setup {
    std::uint8_t rateKhz = 12;            // 2: the rate of "None", the player without mixing
    pc::PcConfig config;
    void (*beforeMusic)(pc::Pc&) = nullptr;  // the section's mode set-up, before the music starts
};

struct Machine {
    pc::Pc pc;
    std::unique_ptr<Demo> demo = std::make_unique<Demo>();
    std::vector<Seen> events;
    std::function<void(Machine&, const Seen&)> onEvent;
    std::function<void(Machine&)> onSync;     // every sync interval and at each retrace
    std::function<void(Machine&)> onRetrace;  // just after a retrace has begun
    std::uint64_t lastRetrace = 0;
    // A section still running at this retrace has hung: the run throws rather than never ending.
    std::uint64_t retraceLimit = ~0ull;

    explicit Machine(const Setup& setup = {}) {
        pc::powerOn(pc, setup.config);
        loadDemo(*demo);
        pc.tracing = true;
        pc.host.context = this;
        pc.host.event = [](void* self, const pc::Pc& p, const pc::Event& e) {
            auto& m = *static_cast<Machine*>(self);
            m.events.push_back(Seen{e, p.retraces});
            if (m.onEvent) m.onEvent(m, m.events.back());
        };
        pc.host.sync = [](void* self, pc::Pc& p) {
            auto& m = *static_cast<Machine*>(self);
            if (p.retraces > m.retraceLimit) throw std::runtime_error("the section is stuck");
            if (m.onSync) m.onSync(m);
            if (p.retraces == m.lastRetrace) return;
            m.lastRetrace = p.retraces;
            if (m.onRetrace) m.onRetrace(m);
        };
        sound::initSound(pc, demo->sound, setup.rateKhz);
        if (setup.beforeMusic) setup.beforeMusic(pc);
        sound::startSound(pc, demo->sound, sound::silentOutput);
        lastRetrace = pc.retraces;
    }

    // The events of one kind, in order.
    template <typename E>
    std::vector<Found<E>> all() const {
        std::vector<Found<E>> found;
        for (std::size_t i = 0; i < events.size(); ++i)
            if (const E* e = events[i].as<E>()) found.push_back({e, events[i].retrace, i});
        return found;
    }
    // The order-list position of the first row of music read at or after log entry `index`; -1
    // if none.
    int firstOrderAfter(std::size_t index) const {
        for (std::size_t i = index; i < events.size(); ++i)
            if (const auto* row = events[i].as<pc::RowEvent>()) return row->at.order;
        return -1;
    }
    // Lets the machine run on for `cycles` of work (the music plays meanwhile).
    void idle(std::uint64_t cycles) { pc::spend(pc, cycles); }
    // The player's position as the synchronisation calls see it.
    int position() const { return sound::musicPosition(demo->sound.player.currentPattern, demo->sound.player.row()); }
    std::uint8_t planeByte(int plane, std::uint16_t offset) const { return pc::egaPlaneByte(pc.ega, plane, offset); }
};

inline std::unique_ptr<Machine> machine(const Setup& setup = {}) { return std::make_unique<Machine>(setup); }

// A step of a section's script as the section reported it, at a music position, with the
// retrace it came in.
struct ScriptStep {
    int index;
    std::string op;
    int pattern;
    int row;
    std::uint64_t retrace;
};
// The step an event reports, when it names its music position and comes from `section` (any
// section when empty).
inline std::optional<ScriptStep> stepOf(const Seen& e, std::string_view section = {}) {
    const auto* step = e.as<pc::StepEvent>();
    if (!step || !step->at || (!section.empty() && step->section != section)) return std::nullopt;
    return ScriptStep{step->index, std::string(step->op), step->at->pattern, step->at->row, e.retrace};
}
inline std::vector<ScriptStep> stepsOf(const Machine& m, std::string_view section = {}) {
    std::vector<ScriptStep> all;
    for (const Seen& e : m.events)
        if (const auto s = stepOf(e, section)) all.push_back(*s);
    return all;
}
inline std::optional<ScriptStep> stepAt(const Machine& m, int index, std::string_view section = {}) {
    for (const ScriptStep& s : stepsOf(m, section))
        if (s.index == index) return s;
    return std::nullopt;
}
// An event hook that calls `f` with each step of `section` as it is reported.
inline std::function<void(Machine&, const Seen&)> onStep(std::function<void(Machine&, const ScriptStep&)> f,
                                                          std::string_view section = {}) {
    return [f = std::move(f), section](Machine& m, const Seen& e) {
        if (const auto s = stepOf(e, section)) f(m, *s);
    };
}

}  // namespace vd::sectiontest
