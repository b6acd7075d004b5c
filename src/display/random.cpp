#include "display/random.h"

#include "data/tables.h"

namespace vd::display {

void resetRandom(RandomState& state) {
    state.table = data::randomSeeds;
    state.j = 29;
    state.k = 63;
}

std::uint16_t nextRandom(RandomState& state, std::uint16_t range) {
    const auto s = std::uint16_t(state.table[state.k] + state.table[state.j]);
    state.table[state.k] = s;
    ++state.j;  // 8-bit indices wrap from 255 to 0 by themselves
    ++state.k;
    // The high word of the 32-bit product: s / 65536 of the range, without a division.
    return std::uint16_t((std::uint32_t(s) * range) >> 16);
}

}  // namespace vd::display
