#pragma once
#include "pc/pc.h"

namespace vd {
struct Demo;
}

namespace vd::sections {

// The section's own state, kept in the Demo for the whole run.
struct JellyGridState {};

// The section routine, called by the run sequence right after its display set-up.
void jellyGrid(pc::Pc& pc, Demo& demo);

}  // namespace vd::sections
