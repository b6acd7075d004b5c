#pragma once
#include <array>
#include <cstdint>

#include "pc/pc.h"

namespace vd {
struct Demo;
}

namespace vd::sections {

// Nothing beyond the position in the table, which lives only while the flash runs.
struct PaletteFlashState {};

// One step of the flash: for palette registers 0 and 8, the colour shown on the first retrace
// of a pair in the low byte and on the second in the high byte (6-bit EGA colours).
struct FlashStep {
    std::uint16_t register0;
    std::uint16_t register8;
};
constexpr std::uint16_t flashEnd = 0xFFFF;  // in register0: the end of the table
extern const std::array<FlashStep, 11> flashSteps;

// The white background darkens through greys to black in 80 retraces. Runs to its end
// whatever the skip flag says; a SPACE pressed now is left for the next section.
void paletteFlash(pc::Pc& pc, Demo& demo);

}  // namespace vd::sections
