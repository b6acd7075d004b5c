// The live host's screen: the window, the GPU path (a renderer and textures) or the direct path
// (our own scaler into the window's surface), the F1 overlay and F12 screenshots. Main thread
// only. For the live host's own files only.
#pragma once
#include "host/live_sdl.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/live_state.h"
#include "host/live_x11.h"

namespace vd::host::window {

struct Screen {
    SDL_Window* window = nullptr;
    // Either a renderer (a GPU's) with textures, or none: the picture is then drawn straight into
    // the window's surface by our own scaler.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* picture = nullptr;  // the frame at its own size, scaled by whole pixels...
    SDL_Texture* sharp = nullptr;    // ...into this, which is smoothed to the window's size
    SDL_Texture* overlay = nullptr;
    int sharpWidth = 0, sharpHeight = 0, overlayWidth = 0, overlayHeight = 0;
    std::vector<std::uint32_t> argb;  // the frame for the picture texture

    // Drawing straight to the window: into its surface, or on X11 into a picture of our own.
    X11OutputPtr x11;
    SDL_Surface* surface = nullptr;  // the window's (or our picture's), as last drawn
    int surfaceWidth = 0, surfaceHeight = 0;
    SDL_Surface* staging = nullptr;  // 32-bit pixels, where the window's are not
    PixelScaler scaler;
    bool surfaceDrawn = false;  // the surface holds the shown frame and its borders
    std::array<std::uint32_t, 16> drawnColours{};  // in which it holds it
    std::vector<std::uint32_t> overlayPixels;  // ARGB, overlayWidth x overlayHeight

    // The frame on screen: its indices, for redrawing, for screenshots, and to find what changed.
    std::optional<std::uint64_t> shown;
    std::vector<std::uint8_t> shownPixels;
    std::array<std::uint32_t, 16> shownRgb{};
    std::uint64_t shownSameAs = 0;  // the frame's FrameSlot::sameAs
    int width = 0, height = 0;
    // Of the frame just taken, where it differs from the last, row by row (see changedBlocks):
    // 0 for a row that does not.
    std::vector<std::uint64_t> changedRows;
    bool showOverlay = false;
    std::uint64_t presented = 0;  // frames presented, for the overlay's rate
    std::uint64_t distinct = 0, skipped = 0;  // emulated frames shown and passed over
    std::uint64_t late = 0;                   // of those shown, the ones shown after the next fell due
    std::optional<Clock::time_point> firstPicture;
    double frameRate = 0;
    Clock::time_point rateSince = Clock::now();
    std::uint64_t presentedSince = 0;

    ~Screen() {
        x11.reset();  // before the window it draws into
        for (SDL_Texture* t : {overlay, sharp, picture})
            if (t) SDL_DestroyTexture(t);
        if (staging) SDL_FreeSurface(staging);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
    }
};

enum class Taken : std::uint8_t { none, same, changed };

// PC thread: the frame into the next slot, the oldest. Its pixels are copied only when it was
// scanned again; returns whether the window waits for it (Live::wakeOnChange).
bool handOverFrame(Live& live, const pc::Frame& frame);

// Takes the frame whose time has come: `changed` when it differs from the one on screen
// (changedRows says where); one equal to it counts as shown and needs no drawing.
Taken takeFrame(Live& live, Screen& screen, pc::Time now);
// How long until the next frame after the one on screen with something new to show falls due at
// the presentation clock's `now`; a short while when the PC has not made one yet. When none of
// the frames held has anything new: with `untilChange`, untilChangeAtMost, and the PC signals
// Live::wakeFd as it hands over one that has; else until the last one held falls due.
constexpr Clock::duration untilChangeAtMost = std::chrono::seconds(1);
Clock::duration untilNextFrame(Live& live, const Screen& screen, pc::Time now, bool untilChange);
// The overlay's lines as a panel; its figures.
void buildOverlay(Screen& screen, const std::vector<std::string>& lines);
std::vector<std::string> overlayLines(Live& live, Screen& screen);
// The shown frame into the picture texture (GPU path).
void uploadFrame(Screen& screen);
// The shown frame, and the overlay when it is on, to the window; `full` redraws the borders too.
void present(Screen& screen, Scale scale, bool full);
// F12: the shown frame as a 4:3 PNG (and unscaled, when asked) in the captures folder.
void screenshot(const Live& live, const Screen& screen);

// Whether an OpenGL renderer is a software rasteriser; whether a GPU may be there; whether the
// video driver is a window system (or one asked for by name).
bool softwareRasteriser(SDL_Renderer* renderer);
bool mayHaveGpu();
bool windowSystem();
// The GPU's renderer where there is one, else the window's own surface; false when there is
// neither.
bool chooseDrawing(Screen& screen);
// The result of a run that found no display, with what SDL said about `what`.
LiveResult noDisplay(const char* what);

}  // namespace vd::host::window
