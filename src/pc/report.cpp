#include "pc/pc.h"

namespace vd::pc {

void report(Pc& pc, const TraceEvent& event) {
    if (pc.host.trace) pc.host.trace(pc.host.context, pc, event);
}

}  // namespace vd::pc
