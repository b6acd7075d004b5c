#pragma once
#include <cstdint>

#include "pc/pc.h"

namespace vd {
struct Demo;
}

namespace vd::sections {

// The section's own state, kept in the Demo for the whole run: the interpreter's place in the
// script. The block positions and the marquee cursor live only as long as their operation.
struct OpeningState {
    std::uint16_t scriptWord = 0;  // index of the next word of the script
    std::uint16_t step = 0;        // number of the step being performed
};

// Titles rise and sink, "EGA DEMO" slides together over the logo, the marquees crawl. Returns at
// the end of its script or at the first sight of the skip flag, which it leaves set.
void opening(pc::Pc& pc, Demo& demo);

}  // namespace vd::sections
