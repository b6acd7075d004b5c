#include "sections/starfield/starfield.h"

#include "shell/demo.h"

namespace vd::sections {

// Not yet built: the run sequence calls this slot and it returns at once.
void starfield(pc::Pc&, Demo&) {}

}  // namespace vd::sections
