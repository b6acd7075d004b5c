// The five text pages of the data image, as stored: whole rows of code page 437 characters
// from the top-left cell, and an attribute-run list of 16-bit words (cell count 1-255 in the
// low byte, text attribute in the high byte; a word with count 0 ends the list). The counts add
// up to the number of characters.
#pragma once
#include <cstdint>

namespace vd::data {

struct TextPage {
    const std::uint8_t* characters;
    const std::uint16_t* attributeRuns;
};

extern const TextPage menuPage;                 // rows 0-23, 1920 cells
extern const TextPage informationPage;          // rows 0-24, 2000 cells
extern const TextPage soundBlasterWarningPage;  // rows 0-24
extern const TextPage tooSlowPage;              // rows 0-24
extern const TextPage endPage;                  // rows 0-24

}  // namespace vd::data
