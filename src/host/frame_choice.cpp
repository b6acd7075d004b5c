#include "host/frame_choice.h"

#include <algorithm>
#include <vector>

namespace vd::host {

std::optional<std::size_t> chooseFrame(std::span<const HeldFrame> frames, pc::Time now, bool finished,
                                       std::optional<std::uint64_t> shown) {
    // The frames not yet shown whose time has come, oldest first.
    std::vector<std::size_t> due;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const HeldFrame& f = frames[i];
        if (!f.valid || (!finished && f.time > now) || (shown && f.number <= *shown)) continue;
        due.push_back(i);
    }
    if (due.empty()) return std::nullopt;
    std::sort(due.begin(), due.end(), [&](std::size_t a, std::size_t b) { return frames[a].number < frames[b].number; });
    if (finished) return due.back();
    // A frame is shown late rather than passed over unless the one after it has itself been due
    // for as long as the frame lasts.
    for (std::size_t k = 0; k + 1 < due.size(); ++k) {
        const pc::Time t = frames[due[k]].time, next = frames[due[k + 1]].time;
        if (now - next < next - t) return due[k];
    }
    return due.back();
}

}  // namespace vd::host
