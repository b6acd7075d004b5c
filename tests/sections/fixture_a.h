// A fresh machine for running one section in-process: the demo loaded, the music playing from
// its start at a chosen rate (silently), trace events collected with the retrace they came in.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/script.h"
#include "shell/demo.h"
#include "sound/sound.h"

namespace vd::fixture_a {

struct Event {
    std::string name;
    std::string fields;
    std::uint64_t retrace = 0;  // pc.retraces when it was reported

    std::int64_t integer(std::string_view key) const { return host::fieldInteger(fields, key).value_or(-1); }
    std::string text(std::string_view key) const { return host::fieldString(fields, key).value_or(""); }
    int position() const { return static_cast<int>(integer("pattern") << 8 | integer("row")); }
};

struct SectionMachine {
    pc::Pc pc;
    std::unique_ptr<Demo> demo = std::make_unique<Demo>();
    std::vector<Event> events;
    std::function<void(SectionMachine&, const Event&)> onEvent;
    std::function<void(SectionMachine&)> onSync;  // every sync interval and at each retrace

    explicit SectionMachine(std::uint8_t rateKhz = 12, const pc::PcConfig& config = {}) {
        pc::powerOn(pc, config);
        loadDemo(*demo);
        pc.tracing = true;
        pc.host.context = this;
        pc.host.trace = [](void* self, const pc::Pc& p, const pc::TraceEvent& e) {
            auto& m = *static_cast<SectionMachine*>(self);
            m.events.push_back(Event{e.name, e.fields, p.retraces});
            if (m.onEvent) m.onEvent(m, m.events.back());
        };
        pc.host.sync = [](void* self, pc::Pc&) {
            auto& m = *static_cast<SectionMachine*>(self);
            if (m.onSync) m.onSync(m);
        };
        sound::initSound(pc, demo->sound, rateKhz);
        sound::startSound(pc, demo->sound, sound::silentOutput);
    }

    // The events of one name, in order.
    std::vector<Event> named(std::string_view name) const {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.name == name) out.push_back(e);
        return out;
    }
    const Event* first(std::string_view name, std::string_view key, std::int64_t value) const {
        for (const Event& e : events)
            if (e.name == name && e.integer(key) == value) return &e;
        return nullptr;
    }
    // The order-list position of the first row of music read after event `index`; -1 if none.
    int firstOrderAfter(std::size_t index) const {
        for (std::size_t i = index; i < events.size(); ++i)
            if (events[i].name == "row") return static_cast<int>(events[i].integer("order"));
        return -1;
    }
    // Lets the machine run on for `cycles` of work (the music plays meanwhile).
    void idle(std::uint64_t cycles) { pc::spend(pc, cycles); }
    // The player's position as the synchronisation calls see it.
    int position() const {
        return demo->sound.player.currentPattern << 8 | (64 - demo->sound.player.rowsLeft);
    }
    std::uint8_t planeByte(int plane, std::uint16_t offset) const { return pc.ega.planes[plane][offset]; }
};

inline std::unique_ptr<SectionMachine> sectionMachine(std::uint8_t rateKhz = 12, const pc::PcConfig& config = {}) {
    return std::make_unique<SectionMachine>(rateKhz, config);
}

}  // namespace vd::fixture_a
