// Every data area of the program for one run: the shared flags, the menu's choices, the sound
// driver's block, the random state, each section's state, and the scratch memory that first
// holds the plane animation's frame stream and then the later sections' working tables.
// Header-only: the sections and the shell include it; the sound driver sees only its own block
// and the skip flag.
#pragma once
#include <array>
#include <cstdint>

#include "display/random.h"
#include "pc/pc.h"
#include "sections/fakeend/fakeend.h"
#include "sections/finale/finale.h"
#include "sections/flash/flash.h"
#include "sections/jelly/jelly.h"
#include "sections/objects/objects.h"
#include "sections/opening/opening.h"
#include "sections/planes/planes.h"
#include "sections/scroller/scroller.h"
#include "sections/starfield/starfield.h"
#include "sound/driver.h"

namespace vd {

// The configuration menu's choices and results.
struct MenuChoices {
    std::uint8_t starChoice = 2;    // 1600, 1200, 800, 400, 200, 100
    std::uint8_t deviceChoice = 0;  // Sound Blaster, DAC on LPT1, DAC on LPT2, PC speaker; 4: none
    std::uint8_t rateChoice = 2;    // 20, 16, 12, 8, 4 kHz, None
    std::uint8_t activeColumn = 0;
    std::array<std::uint8_t, 3> largestIndex{5, 3, 5};
    std::uint8_t rateKhz = 0;
    sound::OutputRoutine outputRoutine = nullptr;
};

struct Demo {
    // Shared variables, 0 at program load.
    std::uint8_t skipFlag = 0;
    std::uint8_t quitFlag = 0;
    std::uint8_t tooSlowFlag = 0;
    std::uint16_t starCount = 0;

    MenuChoices menu;
    pc::FarPtr savedKeyboardVector{};

    sound::SoundDriver sound;
    display::RandomState random{};

    sections::OpeningState opening;
    sections::PlaneAnimationState planes;
    sections::StarfieldState starfield;
    sections::FakeEndingState fakeEnding;
    sections::PaletteFlashState flash;
    sections::ScrollerState scroller;
    sections::JellyGridState jelly;
    sections::TwelveObjectsState objects;
    sections::FinaleState finale;

    // Holds the ring-frame stream at program load; once the plane animation has run for the
    // last time, the sections after it build their tables here.
    alignas(16) std::array<std::uint8_t, 0x10000> scratch{};
};

}  // namespace vd
