#pragma once
#include <cstdint>

#include "pc/pc.h"

namespace vd {
struct Demo;
}

namespace vd::sections {

// The section's own state, kept in the Demo for the whole run (values as at program load).
struct ScrollerState {
    std::uint16_t scrollPixel = 0;       // pixel column of the view's left edge in the 1,632-pixel line
    std::uint16_t startAddress = 0;      // scrollPixel div 8
    std::uint16_t nextLetterEnd = 6201;  // plane-3 address where the last letter fed ends
    std::uint16_t textPosition = 0;      // index of the next character of the scroll text
    std::uint8_t textEnded = 0;
};

// The floor's tables, built in the scratch memory at section start: the 70 rows first, then
// the 200 stars. Positions are 16.8 fixed point in pixels of the 1,632-pixel line.
struct FloorRow {
    std::uint16_t lineOffset;  // line x 204
    std::uint8_t velocityFraction;
    std::uint8_t xFraction;  // always 0
    std::uint16_t velocityInteger;
};
struct FloorStar {
    std::uint16_t lineOffset;
    std::uint8_t velocityFraction;
    std::uint8_t xFraction;
    std::uint16_t velocityInteger;
    std::uint16_t x;
    std::uint16_t screen;  // byte offset of the pixel drawn last
};
static_assert(sizeof(FloorRow) == 6 && sizeof(FloorStar) == 10);
constexpr int floorRowCount = 70;
constexpr int floorStarCount = 200;

FloorRow* floorRows(Demo& demo);
FloorStar* floorStars(Demo& demo);

// The text the scroller spells, zero-ended.
extern const char scrollerText[];

// Giant letters slide over a panning scene of sky, skyline and a floor of rushing star dots,
// seen only through the letters. Returns at pattern 46, row 1, or at the first sight of the
// skip flag after its music wait, which it then leaves set.
void scroller(pc::Pc& pc, Demo& demo);

// The parts of the section, for the section and its tests.
void buildFloorTables(pc::Pc& pc, Demo& demo);  // the 70 rows, then the 200 stars
void drawScene(pc::Pc& pc);                     // sky, floor and skyline pictures
void smearColumns(pc::Pc& pc, Demo& demo);
void feedLetter(pc::Pc& pc, Demo& demo);
void updateFloor(pc::Pc& pc, Demo& demo);
void panView(pc::Pc& pc, Demo& demo);  // scrollPixel + 1, start address, retrace, pel panning

}  // namespace vd::sections
