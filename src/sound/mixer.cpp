// The mixer and the four output routines.
#include "pc/timer.h"
#include "shell/demo.h"
#include "sound/sound.h"

namespace vd::sound {

void soundBlasterOutput(pc::Pc& pc, void*) { pc::out8(pc, pc::port::picCommand, pc::picEndOfInterrupt); }
void parallelDacOutput(pc::Pc& pc, void*) { pc::out8(pc, pc::port::picCommand, pc::picEndOfInterrupt); }
void speakerOutput(pc::Pc& pc, void*) { pc::out8(pc, pc::port::picCommand, pc::picEndOfInterrupt); }
void silentOutput(pc::Pc& pc, void*) { pc::out8(pc, pc::port::picCommand, pc::picEndOfInterrupt); }

}  // namespace vd::sound
