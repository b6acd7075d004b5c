// --music: the module alone through the sound driver, from order 0, looping as the end
// scroller hears it; no menu and no sections. Defined in host/demo_program.cpp (needs vd_shell).
#pragma once
#include "host/headless.h"
#include "host/live.h"

namespace vd::host {

struct MusicChoice {
    int device = 0;  // the menu's device choice: Sound Blaster, DAC on LPT1, on LPT2, PC speaker
    int rate = 2;    // the menu's rate choice: 20, 16, 12 (the menu's start), 8, 4 kHz, None
    bool onePass = false;  // end when the order list turns back (headless without --until)
};

HeadlessResult runMusicHeadless(const HeadlessOptions& options, const MusicChoice& choice);
LiveResult runMusicLive(const LiveOptions& options, const MusicChoice& choice);

}  // namespace vd::host
