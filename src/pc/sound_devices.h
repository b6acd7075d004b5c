// The sound devices on the bus: a Sound Blaster DSP, 8-bit DACs on the parallel ports, and the
// PC speaker line (port 61h with timer channel 2). Each records what is written to it with its
// time, for the host to turn into audio.
#pragma once
#include <array>
#include <cstdint>

#include "pc/clock.h"

namespace vd::pc {

struct Pc;

enum class AudioSource : std::uint8_t { soundBlaster, lptDac1, lptDac2, speaker };

// A level change of one device. For the DACs `value` is the 8-bit sample; for the speaker it is
// bit 0 timer 2 gate, bit 1 speaker data (the timer's output follows from the PIT state).
struct AudioEvent {
    Time at;
    AudioSource source;
    std::uint8_t value;
};

struct SoundBlasterDsp {
    bool present = true;
    std::uint16_t base = 0x220;
};

struct ParallelPort {
    std::uint16_t base = 0;  // 0: no port
    std::uint8_t data = 0;
    std::uint8_t control = 0;
};

struct SoundDevices {
    SoundBlasterDsp blaster;
    std::array<ParallelPort, 2> lpt{};
};

// Bus hooks: return true when the port belongs to a sound device.
bool soundPortRead(Pc& pc, std::uint16_t port, std::uint8_t& value);
bool soundPortWrite(Pc& pc, std::uint16_t port, std::uint8_t value);
// Port 61h bits 0/1 or timer channel 2 changed.
void speakerLineChanged(Pc& pc);

}  // namespace vd::pc
