#include "sections/opening/script.h"

#include "data/texts.h"
#include "sound/driver.h"

namespace vd::sections::opening_script {
namespace {

// Positions on the 160-byte-line screen, line:byte, wrapping at the end of the 64 KB plane.
constexpr std::uint16_t at(int line, int byte) { return static_cast<std::uint16_t>(line * 160 + byte); }
// The result has to fit one script word, since waitMusic fetches its target with a single next().
constexpr std::uint16_t song(int pattern, int row) { return sound::musicPosition(pattern, row); }

// Steps per frame, as the 16-bit words the script holds.
constexpr std::uint16_t up4Lines = static_cast<std::uint16_t>(-4 * 160);
// Goes with moveBlockDown, which copies the bottom line first; in moveBlock's top-down order each
// line would overwrite the one 4 lines below before that had been copied.
constexpr std::uint16_t down4Lines = 4 * 160;
constexpr std::uint16_t left1Byte = static_cast<std::uint16_t>(-1);

// Indexed by Text, so the order must follow the enum. A missing string would still compile and
// leave a null pointer in the last entry.
constexpr std::array<const char*, marquee1> fixedTexts{
    "GORTHIX", "PRESENTS", "HIS FINAL", "EGA", "DEMO", "DESIGN:", "CODING:", "GRAPHICS:", "MUSIC:",
    "AND I AM CUTE, TOO.", "THE VELDRIME DEMO", "BY GORTHIX",
};

}  // namespace

// In the order of Op, because the trace looks a name up by operation word; running the script does
// not depend on it.
const std::array<const char*, opCount> opNames{
    "drawTexts", "waitFrames",      "waitMusic",      "clearBlocks", "moveBlock", "moveBlockDown",
    "slidePair", "marquee", "showLogoPicture", "setLogoPalette", "endOpening",
};

// Numbers from marquee1 on are rebased to the start of the marquee table: marquee2 is 13, and 13 -
// 12 gives entry 1. The number is used as an index directly, so callers must pass a Text value
// below textCount.
const char* openingText(std::uint16_t text) {
    if (text < marquee1) return fixedTexts[text];
    return data::marqueeTexts[text - marquee1];
}

// clang-format off
const std::uint16_t script[] = {
    /*  0 */ showLogoPicture,
    /*  1 */ drawTexts, 1, at(382, 70), gorthix,
    /*  2 */ waitMusic, song(15, 8),
    /*  3 */ moveBlock, 20, 32, at(382, 70), up4Lines, 48,
    /*  4 */ waitMusic, song(15, 24),
    /*  5 */ moveBlockDown, 20, 32, at(215, 70), down4Lines, 48,
    /*  6 */ clearBlocks, 1, at(382, 70), 10, 25,
    /*  7 */ drawTexts, 1, at(382, 68), presents,
    /*  8 */ waitMusic, song(15, 40),
    /*  9 */ moveBlock, 24, 32, at(382, 68), up4Lines, 48,
    /* 10 */ waitMusic, song(15, 56),
    /* 11 */ moveBlockDown, 24, 32, at(215, 68), down4Lines, 48,
    /* 12 */ clearBlocks, 1, at(382, 68), 12, 25,
    /* 13 */ drawTexts, 1, at(382, 67), hisFinal,
    /* 14 */ waitMusic, song(16, 8),
    /* 15 */ moveBlock, 26, 32, at(382, 67), up4Lines, 48,
    /* 16 */ waitMusic, song(16, 24),
    /* 17 */ moveBlockDown, 26, 32, at(215, 67), down4Lines, 48,
    /* 18 */ clearBlocks, 1, at(382, 67), 12, 25,
    /* 19 */ drawTexts, 2, at(190, 26), ega, at(190, 120), demo,
    /* 20 */ waitMusic, song(16, 58),
    /* 21 */ slidePair, 14, 32, at(190, 120), at(190, 37), 41,
    /* 22 */ setLogoPalette,
    /* 23 */ waitFrames, 65,
    /* 24 */ slidePair, 14, 32, at(190, 65), at(190, 91), 41,
    /* 25 */ clearBlocks, 1, at(190, 0), 160, 25,
    /* 26 */ waitFrames, 200,
    /* 27 */ drawTexts, 2, at(382, 56), design, at(382, 84), gorthix,
    /* 28 */ moveBlock, 48, 32, at(382, 56), up4Lines, 55,
    /* 29 */ drawTexts, 2, at(382, 56), coding, at(382, 84), gorthix,
    /* 30 */ moveBlock, 48, 32, at(382, 56), up4Lines, 48,
    /* 31 */ drawTexts, 2, at(382, 56), graphics, at(382, 84), gorthix,
    /* 32 */ moveBlock, 48, 32, at(382, 56), up4Lines, 41,
    /* 33 */ drawTexts, 2, at(382, 56), music, at(382, 84), gorthix,
    /* 34 */ moveBlock, 48, 32, at(382, 56), up4Lines, 34,
    /* 35 */ waitFrames, 65,
    /* 36 */ moveBlock, 26, 25, at(162, 56), left1Byte, 41,
    /* 37 */ moveBlock, 26, 25, at(190, 56), left1Byte, 41,
    /* 38 */ moveBlock, 26, 25, at(218, 56), left1Byte, 41,
    /* 39 */ moveBlock, 26, 25, at(246, 56), left1Byte, 41,
    /* 40 */ moveBlockDown, 26, 32, at(187, 84), down4Lines, 55,
    /* 41 */ clearBlocks, 1, at(190, 0), 160, 112,
    /* 42 */ clearBlocks, 1, at(382, 84), 12, 25,
    /* 43 */ drawTexts, 1, at(382, 55), cute,
    /* 44 */ moveBlock, 51, 32, at(382, 55), up4Lines, 48,
    /* 45 */ waitFrames, 65,
    /* 46 */ moveBlockDown, 51, 32, at(215, 55), down4Lines, 48,
    /* 47 */ clearBlocks, 1, at(382, 55), 51, 25,
    /* 48 */ waitFrames, 65,
    /* 49 */ marquee, at(357, 120), marquee1,
    /* 50 */ drawTexts, 1, at(382, 54), veldrimeDemo,
    /* 51 */ moveBlock, 52, 32, at(382, 54), up4Lines, 55,
    /* 52 */ drawTexts, 1, at(382, 65), byGorthix,
    /* 53 */ moveBlock, 30, 32, at(382, 65), up4Lines, 48,
    /* 54 */ marquee, at(357, 120), marquee2,
    /* 55 */ moveBlockDown, 52, 57, at(214, 54), down4Lines, 55,
    /* 56 */ clearBlocks, 1, at(382, 54), 50, 57,
    /* 57 */ marquee, at(357, 120), marquee3,
    /* 58 */ waitFrames, 65,
    /* 59 */ endOpening,
};
// clang-format on
const std::size_t scriptWords = sizeof script / sizeof script[0];

// Indexed by 4 x logo value + text value. Entries 1 to 3 of every group of four are alike, so a
// text pixel of value 2 gets 07h both off the logo (colour 2) and over logo value 1 (colour 6);
// only entries 0, 4, 8 and 12 differ.
const std::array<std::uint8_t, 17> logoPalette{0x00, 0x38, 0x07, 0x3F, 0x09, 0x38, 0x07, 0x3F, 0x01,
                                               0x38, 0x07, 0x3F, 0x08, 0x38, 0x07, 0x3F, 0x00};

}  // namespace vd::sections::opening_script
