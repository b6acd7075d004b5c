#include "shell/textpage.h"

#include <cstdint>

namespace vd::shell {
namespace {

constexpr std::uint64_t cellLoopCycles = 5;  // lodsb, stosw and the loop around them

}  // namespace

void drawTextPage(pc::Pc& pc, const data::TextPage& page) {
    const std::uint8_t* character = page.characters;
    std::uint16_t offset = 0;
    for (const std::uint16_t* run = page.attributeRuns;; ++run) {
        pc::spend(pc, 4);
        const std::uint8_t count = static_cast<std::uint8_t>(*run);
        if (count == 0) return;
        const std::uint16_t attribute = static_cast<std::uint16_t>(*run & 0xFF00);
        for (std::uint8_t i = 0; i < count; ++i) {
            pc::spend(pc, cellLoopCycles);
            pc::textWrite16(pc, offset, static_cast<std::uint16_t>(attribute | *character++));
            offset = static_cast<std::uint16_t>(offset + 2);
        }
    }
}

}  // namespace vd::shell
