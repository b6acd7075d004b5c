// The program's own keyboard interrupt handler, installed on vector 09h while the sections run.
#pragma once
#include "pc/pc.h"
#include "shell/demo.h"

namespace vd::shell {

// IRQ 1, one call per byte from the keyboard controller: ESC (01h) sets the quit and skip
// flags, SPACE (39h) the skip flag; every other code, releases included, is dropped. Sends the
// end of interrupt and passes nothing on, so the BIOS buffer receives no key. Context: the Demo.
void keyboardHandler(pc::Pc& pc, void* demo);

// Saves the vector 09h found (DOS 35h) and points it at keyboardHandler (DOS 25h).
void installKeyboardHandler(pc::Pc& pc, Demo& demo);
// Points vector 09h back at the saved handler.
void restoreKeyboardHandler(pc::Pc& pc, Demo& demo);

}  // namespace vd::shell
