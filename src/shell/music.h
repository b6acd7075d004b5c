// The music alone: a second program on the same image, the module played through the sound
// driver from order 0, looping as the end scroller hears it, with no menu and no sections.
#pragma once
#include "pc/pc.h"
#include "shell/state.h"

namespace vd::shell {

struct MusicChoice {
    int device = 0;  // the menu's device choice: Sound Blaster, DAC on LPT1, on LPT2, PC speaker
    int rate = 2;    // the menu's rate choice: 20, 16, 12 (the menu's start), 8, 4 kHz, None
    bool onePass = false;  // end when the order list turns back (headless without --until)
};

// The program's data: the Demo (loaded with loadDemo) and the choice it plays with.
struct MusicProgram {
    Demo demo;
    MusicChoice choice;
};

// The entry routine, as the PC runs it; the context is a MusicProgram. A text screen with the
// position, updated each frame, until ESC, or (with onePass) until the order list turns back.
void musicMain(pc::Pc& pc, void* program);

}  // namespace vd::shell
