// The display set-ups that the run sequence performs before the sections: a BIOS mode set (all
// planes cleared, registers at the mode's defaults), the section's palette through the BIOS,
// and for two of them the CRTC line pitch and start address.
#include <array>
#include <cstdint>

#include "display/display.h"
#include "pc/bios.h"
#include "pc/ega.h"

namespace vd::display {
namespace {

using Palette = std::array<std::uint8_t, 17>;  // palette registers 0-15, then the overscan colour

constexpr std::uint8_t mode350Lines = 0x10;  // 640x350, 80 bytes a line
constexpr std::uint8_t mode200Lines = 0x0D;  // 320x200, 40 bytes a line

// Black, dark grey, light grey and white for every value of planes 2 and 3: only planes 0 and 1
// show until the opening loads its logo palette.
constexpr Palette openingPalette{0x00, 0x38, 0x07, 0x3F, 0x00, 0x38, 0x07, 0x3F, 0x00,
                                 0x38, 0x07, 0x3F, 0x00, 0x38, 0x07, 0x3F, 0x00};
// All black: the plane animation prepares unseen and loads its own palettes.
constexpr Palette planeAnimationPalette{};
constexpr Palette starfieldPalette{0x00, 0x08, 0x08, 0x08, 0x01, 0x09, 0x0B, 0x1B, 0x07,
                                   0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x00};
constexpr Palette fakeEndingPalette{0x3F, 0x07, 0x07, 0x00, 0x01, 0x01, 0x01, 0x01, 0x00,
                                    0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x00};
constexpr Palette scrollerPalette{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08,
                                  0x05, 0x20, 0x05, 0x3F, 0x3F, 0x3F, 0x3F, 0x00};
constexpr Palette jellyGridPalette{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                   0x11, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// The first of the four palettes that the twelve objects cycle through.
constexpr Palette objectsPalette{0x00, 0x3C, 0x01, 0x3C, 0x39, 0x3C, 0x39, 0x3C, 0x3D,
                                 0x3C, 0x3D, 0x3C, 0x3D, 0x3C, 0x3D, 0x3C, 0x00};

// Offset register values: the line pitch is twice the value, in bytes.
constexpr std::uint8_t openingOffset = 0x50;   // 160-byte lines (1280 pixels)
constexpr std::uint8_t scrollerOffset = 0x66;  // 204-byte lines (1632 pixels)
// Line 32, byte 40 of the 160-byte lines: the visible 80-byte window centred in the line.
constexpr std::uint16_t openingStart = 32 * 160 + 40;  // 1428h

// One 16-bit output to the CRTC index port: the index in the low byte, the value in the high.
}  // namespace

void writeCrtc(pc::Pc& pc, std::uint8_t index, std::uint8_t value) {
    pc::out16(pc, pc::port::crtcIndex, static_cast<std::uint16_t>(value << 8 | index));
}

void setupOpening(pc::Pc& pc) {
    pc::bios::setMode(pc, mode350Lines);
    pc::bios::setAllPalette(pc, openingPalette.data());
    writeCrtc(pc, pc::crtc::offset, openingOffset);
    writeCrtc(pc, pc::crtc::startHigh, static_cast<std::uint8_t>(openingStart >> 8));
    writeCrtc(pc, pc::crtc::startLow, static_cast<std::uint8_t>(openingStart & 0xFF));
}

void setupPlaneAnimation(pc::Pc& pc) {
    pc::bios::setMode(pc, mode200Lines);
    pc::bios::setAllPalette(pc, planeAnimationPalette.data());
}

void setupStarfield(pc::Pc& pc) {
    pc::bios::setMode(pc, mode350Lines);
    pc::bios::setAllPalette(pc, starfieldPalette.data());
}

void setupFakeEnding(pc::Pc& pc) {
    // No mode set: the starfield's last picture stays in display memory under the new colours.
    pc::bios::setAllPalette(pc, fakeEndingPalette.data());
}

void setupScroller(pc::Pc& pc) {
    pc::bios::setMode(pc, mode350Lines);
    writeCrtc(pc, pc::crtc::offset, scrollerOffset);
    pc::bios::setAllPalette(pc, scrollerPalette.data());
}

void setupJellyGrid(pc::Pc& pc) {
    pc::bios::setMode(pc, mode350Lines);
    pc::bios::setAllPalette(pc, jellyGridPalette.data());
}

void setupObjects(pc::Pc& pc) {
    pc::bios::setMode(pc, mode200Lines);
    pc::bios::setAllPalette(pc, objectsPalette.data());
}

}  // namespace vd::display
