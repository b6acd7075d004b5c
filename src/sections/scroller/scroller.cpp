#include "sections/scroller/scroller.h"

#include "shell/demo.h"

namespace vd::sections {

// Not yet built: the run sequence calls this slot and it returns at once.
void scroller(pc::Pc&, Demo&) {}

}  // namespace vd::sections
