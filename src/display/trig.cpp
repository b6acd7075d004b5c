#include "display/trig.h"

#include "data/tables.h"

namespace vd::display {
namespace {

// Repeated subtraction, as the table's users have always reduced angles: at most 182 turns
// for the largest 16-bit angle.
std::uint16_t reduceDegrees(std::uint16_t angle) {
    while (angle >= 360) angle = std::uint16_t(angle - 360);
    return angle;
}

}  // namespace

std::int16_t sine(std::uint16_t angle) { return data::sineTable[reduceDegrees(angle)]; }

// The table runs on to 449 degrees, so the cosine is read 90 entries further on.
std::int16_t cosine(std::uint16_t angle) { return data::sineTable[reduceDegrees(angle) + 90u]; }

}  // namespace vd::display
