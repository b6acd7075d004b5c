// The shared flags as the keyboard handler, the run sequence and the sections change them: one
// byte store each (a byte write cannot be torn by an interrupt), and a "flag" trace event when
// the stored value differs from the one before.
#pragma once
#include <cstdint>

#include "pc/pc.h"
#include "shell/state.h"

namespace vd::shell {

namespace detail {
inline void storeFlag(pc::Pc& pc, std::uint8_t& flag, const char* name, std::uint8_t value) {
    const std::uint8_t before = flag;
    flag = value;
    if (pc.tracing && before != value)
        pc::report(pc, pc::FlagEvent{name, value});
}
}  // namespace detail

// Skip flag: 1 from SPACE or ESC; raised (incremented) by the plane animation when it is late;
// cleared by the section that consumes it and by the too-slow page.
inline void setSkip(pc::Pc& pc, Demo& demo, std::uint8_t value) { detail::storeFlag(pc, demo.skipFlag, "skip", value); }
inline void clearSkip(pc::Pc& pc, Demo& demo) { setSkip(pc, demo, 0); }
inline void raiseSkip(pc::Pc& pc, Demo& demo) { setSkip(pc, demo, static_cast<std::uint8_t>(demo.skipFlag + 1)); }

// Quit flag: set by ESC in the menu, its pages and the sections; never cleared.
inline void setQuit(pc::Pc& pc, Demo& demo) { detail::storeFlag(pc, demo.quitFlag, "quit", 1); }

// Too-slow flag: raised by the plane animation, cleared by the too-slow page.
inline void raiseTooSlow(pc::Pc& pc, Demo& demo) {
    detail::storeFlag(pc, demo.tooSlowFlag, "tooslow", static_cast<std::uint8_t>(demo.tooSlowFlag + 1));
}
inline void clearTooSlow(pc::Pc& pc, Demo& demo) { detail::storeFlag(pc, demo.tooSlowFlag, "tooslow", 0); }

}  // namespace vd::shell
