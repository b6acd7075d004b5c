/*
 * Sorts what the window reports, on the main thread, into work for the host and keys for the
 * emulated PC. handleEvent takes one SDL event at a time: host keys act at once on the screen or
 * the pause state, and other keys are translated by pcScanCode and passed to queueFromWindow. That
 * call is where the threads meet: the code goes into a queue guarded by its own mutex, and whoever
 * waits on the pause condition is woken. Drawing is not done here; anything that spoils the
 * picture sets a redraw flag in Input.
 */
#include "host/live_input.h"

namespace vd::host {

int pcScanCode(int sdl) {
    // Set 1 make codes of the AT keyboard; the cursor keys send the numeric keypad's codes, as
    // the BIOS reports them.
    if (sdl >= SDL_SCANCODE_A && sdl <= SDL_SCANCODE_Z) {
        // SDL numbers the letters alphabetically, while set 1 codes follow the rows of the
        // keyboard, so a table is needed: A, at index 0, gives 0x1E and Q, at index 16, gives
        // 0x10.
        static constexpr std::uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        return letters[sdl - SDL_SCANCODE_A];
    }
    // SDL places 0 after 9, as the keyboard row does, so the digits stay one run: 1 gives 0x02, 9
    // gives 0x0A and 0 gives 0x0B.
    if (sdl >= SDL_SCANCODE_1 && sdl <= SDL_SCANCODE_0) return 0x02 + (sdl - SDL_SCANCODE_1);
    // The run ends with F10 at 0x44; the codes of F11 and F12 do not follow on from it and have
    // their own cases below.
    if (sdl >= SDL_SCANCODE_F1 && sdl <= SDL_SCANCODE_F10) return 0x3B + (sdl - SDL_SCANCODE_F1);
    switch (sdl) {
        case SDL_SCANCODE_ESCAPE: return 0x01;
        case SDL_SCANCODE_MINUS: return 0x0C;
        case SDL_SCANCODE_EQUALS: return 0x0D;
        case SDL_SCANCODE_BACKSPACE: return 0x0E;
        case SDL_SCANCODE_TAB: return 0x0F;
        case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
        case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: return 0x1C;
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL: return 0x1D;
        case SDL_SCANCODE_SEMICOLON: return 0x27;
        case SDL_SCANCODE_APOSTROPHE: return 0x28;
        case SDL_SCANCODE_GRAVE: return 0x29;
        case SDL_SCANCODE_LSHIFT: return 0x2A;
        case SDL_SCANCODE_BACKSLASH: return 0x2B;
        case SDL_SCANCODE_COMMA: return 0x33;
        case SDL_SCANCODE_PERIOD: return 0x34;
        case SDL_SCANCODE_SLASH:
        case SDL_SCANCODE_KP_DIVIDE: return 0x35;
        case SDL_SCANCODE_RSHIFT: return 0x36;
        case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT: return 0x38;
        case SDL_SCANCODE_SPACE: return 0x39;
        case SDL_SCANCODE_CAPSLOCK: return 0x3A;
        case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
        case SDL_SCANCODE_SCROLLLOCK: return 0x46;
        case SDL_SCANCODE_HOME:
        case SDL_SCANCODE_KP_7: return 0x47;
        case SDL_SCANCODE_UP:
        case SDL_SCANCODE_KP_8: return 0x48;
        case SDL_SCANCODE_PAGEUP:
        case SDL_SCANCODE_KP_9: return 0x49;
        case SDL_SCANCODE_KP_MINUS: return 0x4A;
        case SDL_SCANCODE_LEFT:
        case SDL_SCANCODE_KP_4: return 0x4B;
        case SDL_SCANCODE_KP_5: return 0x4C;
        case SDL_SCANCODE_RIGHT:
        case SDL_SCANCODE_KP_6: return 0x4D;
        case SDL_SCANCODE_KP_PLUS: return 0x4E;
        case SDL_SCANCODE_END:
        case SDL_SCANCODE_KP_1: return 0x4F;
        case SDL_SCANCODE_DOWN:
        case SDL_SCANCODE_KP_2: return 0x50;
        case SDL_SCANCODE_PAGEDOWN:
        case SDL_SCANCODE_KP_3: return 0x51;
        case SDL_SCANCODE_INSERT:
        case SDL_SCANCODE_KP_0: return 0x52;
        case SDL_SCANCODE_DELETE:
        case SDL_SCANCODE_KP_PERIOD: return 0x53;
        // Keys pressed in the window do not get this far for F11 and F12, because handleEvent
        // takes both before it looks up a code.
        case SDL_SCANCODE_F11: return 0x57;
        case SDL_SCANCODE_F12: return 0x58;
        default: return 0;
    }
}

namespace window {

void queueFromWindow(Live& live, std::uint8_t code) {
    {
        std::lock_guard lock(live.keyMutex);
        live.keyQueue.push_back(code);
        // Set while the queue is still locked, so the flag and the new entry appear together to a
        // reader that holds keyMutex.
        live.keysWaiting.store(true);
    }
    // Wake the PC thread if it is holding back for the wall clock. (With sound the device's
    // callback runs the PC, which takes the key at its next sync.)
    { std::lock_guard lock(live.pauseMutex); }
    // Passing through pauseMutex first closes a gap: a waiter that has tested its condition under
    // that mutex, but is not asleep yet, would otherwise miss this notification.
    live.pauseChanged.notify_all();
}

void handleEvent(Live& live, Screen& screen, Input& input, const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT: requestQuit(live); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const SDL_Scancode sc = e.key.keysym.scancode;
            const bool down = e.type == SDL_KEYDOWN;
            if (sc == SDL_SCANCODE_LALT || sc == SDL_SCANCODE_RALT) input.altDown = down;
            // The host's own keys never reach the emulated keyboard.
            const bool altEnter = (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && input.altDown;
            if (sc == SDL_SCANCODE_F1 || sc == SDL_SCANCODE_F3 || sc == SDL_SCANCODE_F11 || sc == SDL_SCANCODE_F12 ||
                altEnter) {
                // Releases and repeats are swallowed along with the press, so the PC gets no break
                // code for a key it never saw go down, and holding F11 does not flip the window
                // back and forth.
                if (!down || e.key.repeat) break;
                if (sc == SDL_SCANCODE_F1) screen.showOverlay = !screen.showOverlay;
                if (sc == SDL_SCANCODE_F3) togglePause(live);
                if (sc == SDL_SCANCODE_F12) screenshot(live, screen);
                if (sc == SDL_SCANCODE_F11 || altEnter) {
                    // SDL's desktop fullscreen value contains this bit, so the test holds for
                    // either kind of fullscreen.
                    const bool fullscreen = SDL_GetWindowFlags(screen.window) & SDL_WINDOW_FULLSCREEN;
                    SDL_SetWindowFullscreen(screen.window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                }
                input.redraw = true;
                break;
            }
            // A key the PC lacks gives 0 and is dropped. For the rest, a release is the make code
            // with bit 7 set: A sends 0x1E going down and 0x9E coming up.
            if (const int code = pcScanCode(sc)) {
                // Key repeat arrives as further key-downs: further make codes, as the keyboard's
                // typematic repeat sends them.
                queueFromWindow(live, static_cast<std::uint8_t>(down ? code : code | 0x80));
            }
            break;
        }
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED)
                input.redraw = true;
            break;
        default: break;
    }
}

}  // namespace window
}  // namespace vd::host
