// A fresh machine for one section: the program as loaded, the sound driver playing silently from
// the start of the song, and a hook at the beginning of every vertical retrace.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "shell/demo.h"
#include "sound/sound.h"

namespace vd::testing_b {

struct Machine {
    pc::Pc pc;
    std::unique_ptr<Demo> demo = std::make_unique<Demo>();
    std::function<void(Machine&)> onRetrace;  // just after a retrace has begun
    std::function<void(Machine&, const pc::TraceEvent&)> onTrace;
    std::uint64_t lastRetrace = 0;

    explicit Machine(void (*setup)(pc::Pc&) = nullptr, const char* cpu = nullptr) {
        pc::PcConfig config;
        if (cpu) config.cpu = pc::findCpuProfile(cpu);
        pc::powerOn(pc, config);
        loadDemo(*demo);
        pc.host.context = this;
        pc.host.sync = [](void* self, pc::Pc& p) {
            auto& m = *static_cast<Machine*>(self);
            if (p.retraces == m.lastRetrace) return;
            m.lastRetrace = p.retraces;
            if (m.onRetrace) m.onRetrace(m);
        };
        pc.host.trace = [](void* self, const pc::Pc&, const pc::TraceEvent& e) {
            auto& m = *static_cast<Machine*>(self);
            if (m.onTrace) m.onTrace(m, e);
        };
        pc.tracing = true;
        sound::initSound(pc, demo->sound, 12);
        if (setup) setup(pc);
        sound::startSound(pc, demo->sound, sound::silentOutput);
        lastRetrace = pc.retraces;
    }

    // Where the song is now, as a MusicPosition.
    std::uint16_t position() const {
        return static_cast<std::uint16_t>(demo->sound.player.currentPattern << 8 | (64 - demo->sound.player.rowsLeft));
    }
};

}  // namespace vd::testing_b
