// Display set-ups, retrace pacing and the palette loader.
#pragma once
#include <cstdint>

#include "pc/pc.h"

namespace vd::display {

// Returns at the beginning of the next vertical retrace (a retrace in progress is let pass).
void waitVerticalRetrace(pc::Pc& pc);
// 16 palette registers then the overscan value, straight into the attribute controller.
void loadAttributePalette(pc::Pc& pc, const std::uint8_t* table17);
// One CRTC register: index and value in a single word write to the index port.
void writeCrtc(pc::Pc& pc, std::uint8_t index, std::uint8_t value);

void setupOpening(pc::Pc& pc);
void setupPlaneAnimation(pc::Pc& pc);
void setupStarfield(pc::Pc& pc);
void setupFakeEnding(pc::Pc& pc);
void setupScroller(pc::Pc& pc);
void setupJellyGrid(pc::Pc& pc);
void setupObjects(pc::Pc& pc);

}  // namespace vd::display
