// Xlib and its shared-memory extension for the window's own connection to an X server, loaded
// when that connection is first wanted, as SDL is (live_sdl.h): the headers give the types, and
// each function the connection calls is, by the macros at the end, the slot of that name in
// `xlibApi`, filled by loadXlib(). Without the libraries the window draws through SDL's own
// surface. For live_x11.cpp only: this brings Xlib's names (None, Bool, Status...).
#pragma once
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "host/live_sdl.h"

// Every Xlib function the connection calls, from libX11 and (the XShm ones) libXext.
#define VD_X11_FUNCTIONS(X) \
    X(XCloseDisplay)        \
    X(XCreateGC)            \
    X(XDisplayString)       \
    X(XEventsQueued)        \
    X(XFlush)               \
    X(XFreeGC)              \
    X(XGetWindowAttributes) \
    X(XNextEvent)           \
    X(XOpenDisplay)         \
    X(XSetErrorHandler)     \
    X(XSync)
#define VD_XEXT_FUNCTIONS(X) \
    X(XShmAttach)            \
    X(XShmCreateImage)       \
    X(XShmDetach)            \
    X(XShmGetEventBase)      \
    X(XShmPutImage)          \
    X(XShmQueryVersion)

namespace vd::host::window {

struct XlibApi {
#define VD_X11_SLOT(name) decltype(&::name) name = nullptr;
    VD_X11_FUNCTIONS(VD_X11_SLOT)
    VD_XEXT_FUNCTIONS(VD_X11_SLOT)
#undef VD_X11_SLOT
};
extern XlibApi xlibApi;

inline constexpr const char* x11Library = "libX11.so.6";
inline constexpr const char* xextLibrary = "libXext.so.6";

// Loads both libraries and fills every slot of `xlibApi`, once (SDL_GetWindowWMInfo is loadSdl()'s).
// False when a library or a function is missing: the slots are then left empty. Main thread,
// after loadSdl() has succeeded.
bool loadXlib();

}  // namespace vd::host::window

#ifndef VD_SDL_NO_REDIRECT
#define SDL_GetWindowWMInfo (::vd::host::window::sdlApi.SDL_GetWindowWMInfo)
#define XCloseDisplay (::vd::host::window::xlibApi.XCloseDisplay)
#define XCreateGC (::vd::host::window::xlibApi.XCreateGC)
#define XDisplayString (::vd::host::window::xlibApi.XDisplayString)
#define XEventsQueued (::vd::host::window::xlibApi.XEventsQueued)
#define XFlush (::vd::host::window::xlibApi.XFlush)
#define XFreeGC (::vd::host::window::xlibApi.XFreeGC)
#define XGetWindowAttributes (::vd::host::window::xlibApi.XGetWindowAttributes)
#define XNextEvent (::vd::host::window::xlibApi.XNextEvent)
#define XOpenDisplay (::vd::host::window::xlibApi.XOpenDisplay)
#define XSetErrorHandler (::vd::host::window::xlibApi.XSetErrorHandler)
#define XSync (::vd::host::window::xlibApi.XSync)
#define XShmAttach (::vd::host::window::xlibApi.XShmAttach)
#define XShmCreateImage (::vd::host::window::xlibApi.XShmCreateImage)
#define XShmDetach (::vd::host::window::xlibApi.XShmDetach)
#define XShmGetEventBase (::vd::host::window::xlibApi.XShmGetEventBase)
#define XShmPutImage (::vd::host::window::xlibApi.XShmPutImage)
#define XShmQueryVersion (::vd::host::window::xlibApi.XShmQueryVersion)
#endif
