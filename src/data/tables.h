// Shared lookup tables: sine in whole degrees scaled to +-255, and the random generator's seeds.
#pragma once
#include <array>
#include <cstdint>

namespace vd::data {
// 450 entries: sine of 0..449 degrees, so that the cosine of a is entry a + 90.
extern const std::array<std::int16_t, 450> sineTable;
// The 256 starting values of the lagged-Fibonacci table.
extern const std::array<std::uint16_t, 256> randomSeeds;
}  // namespace vd::data
