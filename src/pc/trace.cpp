/*
 * Maps an event to its trace name by the type its variant holds, never by the values inside it.
 */
#include "pc/trace.h"

namespace vd::pc {
namespace {

// Visitor with one overload per alternative of Event. A new alternative without its own overload
// here stops std::visit from compiling, so no event can go unnamed; the order of the overloads
// doesn't matter.
struct Names {
    std::string_view operator()(const SectionEvent&) const { return "section"; }
    std::string_view operator()(const StepEvent&) const { return "step"; }
    std::string_view operator()(const RowEvent&) const { return "row"; }
    std::string_view operator()(const JumpEvent&) const { return "jump"; }
    std::string_view operator()(const FlagEvent&) const { return "flag"; }
    std::string_view operator()(const ScreenEvent&) const { return "screen"; }
    std::string_view operator()(const SoundInitEvent&) const { return "sound_init"; }
    std::string_view operator()(const SoundStartEvent&) const { return "sound_start"; }
    std::string_view operator()(const MenuEvent&) const { return "menu"; }
    std::string_view operator()(const StageEvent&) const { return "stage"; }
    std::string_view operator()(const FormationEvent&) const { return "formation"; }
    std::string_view operator()(const OpcodeEvent&) const { return "opcode"; }
    std::string_view operator()(const ScrollEvent&) const { return "scroll"; }
    std::string_view operator()(const FadeEvent&) const { return "fade"; }
    std::string_view operator()(const UnreachableEvent&) const { return "unreachable"; }
    std::string_view operator()(const ExitEvent&) const { return "exit"; }
};

}  // namespace

// The view returned points at a string literal, so it stays valid after the event is gone. A
// variant left valueless by an exception makes std::visit throw std::bad_variant_access.
std::string_view eventName(const Event& event) { return std::visit(Names{}, event); }

}  // namespace vd::pc
