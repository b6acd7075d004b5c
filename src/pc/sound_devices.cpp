#include "pc/sound_devices.h"

#include "pc/pc.h"

namespace vd::pc {
namespace {

void emit(Pc& pc, AudioSource source, std::uint8_t value) {
    if (pc.host.audio) pc.host.audio(pc.host.context, AudioEvent{pc.now, source, value});
}

}  // namespace

// The parallel ports: data register at base, status at base + 1, control at base + 2. A DAC on
// the data lines turns every byte written there into a level.
bool soundPortRead(Pc& pc, std::uint16_t port, std::uint8_t& value) {
    for (const ParallelPort& lpt : pc.sound.lpt) {
        if (lpt.base == 0 || port < lpt.base || port > lpt.base + 2) continue;
        value = port == lpt.base ? lpt.data : port == lpt.base + 2 ? lpt.control : 0xDF;
        return true;
    }
    return false;
}

bool soundPortWrite(Pc& pc, std::uint16_t port, std::uint8_t value) {
    for (int i = 0; i < 2; ++i) {
        ParallelPort& lpt = pc.sound.lpt[i];
        if (lpt.base == 0 || port < lpt.base || port > lpt.base + 2) continue;
        if (port == lpt.base) {
            lpt.data = value;
            emit(pc, i == 0 ? AudioSource::lptDac1 : AudioSource::lptDac2, value);
        } else if (port == lpt.base + 2) {
            lpt.control = value;
        }
        return true;
    }
    return false;
}

void speakerLineChanged(Pc& pc) {
    emit(pc, AudioSource::speaker,
         static_cast<std::uint8_t>((pc.timer.gate2 ? 1 : 0) | (pc.timer.speakerData ? 2 : 0)));
}

}  // namespace vd::pc
