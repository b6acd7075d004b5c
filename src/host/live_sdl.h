// SDL for the window, loaded when a window is first opened rather than when the program starts:
// a headless run never opens one, and loading SDL and the forty-odd libraries it brings (sound
// servers, Wayland, D-Bus...) would cost it more than its own start-up. The window's files include
// this header in place of <SDL.h>: SDL's headers give the types, and each SDL function they call
// is, by the macros at the end, the slot of that name in `sdlApi`, filled by loadSdl(). A function
// called without a slot here is an undefined symbol when the executable is linked, as it is not
// linked with SDL. For the live host's own files only.
#pragma once
#include <SDL.h>

#include <string>

struct SDL_SysWMinfo;  // SDL_syswm.h, which brings Xlib's names, only where needed (live_xlib.h)

// Every SDL function the window calls (SDL_BlitSurface is a macro for SDL_UpperBlit).
#define VD_SDL_FUNCTIONS(X)                                                                              \
    X(SDL_CloseAudioDevice)                                                                              \
    X(SDL_CreateRGBSurfaceWithFormat)                                                                    \
    X(SDL_CreateRGBSurfaceWithFormatFrom)                                                                \
    X(SDL_CreateRenderer)                                                                                \
    X(SDL_CreateTexture)                                                                                 \
    X(SDL_CreateWindow)                                                                                  \
    X(SDL_DestroyRenderer)                                                                               \
    X(SDL_DestroyTexture)                                                                                \
    X(SDL_DestroyWindow)                                                                                 \
    X(SDL_FillRect)                                                                                      \
    X(SDL_FreeSurface)                                                                                   \
    X(SDL_GL_GetProcAddress)                                                                             \
    X(SDL_GetCurrentVideoDriver)                                                                         \
    X(SDL_GetError)                                                                                      \
    X(SDL_GetHint)                                                                                       \
    X(SDL_GetRendererInfo)                                                                               \
    X(SDL_GetRendererOutputSize)                                                                         \
    X(SDL_GetWindowFlags)                                                                                \
    X(SDL_GetWindowSizeInPixels)                                                                         \
    X(SDL_GetWindowSurface)                                                                              \
    X(SDL_Init)                                                                                          \
    X(SDL_InitSubSystem)                                                                                 \
    X(SDL_LockAudioDevice)                                                                               \
    X(SDL_LockSurface)                                                                                   \
    X(SDL_MapRGB)                                                                                        \
    X(SDL_OpenAudioDevice)                                                                               \
    X(SDL_PauseAudioDevice)                                                                              \
    X(SDL_PollEvent)                                                                                     \
    X(SDL_PushEvent)                                                                                     \
    X(SDL_QueryTexture)                                                                                  \
    X(SDL_Quit)                                                                                          \
    X(SDL_RenderClear)                                                                                   \
    X(SDL_RenderCopy)                                                                                    \
    X(SDL_RenderPresent)                                                                                 \
    X(SDL_RenderTargetSupported)                                                                         \
    X(SDL_SetError)                                                                                      \
    X(SDL_SetHint)                                                                                       \
    X(SDL_SetRenderDrawColor)                                                                            \
    X(SDL_SetRenderTarget)                                                                               \
    X(SDL_SetTextureBlendMode)                                                                           \
    X(SDL_SetTextureScaleMode)                                                                           \
    X(SDL_SetWindowFullscreen)                                                                           \
    X(SDL_SetWindowMinimumSize)                                                                          \
    X(SDL_UnlockAudioDevice)                                                                             \
    X(SDL_UnlockSurface)                                                                                 \
    X(SDL_UpdateTexture)                                                                                 \
    X(SDL_UpdateWindowSurface)                                                                           \
    X(SDL_UpdateWindowSurfaceRects)                                                                      \
    X(SDL_UpperBlit)                                                                                     \
    X(SDL_WaitEventTimeout)

namespace vd::host::window {

struct SdlApi {
#define VD_SDL_SLOT(name) decltype(&::name) name = nullptr;
    VD_SDL_FUNCTIONS(VD_SDL_SLOT)
#undef VD_SDL_SLOT
    SDL_bool(SDLCALL* SDL_GetWindowWMInfo)(SDL_Window*, SDL_SysWMinfo*) = nullptr;
};
extern SdlApi sdlApi;

// The library SDL is loaded from (its name at run time, found as the dynamic linker finds any).
inline constexpr const char* sdlLibrary = "libSDL2-2.0.so.0";

// Loads SDL and fills every slot of `sdlApi`, once (later calls return at once). False, with
// `error` saying what is missing, when the library or one of its functions is not there; the
// slots are then left empty. Main thread, before any other thread calls SDL.
bool loadSdl(std::string& error);

}  // namespace vd::host::window

// The loader names the slots itself.
#ifndef VD_SDL_NO_REDIRECT
#define SDL_CloseAudioDevice (::vd::host::window::sdlApi.SDL_CloseAudioDevice)
#define SDL_CreateRGBSurfaceWithFormat (::vd::host::window::sdlApi.SDL_CreateRGBSurfaceWithFormat)
#define SDL_CreateRGBSurfaceWithFormatFrom (::vd::host::window::sdlApi.SDL_CreateRGBSurfaceWithFormatFrom)
#define SDL_CreateRenderer (::vd::host::window::sdlApi.SDL_CreateRenderer)
#define SDL_CreateTexture (::vd::host::window::sdlApi.SDL_CreateTexture)
#define SDL_CreateWindow (::vd::host::window::sdlApi.SDL_CreateWindow)
#define SDL_DestroyRenderer (::vd::host::window::sdlApi.SDL_DestroyRenderer)
#define SDL_DestroyTexture (::vd::host::window::sdlApi.SDL_DestroyTexture)
#define SDL_DestroyWindow (::vd::host::window::sdlApi.SDL_DestroyWindow)
#define SDL_FillRect (::vd::host::window::sdlApi.SDL_FillRect)
#define SDL_FreeSurface (::vd::host::window::sdlApi.SDL_FreeSurface)
#define SDL_GL_GetProcAddress (::vd::host::window::sdlApi.SDL_GL_GetProcAddress)
#define SDL_GetCurrentVideoDriver (::vd::host::window::sdlApi.SDL_GetCurrentVideoDriver)
#define SDL_GetError (::vd::host::window::sdlApi.SDL_GetError)
#define SDL_GetHint (::vd::host::window::sdlApi.SDL_GetHint)
#define SDL_GetRendererInfo (::vd::host::window::sdlApi.SDL_GetRendererInfo)
#define SDL_GetRendererOutputSize (::vd::host::window::sdlApi.SDL_GetRendererOutputSize)
#define SDL_GetWindowFlags (::vd::host::window::sdlApi.SDL_GetWindowFlags)
#define SDL_GetWindowSizeInPixels (::vd::host::window::sdlApi.SDL_GetWindowSizeInPixels)
#define SDL_GetWindowSurface (::vd::host::window::sdlApi.SDL_GetWindowSurface)
#define SDL_Init (::vd::host::window::sdlApi.SDL_Init)
#define SDL_InitSubSystem (::vd::host::window::sdlApi.SDL_InitSubSystem)
#define SDL_LockAudioDevice (::vd::host::window::sdlApi.SDL_LockAudioDevice)
#define SDL_LockSurface (::vd::host::window::sdlApi.SDL_LockSurface)
#define SDL_MapRGB (::vd::host::window::sdlApi.SDL_MapRGB)
#define SDL_OpenAudioDevice (::vd::host::window::sdlApi.SDL_OpenAudioDevice)
#define SDL_PauseAudioDevice (::vd::host::window::sdlApi.SDL_PauseAudioDevice)
#define SDL_PollEvent (::vd::host::window::sdlApi.SDL_PollEvent)
#define SDL_PushEvent (::vd::host::window::sdlApi.SDL_PushEvent)
#define SDL_QueryTexture (::vd::host::window::sdlApi.SDL_QueryTexture)
#define SDL_Quit (::vd::host::window::sdlApi.SDL_Quit)
#define SDL_RenderClear (::vd::host::window::sdlApi.SDL_RenderClear)
#define SDL_RenderCopy (::vd::host::window::sdlApi.SDL_RenderCopy)
#define SDL_RenderPresent (::vd::host::window::sdlApi.SDL_RenderPresent)
#define SDL_RenderTargetSupported (::vd::host::window::sdlApi.SDL_RenderTargetSupported)
#define SDL_SetError (::vd::host::window::sdlApi.SDL_SetError)
#define SDL_SetHint (::vd::host::window::sdlApi.SDL_SetHint)
#define SDL_SetRenderDrawColor (::vd::host::window::sdlApi.SDL_SetRenderDrawColor)
#define SDL_SetRenderTarget (::vd::host::window::sdlApi.SDL_SetRenderTarget)
#define SDL_SetTextureBlendMode (::vd::host::window::sdlApi.SDL_SetTextureBlendMode)
#define SDL_SetTextureScaleMode (::vd::host::window::sdlApi.SDL_SetTextureScaleMode)
#define SDL_SetWindowFullscreen (::vd::host::window::sdlApi.SDL_SetWindowFullscreen)
#define SDL_SetWindowMinimumSize (::vd::host::window::sdlApi.SDL_SetWindowMinimumSize)
#define SDL_UnlockAudioDevice (::vd::host::window::sdlApi.SDL_UnlockAudioDevice)
#define SDL_UnlockSurface (::vd::host::window::sdlApi.SDL_UnlockSurface)
#define SDL_UpdateTexture (::vd::host::window::sdlApi.SDL_UpdateTexture)
#define SDL_UpdateWindowSurface (::vd::host::window::sdlApi.SDL_UpdateWindowSurface)
#define SDL_UpdateWindowSurfaceRects (::vd::host::window::sdlApi.SDL_UpdateWindowSurfaceRects)
#define SDL_UpperBlit (::vd::host::window::sdlApi.SDL_UpperBlit)
#define SDL_WaitEventTimeout (::vd::host::window::sdlApi.SDL_WaitEventTimeout)
#endif
