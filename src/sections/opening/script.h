// The opening's script: a list of steps, each an operation word followed by its 16-bit
// arguments, read by the interpreter in opening.cpp.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace vd::sections::opening_script {

// Operation words.
enum Op : std::uint16_t {
    drawTexts,        // count n, then n pairs (position, text)
    waitFrames,       // frames
    waitMusic,        // MusicPosition
    clearBlocks,      // count n, then n triples (position, width in words, height in lines)
    moveBlock,        // width in bytes, height, top-left position, step per frame, frames
    moveBlockDown,    // width in bytes, height, first byte of the bottom line, step per frame, frames
    slidePair,        // width, height, top-left of the left-moving block, top-right of the other, frames
    marquee,          // draw position, text
    showLogoPicture,  // -
    setLogoPalette,   // -
    endOpening,       // -
    opCount
};

extern const std::array<const char*, opCount> opNames;

// Texts are named in the script by number; the marquee texts come from the data image.
enum Text : std::uint16_t {
    gorthix,
    presents,
    hisFinal,
    ega,
    demo,
    design,
    coding,
    graphics,
    music,
    cute,
    veldrimeDemo,
    byGorthix,
    marquee1,
    marquee2,
    marquee3,
    textCount
};
const char* openingText(std::uint16_t text);

constexpr int scriptSteps = 60;
extern const std::uint16_t script[];
extern const std::size_t scriptWords;

// Planes 0 and 1 keep the greys of the set-up, so text stays in front; where they are 0 the
// logo's values 1, 2 and 3 show bright blue, blue and dark blue.
extern const std::array<std::uint8_t, 17> logoPalette;

}  // namespace vd::sections::opening_script
