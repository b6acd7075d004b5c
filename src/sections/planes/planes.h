#pragma once
#include <array>
#include <cstdint>

#include "pc/pc.h"
#include "sound/driver.h"

namespace vd {
struct Demo;
}

namespace vd::sections {

// The section's own state, kept in the Demo for the whole run.
struct PlaneAnimationState {
    std::uint16_t paletteToggle = 0;  // 0 or 17: palette A or B of the stage is loaded next
    std::uint16_t stage = 0;          // 0..3
    std::uint16_t startAddress = 0;   // CRTC start address of the page on show
};

// Two palettes and the song position that ends the stage.
struct PaletteStage {
    std::array<std::uint8_t, 34> palettes;  // palette A (17 bytes), then palette B
    sound::MusicPosition endPosition;
};
extern const std::array<PaletteStage, 4> paletteStages;

// Rings unpacked into display memory, then shown by paging. On a machine that cannot finish the
// preparation before its music starts, raises the too-slow and skip flags and returns.
void planeAnimation(pc::Pc& pc, Demo& demo);

// The section's parts, for tests: the preparation into all four planes (steps 1-6), and the
// decision after it (skip, late, or wait for the music); true when the machine was too slow.
void preparePlanes(pc::Pc& pc, Demo& demo);
bool synchronisePlanes(pc::Pc& pc, Demo& demo);
void animatePlanes(pc::Pc& pc, Demo& demo);

}  // namespace vd::sections
