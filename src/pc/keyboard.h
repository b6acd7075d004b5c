// The keyboard controller as a program sees it: port 60h holds the code of the event being
// delivered, and each make or break code raises IRQ 1 once. Key events wait in time order.
#pragma once
#include <cstdint>
#include <deque>

#include "pc/clock.h"

namespace vd::pc {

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

// Scan codes that the demo and the BIOS know by name.
namespace scan {
constexpr std::uint8_t escape = 0x01, r = 0x13, enter = 0x1C, space = 0x39;
constexpr std::uint8_t up = 0x48, left = 0x4B, right = 0x4D, down = 0x50;
constexpr std::uint8_t leftShift = 0x2A, rightShift = 0x36;
constexpr std::uint8_t breakBit = 0x80;
}  // namespace scan

}  // namespace vd::pc
