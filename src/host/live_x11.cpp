#include "host/live_x11.h"

#ifdef VD_HAVE_X11
#include <sys/ipc.h>
#include <sys/shm.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

#include "host/live_xlib.h"
#endif

namespace vd::host::window {

#ifdef VD_HAVE_X11

struct X11Output {
    Display* sdlDisplay = nullptr;  // SDL's connection, for its events
    Display* display = nullptr;     // ours, for the picture
    Window window = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    int completionType = 0;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    SDL_Surface* surface = nullptr;  // the image's pixels, for drawing
    bool sent = false;               // a picture was sent and its completion not yet seen
};

namespace {

// X errors on our own connection while we try what the server allows (attaching shared memory
// fails on a remote server); Xlib's handler is one for the process, so it is ours only meanwhile.
std::atomic<bool> failed{false};
int noteError(Display*, XErrorEvent*) {
    failed.store(true);
    return 0;
}

// Waits until the server has read the picture last sent.
void awaitCompletion(X11Output& o) {
    while (o.sent) {
        XEvent event;
        XNextEvent(o.display, &event);
        if (event.type == o.completionType) o.sent = false;
    }
}

void dropImage(X11Output& o) {
    if (!o.image) return;
    awaitCompletion(o);
    if (o.surface) SDL_FreeSurface(o.surface);
    o.surface = nullptr;
    XShmDetach(o.display, &o.segment);
    XSync(o.display, False);
    o.image->data = nullptr;  // the segment's, not Xlib's to free
    XDestroyImage(o.image);
    o.image = nullptr;
    shmdt(o.segment.shmaddr);
    o.segment = {};
}

bool makeImage(X11Output& o, int width, int height) {
    o.image = XShmCreateImage(o.display, o.visual, static_cast<unsigned>(o.depth), ZPixmap, nullptr, &o.segment,
                              static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!o.image) return false;
    const auto bytes = static_cast<std::size_t>(o.image->bytes_per_line) * static_cast<std::size_t>(height);
    o.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void* at = o.segment.shmid >= 0 ? shmat(o.segment.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
    if (at == reinterpret_cast<void*>(-1)) {
        if (o.segment.shmid >= 0) shmctl(o.segment.shmid, IPC_RMID, nullptr);
        XDestroyImage(o.image);
        o.image = nullptr;
        return false;
    }
    o.segment.shmaddr = o.image->data = static_cast<char*>(at);
    o.segment.readOnly = True;
    failed.store(false);
    XErrorHandler previous = XSetErrorHandler(&noteError);
    XShmAttach(o.display, &o.segment);
    XSync(o.display, False);
    XSetErrorHandler(previous);
    // The segment goes away with the last process detached from it, whatever becomes of us.
    shmctl(o.segment.shmid, IPC_RMID, nullptr);
    if (failed.load()) {
        o.image->data = nullptr;
        XDestroyImage(o.image);
        o.image = nullptr;
        shmdt(at);
        o.segment = {};
        return false;
    }
    o.surface = SDL_CreateRGBSurfaceWithFormatFrom(at, width, height, 32, o.image->bytes_per_line, SDL_PIXELFORMAT_RGB888);
    if (!o.surface) {
        dropImage(o);
        return false;
    }
    return true;
}

}  // namespace

void X11OutputDeleter::operator()(X11Output* o) const {
    if (!o) return;
    if (o->display) {
        dropImage(*o);
        if (o->gc) XFreeGC(o->display, o->gc);
        XCloseDisplay(o->display);
    }
    delete o;
}

X11OutputPtr openX11Output(SDL_Window* window) {
    if (!loadXlib()) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    X11OutputPtr o(new X11Output);
    o->display = XOpenDisplay(XDisplayString(info.info.x11.display));
    if (!o->display) return nullptr;
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (!XShmQueryVersion(o->display, &major, &minor, &pixmaps)) return nullptr;
    o->window = info.info.x11.window;
    o->sdlDisplay = info.info.x11.display;
    XWindowAttributes attributes{};
    failed.store(false);
    XErrorHandler previous = XSetErrorHandler(&noteError);
    const Status got = XGetWindowAttributes(o->display, o->window, &attributes);
    XSetErrorHandler(previous);
    if (!got || failed.load() || !attributes.visual) return nullptr;
    // Pixels as the window's surface and the scaler write them.
    const Visual& v = *attributes.visual;
    if (attributes.depth != 24 || v.red_mask != 0xFF0000 || v.green_mask != 0xFF00 || v.blue_mask != 0xFF) return nullptr;
    o->visual = attributes.visual;
    o->depth = attributes.depth;
    XGCValues values{};
    values.graphics_exposures = False;
    o->gc = XCreateGC(o->display, o->window, GCGraphicsExposures, &values);
    o->completionType = XShmGetEventBase(o->display) + ShmCompletion;
    // One small picture proves that the server takes our shared memory (a remote one does not).
    if (!makeImage(*o, 8, 8) || o->image->bits_per_pixel != 32) return nullptr;
    return o;
}

SDL_Surface* x11Picture(X11Output& o, int width, int height, bool& fresh) {
    fresh = false;
    if (width <= 0 || height <= 0) return nullptr;
    if (o.image && o.image->width == width && o.image->height == height) {
        awaitCompletion(o);
        return o.surface;
    }
    dropImage(o);
    fresh = true;
    return makeImage(o, width, height) ? o.surface : nullptr;
}

void x11Send(X11Output& o, const SDL_Rect* rects, int count) {
    if (!o.image || count <= 0) return;
    for (int i = 0; i < count; ++i) {
        const SDL_Rect& r = rects[i];
        // The server says when it has read the last one; the earlier ones it has read by then.
        XShmPutImage(o.display, o.window, o.gc, o.image, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.w),
                     static_cast<unsigned>(r.h), i + 1 == count ? True : False);
    }
    o.sent = true;
    XFlush(o.display);
}

bool x11WaitForEvents(X11Output& o, int timeoutMs, int wakeFd, int stopFd) {
    // Events SDL's Xlib has read already are not on the socket any more.
    if (XEventsQueued(o.sdlDisplay, QueuedAlready) > 0) return true;
    std::array<pollfd, 3> fds{};
    fds[0] = {ConnectionNumber(o.sdlDisplay), POLLIN, 0};
    fds[1] = {wakeFd, POLLIN, 0};  // poll passes over negative ones
    fds[2] = {stopFd, POLLIN, 0};
    if (poll(fds.data(), fds.size(), std::max(timeoutMs, 0)) <= 0) return false;
    if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(wakeFd, &count, sizeof count);
    }
    return (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

#else

struct X11Output {};
void X11OutputDeleter::operator()(X11Output* o) const { delete o; }
X11OutputPtr openX11Output(SDL_Window*) { return nullptr; }
SDL_Surface* x11Picture(X11Output&, int, int, bool& fresh) {
    fresh = false;
    return nullptr;
}
void x11Send(X11Output&, const SDL_Rect*, int) {}
bool x11WaitForEvents(X11Output&, int, int, int) { return true; }

#endif

}  // namespace vd::host::window
