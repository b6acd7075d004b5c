// The window's libraries, loaded on first use (live_sdl.h, live_xlib.h).
#define VD_SDL_NO_REDIRECT  // the slots are named here, not called
#include "host/live_sdl.h"
#ifdef VD_HAVE_X11
#include "host/live_xlib.h"
#endif

#include <dlfcn.h>

namespace vd::host::window {

// Assigned whole by loadSdl once every function has been found, so a failed load never leaves it
// partly filled.
SdlApi sdlApi;
#ifdef VD_HAVE_X11
XlibApi xlibApi;
#endif

namespace {

// Libraries stay loaded to the end of the process: SDL's threads and exit handlers live in them.
void* openLibrary(const char* name, std::string& error) {
    // RTLD_NOW makes unresolved functions fail here, where the error can be reported, instead of
    // at a later call; RTLD_LOCAL keeps the library's symbols from resolving those of others.
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror may return null, hence the fallback text.
        const char* why = dlerror();
        error = why ? why : std::string(name) + ": not found";
    }
    return library;
}

template <typename Slot>
bool bind(void* library, const char* libraryName, const char* name, Slot& slot, std::string& error) {
    // The slot is overwritten even when the symbol is missing, which is why the loaders bind into
    // a local table first.
    slot = reinterpret_cast<Slot>(dlsym(library, name));
    if (!slot) error = std::string(libraryName) + " has no " + name;
    return slot != nullptr;
}

}  // namespace

// Only success is remembered, so a call after a failure tries again. The flag has no lock of its
// own.
bool loadSdl(std::string& error) {
    static bool loaded = false;
    if (loaded) return true;
    void* library = openLibrary(sdlLibrary, error);
    if (!library) return false;
    SdlApi api;
    bool all = true;
// Once one lookup fails, the && skips the rest, so the error names the first missing function.
#define VD_SDL_BIND(name) all = all && bind(library, sdlLibrary, #name, api.name, error);
    VD_SDL_FUNCTIONS(VD_SDL_BIND)
#undef VD_SDL_BIND
    all = all && bind(library, sdlLibrary, "SDL_GetWindowWMInfo", api.SDL_GetWindowWMInfo, error);
    if (!all) {
        error += ": this build is for SDL " + std::to_string(SDL_MAJOR_VERSION) + "." + std::to_string(SDL_MINOR_VERSION) +
                 "." + std::to_string(SDL_PATCHLEVEL) + " or later";
        return false;
    }
    sdlApi = api;
    loaded = true;
    return true;
}

#ifdef VD_HAVE_X11
bool loadXlib() {
    static bool loaded = false;
    if (loaded) return true;
    std::string error;
    void* x11 = openLibrary(x11Library, error);
    // Opened only if the first library was, so testing xext alone covers both.
    void* xext = x11 ? openLibrary(xextLibrary, error) : nullptr;
    if (!xext) return false;
    XlibApi api;
    bool all = true;
#define VD_X11_BIND(name) all = all && bind(x11, x11Library, #name, api.name, error);
    VD_X11_FUNCTIONS(VD_X11_BIND)
#undef VD_X11_BIND
#define VD_XEXT_BIND(name) all = all && bind(xext, xextLibrary, #name, api.name, error);
    VD_XEXT_FUNCTIONS(VD_XEXT_BIND)
#undef VD_XEXT_BIND
    if (!all) return false;
    // Published only when both libraries gave every function; on failure the caller learns just
    // false, as the error text stays local.
    xlibApi = api;
    loaded = true;
    return true;
}
#endif

}  // namespace vd::host::window
