// The finale's script: a list of entries, each an operation word followed by its 16-bit
// arguments (music position, video offset, story text), read by the interpreter in finale.cpp.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace vd::sections::finale_script {

// Operation words.
enum Op : std::uint16_t {
    clearAndWrite,          // position, offset, text
    writeMore,              // position, offset, text
    writeWithCloud,         // position, offset, text
    setPalette1,            // position
    setPalette2,            // position
    paletteStepsWithCloud,  // position
    paletteSteps,           // position
    showBigLetter,          // -
    showMediumLetter,       // position
    showSmallLetter,        // position
    addTwoSmallLetters,     // -
    clearBackground,        // -
    showLogoPicture,        // -
    endScroller,            // position, offset
    endFinale,              // -
    opCount
};

extern const std::array<const char*, opCount> opNames;

// A text argument names the story page by its script entry (data::storyTexts).
constexpr int scriptEntries = 61;
extern const std::uint16_t script[];
extern const std::size_t scriptWords;

// The finale's palettes, 1 to 8 (index 0 is the set-up's, for comparison). The text colours
// 1-3 are 38h, 07h, 3Fh in every palette whatever planes 2 and 3 hold; only entries 0, 4, 8
// and 12, the background, differ.
extern const std::array<std::array<std::uint8_t, 17>, 9> finalePalettes;

}  // namespace vd::sections::finale_script
