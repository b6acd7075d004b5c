// The live host's input: keys of the window as PC scan codes for the PC thread, and the host's
// own keys (F1 overlay, F3 pause, F11 and Alt+Enter fullscreen, F12 screenshot), which never
// reach the emulated keyboard. Main thread. For the live host's own files only.
#pragma once
#include "host/live_sdl.h"

#include <cstdint>

#include "host/live_screen.h"
#include "host/live_state.h"

namespace vd::host::window {

struct Input {
    bool altDown = false;
    bool redraw = false;  // the window needs a full redraw (resized, exposed, a host key)
};

// A key for the PC, due at once: taken at its next sync (a PC thread held to the wall clock is
// woken for it).
void queueFromWindow(Live& live, std::uint8_t code);
// Handles one event of the window.
void handleEvent(Live& live, Screen& screen, Input& input, const SDL_Event& e);

}  // namespace vd::host::window
