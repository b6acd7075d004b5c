// Which of the frames a host holds to show when the clock of what is seen and heard stands at a
// given time: the window and the browser page both hold a small ring of frames the PC has made
// ahead of that clock and pick from it the same way, so that a frame late by less than its own
// time is shown late in both rather than passed over.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "pc/clock.h"

namespace vd::host {

// A frame held for presentation.
struct HeldFrame {
    std::uint64_t number = 0;
    pc::Time time = 0;  // when its display began on the emulated monitor
    bool valid = false;
};

// Which held frame to present when the clock stands at `now`: of those after the one on screen
// whose time has come, the oldest, unless the frame after it has been due for as long as it
// lasts (then it is passed over); once the run has finished, the newest. None when no frame
// after the one on screen has come yet.
std::optional<std::size_t> chooseFrame(std::span<const HeldFrame> frames, pc::Time now, bool finished,
                                       std::optional<std::uint64_t> shown);

}  // namespace vd::host
