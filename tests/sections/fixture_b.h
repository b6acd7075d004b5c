// A fresh machine for one section: the program as loaded, the sound driver playing silently from
// the start of the song, and a hook at the beginning of every vertical retrace.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/frame_image.h"
#include "shell/demo.h"
#include "sound/sound.h"

namespace vd::testing_b {

struct Machine {
    pc::Pc pc;
    std::unique_ptr<Demo> demo = std::make_unique<Demo>();
    std::function<void(Machine&)> onRetrace;  // just after a retrace has begun
    std::function<void(Machine&, const pc::TraceEvent&)> onTrace;
    std::uint64_t lastRetrace = 0;
    // Frames (by retrace number) to keep as pictures, and the pictures kept.
    std::vector<std::uint64_t> wantedFrames;
    std::vector<pc::Frame> frames;

    explicit Machine(void (*setup)(pc::Pc&) = nullptr) {
        pc::powerOn(pc, pc::PcConfig{});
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
        pc.host.wantFrame = [](void* self, std::uint64_t number) {
            for (const std::uint64_t n : static_cast<Machine*>(self)->wantedFrames)
                if (n == number) return true;
            return false;
        };
        pc.host.frame = [](void* self, const pc::Frame& f) { static_cast<Machine*>(self)->frames.push_back(f); };
        sound::initSound(pc, *demo, 12);
        if (setup) setup(pc);
        sound::startSound(pc, *demo, sound::silentOutput);
        lastRetrace = pc.retraces;
    }

    // Where the song is now, as a MusicPosition.
    std::uint16_t position() const {
        return static_cast<std::uint16_t>(demo->sound.player.currentPattern << 8 | (64 - demo->sound.player.rowsLeft));
    }
};

// Writes the kept frames as PNG into $VELDRIME_FRAMES_DIR (nothing when it is unset), named
// <prefix>-<retrace>.png, so that a person can look at them.
inline void saveFrames(const Machine& m, const std::string& prefix) {
    const char* dir = std::getenv("VELDRIME_FRAMES_DIR");
    if (!dir) return;
    for (const pc::Frame& f : m.frames) {
        std::string error;
        host::writePng(std::string(dir) + "/" + prefix + "-" + std::to_string(f.number) + ".png",
                       host::stretchToAspect(host::frameImage(f)), error);
    }
}

}  // namespace vd::testing_b
