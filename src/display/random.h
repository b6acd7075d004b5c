// The shared pseudo-random generator: an additive lagged-Fibonacci table,
// x(n) = x(n - 34) + x(n - 256) mod 65536, scaled to a range by multiplication.
#pragma once
#include <array>
#include <cstdint>

namespace vd::display {

struct RandomState {
    std::array<std::uint16_t, 256> table;
    std::uint8_t j;  // the entry 34 places behind k, wrapping at 256
    std::uint8_t k;  // the entry replaced by the next number
};

// The fixed seeds, j = 29 and k = 63. A run resets once and never again, so every run draws
// the same sequence.
void resetRandom(RandomState& state);

// A number from 0 to range - 1 (0 when range is 0); always advances the table.
std::uint16_t nextRandom(RandomState& state, std::uint16_t range);

}  // namespace vd::display
