// The program's entry routine and its image at load; the data areas are in shell/state.h.
#pragma once
#include "pc/pc.h"
#include "shell/state.h"

namespace vd {

// The program as loaded: every data area at its initial value, the random table seeded, the
// frame stream in the scratch memory, the module copied into the sound driver's block.
void loadDemo(Demo& demo);

// The program's entry routine, as the PC runs it; the context is the Demo.
void demoMain(pc::Pc& pc, void* demo);

}  // namespace vd
