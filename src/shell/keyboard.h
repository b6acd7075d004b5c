// The program's own keyboard interrupt handler, installed on vector 09h while the sections run.
#pragma once
#include "pc/pc.h"
#include "shell/state.h"

namespace vd::shell {

// IRQ 1, one call per byte from the keyboard controller: ESC (01h) sets the quit and skip
// flags, SPACE (39h) the skip flag; every other code, releases included, is dropped. Sends the
// end of interrupt and passes nothing on, so the BIOS buffer receives no key. Context: the Demo.
void keyboardHandler(pc::Pc& pc, void* demo);

// Waits, with the handler installed, until it raises the skip flag (SPACE or ESC). To the host
// this is a wait for a key as the BIOS's is: the screen is reported, the host is told the wait
// has begun (it may press a scripted key, or find that no key can come), and told again after
// each key the handler took and dropped.
void waitForSkipKey(pc::Pc& pc, Demo& demo);

// Saves the vector 09h found (DOS 35h) and points it at keyboardHandler (DOS 25h).
void installKeyboardHandler(pc::Pc& pc, Demo& demo);
// Points vector 09h back at the saved handler.
void restoreKeyboardHandler(pc::Pc& pc, Demo& demo);

}  // namespace vd::shell
