#include "sections/finale/script.h"

#include "sound/driver.h"

namespace vd::sections::finale_script {
namespace {

// Packs pattern and row into one 16-bit value, so a music position takes up a single script word.
constexpr std::uint16_t song(int pattern, int row) { return sound::musicPosition(pattern, row); }

// A palette from its four background colours (entries 0, 4, 8 and 12).
constexpr std::array<std::uint8_t, 17> palette(std::uint8_t c0, std::uint8_t c4, std::uint8_t c8, std::uint8_t c12) {
    // The braces zero all 17 bytes; before C++20 a constexpr function may not leave a local
    // uninitialised.
    std::array<std::uint8_t, 17> p{};
    // Indexed by planes 2 and 3 of a pixel, the upper two bits of its colour number: neither,
    // plane 2 alone, plane 3 alone, both.
    const std::uint8_t background[4] = {c0, c4, c8, c12};
    for (int i = 0; i < 16; ++i) {
        // Element 0 is never read, because multiples of 4 take the background branch; it is there
        // so that colours 1 to 3 index the table directly.
        constexpr std::uint8_t text[4] = {0, 0x38, 0x07, 0x3F};
        // With palette(0x00, 0x01, 0x01, 0x09), entry 12 takes background[3] = 0x09, while entry
        // 13 takes text[1] = 0x38 and entry 6 takes text[2] = 0x07.
        p[std::size_t(i)] = i % 4 == 0 ? background[i / 4] : text[i % 4];
    }
    // Index 16 lies beyond the loop's 0 to 15; zero keeps the screen border black in every
    // palette.
    p[16] = 0x00;  // overscan
    return p;
}

}  // namespace

// Indexed by the value of Op, so the order must match the enum. A surplus name fails to compile,
// but a missing one leaves a null pointer at the end.
const std::array<const char*, opCount> opNames{
    "clearAndWrite",  "writeMore",       "writeWithCloud",     "setPalette1",     "setPalette2",
    "paletteStepsWithCloud", "paletteSteps", "showBigLetter",  "showMediumLetter", "showSmallLetter",
    "addTwoSmallLetters", "clearBackground", "showLogoPicture", "endScroller",      "endFinale",
};

// Position in the list is the palette's number, so new palettes must not shift the existing ones.
// Equal backgrounds hide differences between planes 2 and 3: with 0x24 four times, pixels of
// colours 0, 4, 8 and 12 look alike while text in colours 1 to 3 still shows, and the next
// palette's four distinct values make the planes visible.
const std::array<std::array<std::uint8_t, 17>, 9> finalePalettes{
    palette(0x00, 0x00, 0x00, 0x00),  // the set-up's
    palette(0x00, 0x01, 0x01, 0x09),  // the big letter in blues
    palette(0x00, 0x24, 0x09, 0x09),  // the three small letters
    palette(0x20, 0x24, 0x3F, 0x3F),  // the flash of the explosion
    palette(0x04, 0x24, 0x24, 0x24),
    palette(0x24, 0x24, 0x24, 0x24),  // one red: the logo picture is drawn unseen
    palette(0x04, 0x05, 0x0C, 0x20),  // the logo comes out of the red
    palette(0x24, 0x29, 0x21, 0x28),
    palette(0x00, 0x09, 0x01, 0x08),  // the logo in blues on black
};

// Entry numbers in the comments; offsets are video offsets of the 160-byte-line screen, the
// visible (x, y) of the page's top-left corner beside them.
// clang-format off
const std::uint16_t script[] = {
    /*  1 */ showBigLetter,
    /*  2 */ clearAndWrite, song(34, 32), 0x7838, 2,   // (128, 160)
    /*  3 */ clearAndWrite, song(35, 1),  0x7836, 3,   // (112, 160)
    /*  4 */ clearAndWrite, song(35, 32), 0x783C, 4,   // (160, 160)
    /*  5 */ clearAndWrite, song(36, 1),  0x6EDB, 5,   // (152, 145)
    /*  6 */ clearAndWrite, song(36, 32), 0x6ED9, 6,   // (136, 145)
    /*  7 */ clearAndWrite, song(37, 1),  0x6ED5, 7,   // (104, 145)
    /*  8 */ clearAndWrite, song(37, 32), 0x6ED2, 8,   // (80, 145)
    /*  9 */ clearAndWrite, song(37, 63), 0x7844, 9,   // (224, 160)
    /* 10 */ clearAndWrite, song(38, 11), 0x783C, 10,  // (160, 160)
    /* 11 */ writeMore,     song(38, 13), 0x7847, 11,  // (248, 160)
    /* 12 */ writeMore,     song(38, 15), 0x784F, 12,  // (312, 160)
    /* 13 */ clearAndWrite, song(38, 31), 0x7832, 13,  // (80, 160)
    /* 14 */ clearAndWrite, song(38, 47), 0x6ED5, 14,  // (104, 145)
    /* 15 */ setPalette1,   song(38, 63),
    /* 16 */ clearAndWrite, song(38, 15), 0x6EDF, 16,  // (184, 145)
    /* 17 */ showMediumLetter, song(38, 31),
    /* 18 */ clearAndWrite, song(38, 47), 0x6ED5, 18,  // (104, 145)
    /* 19 */ showSmallLetter, song(38, 63),
    /* 20 */ clearAndWrite, song(39, 15), 0x7835, 20,  // (104, 160)
    /* 21 */ clearAndWrite, song(39, 33), 0x6ECC, 21,  // (32, 145)
    /* 22 */ clearAndWrite, song(35, 1),  0x304F, 22,  // (56, 45)
    /* 23 */ clearAndWrite, song(35, 33), 0x783C, 23,  // (160, 160)
    /* 24 */ clearAndWrite, song(36, 1),  0x656D, 24,  // (40, 130)
    /* 25 */ clearAndWrite, song(36, 33), 0x783C, 25,  // (160, 160)
    /* 26 */ clearAndWrite, song(37, 1),  0x7834, 26,  // (96, 160)
    /* 27 */ clearAndWrite, song(37, 33), 0x782C, 27,  // (32, 160)
    /* 28 */ clearAndWrite, song(40, 1),  0x7828, 28,  // (0, 160)
    /* 29 */ clearAndWrite, song(40, 33), 0x6ED8, 29,  // (128, 145)
    /* 30 */ clearAndWrite, song(41, 1),  0x6ECA, 30,  // (16, 145)
    /* 31 */ clearAndWrite, song(41, 33), 0x7849, 31,  // (264, 160)
    /* 32 */ clearAndWrite, song(42, 1),  0x6574, 32,  // (96, 130)
    /* 33 */ clearAndWrite, song(42, 33), 0x6ECC, 33,  // (32, 145)
    /* 34 */ clearAndWrite, song(40, 1),  0x6ED7, 34,  // (120, 145)
    /* 35 */ clearAndWrite, song(40, 33), 0x7835, 35,  // (104, 160)
    /* 36 */ clearAndWrite, song(43, 1),  0x6572, 36,  // (80, 130)
    /* 37 */ clearAndWrite, song(43, 33), 0x6ED4, 37,  // (96, 145)
    /* 38 */ clearAndWrite, song(44, 1),  0x6576, 38,  // (112, 130)
    /* 39 */ clearAndWrite, song(44, 33), 0x6ED9, 39,  // (136, 145)
    /* 40 */ clearAndWrite, song(37, 1),  0x6575, 40,  // (104, 130)
    /* 41 */ addTwoSmallLetters,
    /* 42 */ clearAndWrite, song(37, 33), 0x783F, 42,  // (184, 160)
    /* 43 */ setPalette2,   song(37, 49),
    /* 44 */ clearAndWrite, song(45, 1),  0x7837, 44,  // (120, 160)
    /* 45 */ clearAndWrite, song(45, 33), 0x6ED8, 45,  // (128, 145)
    /* 46 */ clearAndWrite, song(26, 1),  0x7849, 46,  // (264, 160)
    /* 47 */ writeWithCloud, song(26, 33), 0x656A, 47, // (16, 130)
    /* 48 */ writeWithCloud, song(45, 1),  0x5C12, 48, // (80, 115)
    /* 49 */ paletteStepsWithCloud, song(45, 17),
    /* 50 */ clearAndWrite, song(45, 33), 0x656C, 50,  // (32, 130)
    /* 51 */ clearBackground,
    /* 52 */ clearAndWrite, song(40, 1),  0x656D, 52,  // (40, 130)
    /* 53 */ showLogoPicture,
    /* 54 */ clearAndWrite, song(40, 33), 0x6ED2, 54,  // (80, 145)
    /* 55 */ clearAndWrite, song(37, 1),  0x6EDC, 55,  // (160, 145)
    /* 56 */ clearAndWrite, song(37, 33), 0x7837, 56,  // (120, 160)
    /* 57 */ clearAndWrite, song(45, 1),  0x7846, 57,  // (240, 160)
    /* 58 */ paletteSteps,  song(45, 17),
    /* 59 */ clearAndWrite, song(45, 33), 0x7846, 59,  // (240, 160)
    /* 60 */ endScroller,   song(45, 63), 0xDF98,      // (640, 325): just right of the window
    /* 61 */ endFinale,
};
// clang-format on
const std::size_t scriptWords = sizeof script / sizeof script[0];

}  // namespace vd::sections::finale_script
