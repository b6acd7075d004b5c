// The palette flash: two attribute-controller palette registers alternate between the two
// colours of a pair on successive retraces, so the eye sees the shade between them.
#include "sections/flash/flash.h"

#include "display/display.h"
#include "pc/ega.h"
#include "shell/state.h"

namespace vd::sections {
namespace {

constexpr std::uint16_t colours(std::uint8_t first, std::uint8_t second) {
    return static_cast<std::uint16_t>(second << 8 | first);
}

constexpr std::uint8_t black = 0x00, darkGrey = 0x38, lightGrey = 0x07, white = 0x3F;

// Palette register 8 shows pixels with plane 3 alone; the register index written last has the
// palette-address-source bit set, which gives the palette back to the display.
constexpr std::uint8_t background = 0x00;
constexpr std::uint8_t planeThreeAlone = 0x08;
constexpr int pairsPerStep = 4;

constexpr std::uint64_t stepCycles = 12;  // two lodsw and the end test

void setFlashColours(pc::Pc& pc, std::uint8_t forRegister0, std::uint8_t forRegister8) {
    pc::out8(pc, pc::port::attributeController, background);
    pc::out8(pc, pc::port::attributeController, forRegister0);
    pc::out8(pc, pc::port::attributeController, planeThreeAlone);
    pc::out8(pc, pc::port::attributeController, forRegister8);
    pc::out8(pc, pc::port::attributeController, pc::attr::paletteAddressSource);
}

}  // namespace

// Register 0 goes from white through the greys to black; register 8 the other way and back to
// light grey.
const std::array<FlashStep, 11> flashSteps{{
    {colours(white, white), colours(black, black)},
    {colours(white, lightGrey), colours(black, darkGrey)},
    {colours(lightGrey, lightGrey), colours(darkGrey, darkGrey)},
    {colours(lightGrey, darkGrey), colours(darkGrey, lightGrey)},
    {colours(darkGrey, darkGrey), colours(lightGrey, lightGrey)},
    {colours(black, darkGrey), colours(white, lightGrey)},
    {colours(black, black), colours(white, white)},
    {colours(black, black), colours(white, white)},
    {colours(black, black), colours(lightGrey, white)},
    {colours(black, black), colours(lightGrey, lightGrey)},
    {flashEnd, 0},
}};

void paletteFlash(pc::Pc& pc, Demo&) {
    for (const FlashStep* step = flashSteps.data();; ++step) {
        pc::spend(pc, stepCycles);
        if (step->register0 == flashEnd) return;
        for (int pair = 0; pair < pairsPerStep; ++pair) {
            // Each wait reads Input Status 1, which also puts the flip-flop to index.
            display::waitVerticalRetrace(pc);
            setFlashColours(pc, static_cast<std::uint8_t>(step->register0), static_cast<std::uint8_t>(step->register8));
            display::waitVerticalRetrace(pc);
            setFlashColours(pc, static_cast<std::uint8_t>(step->register0 >> 8),
                            static_cast<std::uint8_t>(step->register8 >> 8));
        }
    }
}

}  // namespace vd::sections
