// The keyboard controller as a program sees it: port 60h holds the code of the event being
// delivered, and each make or break code raises IRQ 1 once. Key events wait in time order.
// keyboard.cpp holds the ports and the delivery.
#pragma once
#include <cstdint>
#include <deque>

#include "pc/clock.h"

namespace vd::pc {

struct Pc;

namespace port {
constexpr std::uint16_t keyboardData = 0x60;
constexpr std::uint16_t keyboardStatus = 0x64;
}  // namespace port

// Port 64h: the output buffer bit, over the bits an idle controller shows (self-test passed,
// last write a command, keyboard not inhibited).
namespace keyboardStatus {
constexpr std::uint8_t outputFull = 0x01, systemFlag = 0x04, lastWasCommand = 0x08, unlocked = 0x10;
constexpr std::uint8_t idle = systemFlag | lastWasCommand | unlocked;
}  // namespace keyboardStatus

struct KeyEvent {
    Time at;
    std::uint8_t code;  // scan code; bit 7 set for a break
};

struct KeyboardController {
    std::deque<KeyEvent> queue;   // ordered by time
    std::uint8_t data = 0;        // port 60h
    bool full = false;            // a byte is waiting to be read (status bit 0)
    bool delivering = false;      // IRQ 1 raised for `data` and not yet acknowledged
};

// When the controller's next key event falls due: never while it holds one not yet read.
inline Time keyboardDueTime(const KeyboardController& k) {
    return k.delivering || k.full || k.queue.empty() ? never : k.queue.front().at;
}

// Ports 60h and 64h.
std::uint8_t keyboardRead(Pc& pc, std::uint16_t port);
// The next key event is due: its code to port 60h, IRQ 1 raised.
void deliverKey(Pc& pc);
// The keyboard's due time changed: the event loop's copy follows.
void keyboardChanged(Pc& pc);
// A key event for the keyboard controller (PC thread only).
void queueKey(Pc& pc, Time at, std::uint8_t code);

// Scan codes that the demo and the BIOS know by name.
namespace scan {
constexpr std::uint8_t escape = 0x01, r = 0x13, enter = 0x1C, space = 0x39;
constexpr std::uint8_t up = 0x48, left = 0x4B, right = 0x4D, down = 0x50;
constexpr std::uint8_t leftShift = 0x2A, rightShift = 0x36;
constexpr std::uint8_t breakBit = 0x80;
}  // namespace scan

// Whether a key press (a make code) is still on its way to the program: queued, or in the
// controller and not yet read.
inline bool makeCodePending(const KeyboardController& k) {
    if (k.full && !(k.data & scan::breakBit)) return true;
    for (const KeyEvent& e : k.queue)
        if (!(e.code & scan::breakBit)) return true;
    return false;
}

}  // namespace vd::pc
