// The adapter's beam: the vertical retrace and the start of each frame's display as events of
// the clock, the frame scanned line by line as the beam passes, and Input Status 1, which
// shows the beam to the program (display.cpp). The registers and memory are in ega.h.
#pragma once
#include <cstdint>

namespace vd::pc {

struct Pc;

// Input Status 1 (3DAh, 3BAh on the mono addresses).
namespace inputStatus {
constexpr std::uint8_t displayEnableOff = 0x01;  // the beam is in a blank
constexpr std::uint8_t verticalRetrace = 0x08;
}  // namespace inputStatus

// Frame timing from the adapter profile; the first retrace one frame after power-on.
void setDisplayTiming(Pc& pc);
// The clock's display events: a retrace begins (the start address is latched, the host
// synchronised), and a frame's display begins (its picture is taken as the beam draws it).
void beginRetrace(Pc& pc);
void beginDisplay(Pc& pc);
// Before a change of display memory: the lines the beam has drawn since the last call.
void scanDrawnLines(Pc& pc);

// Whether a vertical retrace is in progress now (Input Status 1 bit 3).
bool inVerticalRetrace(const Pc& pc);
// A read of Input Status 1 after its cost is charged: the retrace and blank bits, and the
// attribute controller's flip-flop back to index. A loop that polls it is fast-forwarded to the
// next change of what it reads.
std::uint8_t inputStatus1Read(Pc& pc);
// A loop that does nothing but read Input Status 1 (3DAh) until (value & mask) == want:
// exactly as those in8 reads one by one, interrupts taken between them; the reads that cannot
// end it are taken together. Returns the value that ended it.
std::uint8_t waitInputStatus1(Pc& pc, std::uint8_t mask, std::uint8_t want);

}  // namespace vd::pc
