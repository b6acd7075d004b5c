// The configuration menu and the two pages that may follow it (the Sound Blaster warning and
// the information page), read through the BIOS keyboard service.
#pragma once
#include <cstdint>

#include "pc/pc.h"
#include "shell/state.h"

namespace vd::shell {

struct MenuResult {
    std::uint16_t starCount = 0;
    std::uint8_t rateKhz = 0;  // 20, 16, 12, 8, 4, or 2 for "None"
};

// Mode 03h, the menu page, then keys until the run starts or ESC sets the quit flag (the result
// is then all 0). Leaves the output routine, the rate and the device choice (4 with rate None)
// in demo.menu; with rate None or a DAC on a port the BIOS does not have, the routine is
// silentOutput.
MenuResult runMenu(pc::Pc& pc, Demo& demo);

// Sets the attributes of every entry of the three columns (rows 16 up): the chosen entry of the
// active column white on black, the chosen entries of the others white on their panel.
void repaintHighlights(pc::Pc& pc, const MenuChoices& menu);

}  // namespace vd::shell
