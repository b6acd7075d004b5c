// The run sequence after the menu: the nine sections in their slots, the too-slow page, the
// shutdown and the end display. demoMain (demo.h) strings them together.
#pragma once
#include <array>
#include <cstdint>

#include "pc/pc.h"
#include "shell/demo.h"

namespace vd::shell {

// What the run sequence does after a section returns.
enum class After : std::uint8_t { quitCheck, quitAndTooSlowCheck, noCheck, end };

struct SectionSlot {
    const char* name;                 // as the trace names it
    void (*setup)(pc::Pc&);           // its display set-up; nullptr for none (or done earlier)
    void (*section)(pc::Pc&, Demo&);
    After after;
};
using SectionSlots = std::array<SectionSlot, 9>;

// The run order: opening, plane animation, starfield, fake ending, palette flash, scroller,
// jelly grid, twelve objects, finale. The opening's set-up is made before the music starts.
extern const SectionSlots sectionSlots;

// The sections in their slots, each after its display set-up, with the quit checks (none after
// the palette flash) and the too-slow check after the plane animation (slot 1). Returns at the
// end of the last slot or when a quit check finds the quit flag set.
void runSections(pc::Pc& pc, Demo& demo, const SectionSlots& slots = sectionSlots);

// After the plane animation's quit check: while the too-slow flag is raised, the too-slow page,
// then (unless ESC) the plane animation again and its quit check. False when the run is to quit.
bool tooSlowCheck(pc::Pc& pc, Demo& demo, const SectionSlot& planeAnimation = sectionSlots[1]);

// Mode 03h and the too-slow page with the music still playing; clears the skip and too-slow
// flags and waits until the keyboard handler raises the skip flag (SPACE or ESC): a key wait the
// host sees (waitForSkipKey).
void tooSlowPage(pc::Pc& pc, Demo& demo);

// stopSound, the keyboard vector back, the Sound Blaster speaker off when that was the device.
void shutdown(pc::Pc& pc, Demo& demo);

// Mode 10h then 03h, the end page, 16 line feeds through the BIOS, DOS terminate with code 0.
[[noreturn]] void endDisplay(pc::Pc& pc);

}  // namespace vd::shell
