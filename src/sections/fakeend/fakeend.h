#pragma once
#include <cstdint>

#include "pc/pc.h"

namespace vd {
struct Demo;
}

namespace vd::sections {

// The section's own state, kept in the Demo for the whole run.
struct FakeEndingState {
    // Index into the pen path of the next record to read. Each handwrite leaves it past the end
    // record of its picture, so successive handwrites replay successive pictures.
    std::uint16_t penCursor = 0;
    std::uint16_t step = 0;  // index of the script command being performed
};

// "THE END" typed on a white screen and answered in handwriting, four times. Returns at the
// end of its script or at the first sight of the skip flag, which it leaves set.
void fakeEnding(pc::Pc& pc, Demo& demo);

}  // namespace vd::sections
