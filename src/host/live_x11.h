// The window's picture sent to an X server over a connection of the window's own, through shared
// memory, without waiting for the server: SDL's window surface waits for the server's reply after
// every update, a second wake-up of the main thread for every frame shown. On the connection of
// its own the reply (the server's word that it has read the picture) is only looked for before
// the picture is drawn again, a frame later, when it has long come, and it never wakes the
// thread waiting for SDL's events. Main thread only. For the live host's own files only.
#pragma once
#include "host/live_sdl.h"

#include <memory>

namespace vd::host::window {

struct X11Output;
struct X11OutputDeleter {
    void operator()(X11Output* output) const;
};
using X11OutputPtr = std::unique_ptr<X11Output, X11OutputDeleter>;

// The output for an SDL window on X11 whose server shares memory with us and whose visual is
// 24-bit colour in 32-bit pixels (0x00RRGGBB); null elsewhere (another video driver, a remote
// server, another visual, or a build without X11), where SDL's window surface is used.
X11OutputPtr openX11Output(SDL_Window* window);

// The picture to draw into, as large as the window (width x height): a surface of 0x00RRGGBB
// pixels, made anew when the size changes (`fresh` is then set: nothing of it was shown). Before
// it is handed out, the server has read all of it that was last sent. Null when no picture of
// that size could be made.
SDL_Surface* x11Picture(X11Output& output, int width, int height, bool& fresh);

// Sends these rectangles of the picture to the window, and returns without waiting.
void x11Send(X11Output& output, const SDL_Rect* rects, int count);

// Waits up to `timeoutMs` (0: not at all) for SDL's own connection to the server to have
// something for SDL to read, or for the eventfd `wakeFd` (read when it is, so that it waits
// again) or `stopFd` (left as it is) to become readable; -1 for none. True when SDL's connection
// has something: only then need SDL's events be pumped, which costs some twenty system calls.
bool x11WaitForEvents(X11Output& output, int timeoutMs, int wakeFd, int stopFd);

}  // namespace vd::host::window
