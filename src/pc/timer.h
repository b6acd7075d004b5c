// The 8253/8254 programmable interval timer (channels 0 and 2) and the 8259 interrupt controller.
#pragma once
#include <array>
#include <cstdint>

#include "pc/clock.h"

namespace vd::pc {

namespace port {
constexpr std::uint16_t picCommand = 0x20;
constexpr std::uint16_t picData = 0x21;
constexpr std::uint16_t timer0 = 0x40;
constexpr std::uint16_t timer1 = 0x41;
constexpr std::uint16_t timer2 = 0x42;
constexpr std::uint16_t timerControl = 0x43;
constexpr std::uint16_t keyboardData = 0x60;
constexpr std::uint16_t systemControl = 0x61;  // bit 0 timer 2 gate, bit 1 speaker data
constexpr std::uint16_t keyboardStatus = 0x64;
}  // namespace port

constexpr std::uint8_t picEndOfInterrupt = 0x20;  // non-specific EOI command

struct TimerChannel {
    std::uint8_t mode = 3;         // 0..5; the demo uses 2 (rate generator) and 3 (square wave)
    std::uint8_t access = 3;       // 1 low byte, 2 high byte, 3 low then high
    bool writeHigh = false;        // next byte of a low/high pair is the high one
    bool readHigh = false;
    bool latched = false;
    std::uint16_t latchedCount = 0;
    std::uint16_t pendingLow = 0;
    std::uint32_t count = 65536;   // reload value; a written 0 means 65,536
    Time periodStart = 0;          // when the current period began (count loaded)
    bool running = true;
};

struct Timer {
    std::array<TimerChannel, 3> channels{};
    Time nextIrq0 = 0;             // when channel 0 next reaches its terminal count
    bool gate2 = false;            // port 61h bit 0
    bool speakerData = false;      // port 61h bit 1
};

struct InterruptController {
    std::uint8_t requests = 0;     // IRR: one held request per line
    std::uint8_t inService = 0;    // ISR
    std::uint8_t mask = 0;         // IMR
    std::uint32_t lostIrq0 = 0;    // requests that came while one was already held
};

}  // namespace vd::pc
