// Sine and cosine of whole degrees, scaled to +-255, from the shared table.
#pragma once
#include <cstdint>

namespace vd::display {

// angle in degrees, any unsigned 16-bit value; 65535 is 15 degrees, not -1.
std::int16_t sine(std::uint16_t angle);
std::int16_t cosine(std::uint16_t angle);

}  // namespace vd::display
