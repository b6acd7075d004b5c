// The 8259 interrupt controller: one held request per line, the lines in service, the mask.
// Line 0 has the highest priority. The processor's side (the interrupt flag, taking a request
// through its vector) is with the event loop in clock.cpp.
#pragma once
#include <cstdint>

namespace vd::pc {

namespace port {
constexpr std::uint16_t picCommand = 0x20;
constexpr std::uint16_t picData = 0x21;
}  // namespace port

constexpr std::uint8_t picEndOfInterrupt = 0x20;  // non-specific EOI command

struct InterruptController {
    std::uint8_t requests = 0;     // IRR: one held request per line
    std::uint8_t inService = 0;    // ISR
    std::uint8_t mask = 0;         // IMR
    std::uint32_t lostIrq0 = 0;    // requests that came while one was already held
};

// A device raises its line: a request already held takes nothing more (and a lost timer tick
// is counted).
inline void raiseIrq(InterruptController& pic, int line) {
    const auto bit = static_cast<std::uint8_t>(1u << line);
    if (pic.requests & bit) {
        if (line == 0) ++pic.lostIrq0;
        return;
    }
    pic.requests |= bit;
}

// The line whose request the processor would take now, or -1: the highest-priority unmasked
// request, unless a line of equal or higher priority is in service.
inline int deliverableIrq(const InterruptController& pic) {
    const unsigned pending = pic.requests & static_cast<std::uint8_t>(~pic.mask);
    const unsigned either = pending | pic.inService;
    if (either == 0) return -1;
    const int line = __builtin_ctz(either);
    return pic.inService >> line & 1 ? -1 : line;
}

// The processor takes the request of `line`: from held to in service.
inline void acknowledgeIrq(InterruptController& pic, int line) {
    const auto bit = static_cast<std::uint8_t>(1u << line);
    pic.requests &= static_cast<std::uint8_t>(~bit);
    pic.inService |= bit;
}

// Port 20h: of the commands only the non-specific end of interrupt, which ends the
// highest-priority line in service.
inline void picCommandWrite(InterruptController& pic, std::uint8_t value) {
    if (value == picEndOfInterrupt) pic.inService &= static_cast<std::uint8_t>(pic.inService - 1);
}
// Port 21h: the mask.
inline void picDataWrite(InterruptController& pic, std::uint8_t value) { pic.mask = value; }
// Port 20h reads the held requests, 21h the mask.
inline std::uint8_t picRead(const InterruptController& pic, std::uint16_t p) {
    return p == port::picCommand ? pic.requests : pic.mask;
}

}  // namespace vd::pc
