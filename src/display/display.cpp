#include "display/display.h"

#include "pc/ega.h"

namespace vd::display {
namespace {

constexpr std::uint8_t verticalRetraceBit = 0x08;  // Input Status 1 bit 3
// Index byte that ends a palette load: bit 5 hands the palette back to the display, which the
// indices 00h-0Fh written before it (bit 5 clear) had blanked.
constexpr std::uint8_t paletteLoadEnd = 0xFF;

}  // namespace

void waitVerticalRetrace(pc::Pc& pc) {
    // Let a retrace already in progress pass, so that two calls are always a whole frame apart.
    pc::waitInputStatus1(pc, verticalRetraceBit, 0);
    pc::waitInputStatus1(pc, verticalRetraceBit, verticalRetraceBit);
}

void loadAttributePalette(pc::Pc& pc, const std::uint8_t* table17) {
    // Reading Input Status 1 at both the colour and the monochrome address puts the attribute
    // controller's flip-flop to index whichever way the adapter is strapped.
    pc::in8(pc, pc::port::inputStatus1);
    pc::in8(pc, pc::port::inputStatus1Mono);
    for (std::uint8_t n = 0; n < 16; ++n) {
        pc::out8(pc, pc::port::attributeController, n);
        pc::out8(pc, pc::port::attributeController, table17[n]);
    }
    pc::out8(pc, pc::port::attributeController, paletteLoadEnd);
    pc::out8(pc, pc::port::attributeController, table17[16]);
}

}  // namespace vd::display
