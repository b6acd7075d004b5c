/*
 * Passes an event to the host's hook, or drops it when none is set.
 */
#include "pc/pc.h"

namespace vd::pc {

void report(Pc& pc, const Event& event) {
    if (pc.host.event) pc.host.event(pc.host.context, pc, event);
}

}  // namespace vd::pc
