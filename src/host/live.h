// The live host: an SDL2 window showing each frame in 4:3 as an EGA monitor did, the keyboard
// as scan codes, the sound through the audio device, the PC on its own thread held to real
// time by the audio clock (or the wall clock when there is no audio device).
#pragma once
#include <string>
#include <vector>

#include "host/headless.h"
#include "host/script.h"
#include "pc/pc.h"

namespace vd::host {

struct LiveOptions {
    pc::PcConfig machine;
    std::vector<KeyPress> keys;  // scripted keys in addition to the keyboard (none by default)
    std::string traceFile;
    bool traceRows = false;
    // After the program ends, keep its last screen with a DOS prompt until a key or window close.
    bool promptAtEnd = true;
};

// Runs the program in a window; returns its exit code, 2 when no display is available (with a
// message naming the headless options), or a run error's code.
int runLive(const LiveOptions& options, Program program);

// The demo in a window. Defined in host/demo_program.cpp (needs vd_shell).
int runLiveDemo(const LiveOptions& options);

// PC keyboard scan code (set 1, make code) of an SDL scancode; 0 for keys the PC has not.
int pcScanCode(int sdlScancode);

}  // namespace vd::host
