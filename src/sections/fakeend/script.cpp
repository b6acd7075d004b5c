#include "sections/fakeend/script.h"

namespace vd::sections::fakeend_script {
namespace {

// Line and byte of the 640x350 screen, 80 bytes per line.
constexpr std::uint16_t at(int line, int byte) { return static_cast<std::uint16_t>(line * 80 + byte); }

constexpr Step clear{clearScreen, 0, nullptr};
constexpr Step type(int line, int byte, const char* text) { return {typeText, at(line, byte), text}; }
constexpr Step wait(std::uint16_t frames) { return {waitFrames, frames, nullptr}; }
constexpr Step write{handwrite, 0, nullptr};

}  // namespace

const std::array<const char*, commandCount> commandNames{
    "end", "clearScreen", "typeText", "waitFrames", "handwrite",
};

// Four exchanges: the typed line, a moment to read it, the handwritten answer, a long look.
// clang-format off
const std::array<Step, scriptSteps> script{{
    /*  1 */ clear,
    /*  2 */ type(143, 27, "THE END"),
    /*  3 */ wait(25),
    /*  4 */ write,
    /*  5 */ wait(200),
    /*  6 */ clear,
    /*  7 */ type(43, 25, "YES, IT IS"),
    /*  8 */ type(133, 27, "THE END"),
    /*  9 */ wait(25),
    /* 10 */ write,
    /* 11 */ wait(200),
    /* 12 */ clear,
    /* 13 */ type(163, 15, "WHAT'S NEXT THEN?"),
    /* 14 */ wait(25),
    /* 15 */ write,
    /* 16 */ wait(200),
    /* 17 */ clear,
    /* 18 */ type(133, 10, "WOW,  THAT'S AMAZING."),
    /* 19 */ type(163, 15, "HOW DO YOU DO IT?"),
    /* 20 */ wait(25),
    /* 21 */ write,
    /* 22 */ wait(200),
    /* 23 */ clear,
    /* 24 */ {end, 0, nullptr},
}};
// clang-format on

}  // namespace vd::sections::fakeend_script
