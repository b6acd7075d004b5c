// The character map shared by the GlyphFont and the BlockFont.
#include "data/fonts.h"

namespace vd::data {
namespace {

constexpr std::array<std::uint8_t, 256> buildCharacterMap() {
    std::array<std::uint8_t, 256> map{};
    for (auto& entry : map) entry = noGlyph;
    for (int c = 'A'; c <= 'Z'; ++c) map[std::size_t(c)] = std::uint8_t(c - 'A');
    map['\''] = 26;
    map['-'] = 27;
    map['"'] = 28;  // opening double quote
    map['#'] = 29;  // closing double quote
    map[','] = 30;
    map['.'] = 31;
    map[':'] = 32;
    map['?'] = 33;
    map['('] = 34;
    map[')'] = 35;
    for (int c = '0'; c <= '9'; ++c) map[std::size_t(c)] = std::uint8_t(36 + c - '0');
    return map;
}

}  // namespace

const std::array<std::uint8_t, 256> characterMap = buildCharacterMap();

}  // namespace vd::data
