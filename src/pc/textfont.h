// The text-mode character sets of the adapters, built from a packaged console font: code page
// 437, 8 x 14 for the EGA and 8 x 16 for the VGA (shown 9 pixels wide, the ninth column repeating
// the eighth for the line-drawing codes C0h-DFh).
#pragma once
#include <array>
#include <cstdint>

namespace vd::pc {
extern const std::array<std::array<std::uint8_t, 14>, 256> textFont14;
extern const std::array<std::array<std::uint8_t, 16>, 256> textFont16;
// Unicode code point of each code page 437 character (for the trace and the terminal).
extern const std::array<char32_t, 256> cp437Unicode;
}  // namespace vd::pc
