// Driver set-up and control: tables for the chosen rate, the Sound Blaster, the parallel port,
// and taking over and giving back the system timer.
#include "shell/demo.h"
#include "sound/sound.h"

namespace vd::sound {

void initSound(pc::Pc&, Demo& demo, std::uint8_t rateKhz) { demo.sound.rateKhz = rateKhz; }
std::uint16_t detectSoundBlaster(pc::Pc&, Demo&) { return 0; }
void sbSpeakerOn(pc::Pc&, Demo&) {}
void sbSpeakerOff(pc::Pc&, Demo&) {}
void selectLptPort(pc::Pc&, Demo& demo, std::uint16_t index) {
    demo.sound.lptDacPort = demo.sound.lptPorts[index & 3];
}
void startSound(pc::Pc&, Demo&, OutputRoutine) {}
void stopSound(pc::Pc&, Demo&) {}

}  // namespace vd::sound
