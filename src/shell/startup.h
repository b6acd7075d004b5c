// The two things the program reads from its environment before the menu: the parallel ports
// that the BIOS found, and an optional Sound Blaster base port on the command line.
#pragma once
#include "pc/pc.h"
#include "shell/state.h"

namespace vd::shell {

// BIOS data area words 08h (LPT1) and 0Ah (LPT2) into the sound driver's parallel-port table:
// entries 0 and 2 take LPT1, entries 1 and 3 take LPT2, or LPT1 again when there is no LPT2.
void discoverParallelPorts(pc::Pc& pc, Demo& demo);

// Walks the command tail up to its 0Dh: '-' or '/' starts a hexadecimal number (the last four
// digits count, none gives 0) that becomes the Sound Blaster base port; a later option wins.
// Everything else is ignored.
void parseCommandTail(pc::Pc& pc, Demo& demo);

}  // namespace vd::shell
