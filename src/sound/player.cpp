// The module player and the synchronisation calls.
#include "shell/demo.h"
#include "sound/sound.h"

namespace vd::sound {

void buildSampleTable(SoundDriver&) {}
void resetPlayer(SoundDriver& driver) { driver.player = PlayerState{}; }
void playerTick(pc::Pc&, SoundDriver&) {}

std::uint16_t waitForPosition(pc::Pc&, Demo&, MusicPosition) { return 0; }
std::uint16_t isAtPosition(pc::Pc&, Demo&, MusicPosition) { return 0; }
std::uint16_t hasReachedOrder(pc::Pc&, Demo&, std::uint8_t) { return 0; }
void jumpToPosition(pc::Pc&, Demo&, std::uint16_t) {}

}  // namespace vd::sound
