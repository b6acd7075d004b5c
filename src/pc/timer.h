// The 8253/8254 programmable interval timer (channels 0 and 2) and port 61h, the system control
// port that gates timer 2 onto the speaker. timer.cpp holds the port reads and writes.
#pragma once
#include <array>
#include <cstdint>

#include "pc/clock.h"

namespace vd::pc {

struct Pc;

namespace port {
constexpr std::uint16_t timer0 = 0x40;
constexpr std::uint16_t timer1 = 0x41;
constexpr std::uint16_t timer2 = 0x42;
constexpr std::uint16_t timerControl = 0x43;
constexpr std::uint16_t systemControl = 0x61;  // bit 0 timer 2 gate, bit 1 speaker data
}  // namespace port

// Port 61h.
namespace systemControl {
constexpr std::uint8_t timer2Gate = 0x01, speakerData = 0x02;
constexpr std::uint8_t refreshToggle = 0x10;  // read: flips with each memory refresh request
constexpr std::uint8_t timer2Output = 0x20;   // read
}  // namespace systemControl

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

// The time between two terminal counts of channel 0 (its IRQ 0).
inline Time irq0Period(const Timer& timer) {
    return static_cast<Time>(timer.channels[0].count) * unitsPerPitTick;
}

// Ports 40h-42h (a channel's count), 43h (the control word, write only) and 61h.
std::uint8_t timerDataRead(Pc& pc, int channel);
void timerDataWrite(Pc& pc, int channel, std::uint8_t value);
void timerControlWrite(Pc& pc, std::uint8_t value);
std::uint8_t systemControlRead(const Pc& pc);
void systemControlWrite(Pc& pc, std::uint8_t value);

}  // namespace vd::pc
