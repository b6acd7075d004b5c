#pragma once
#include <cstdint>

#include "pc/pc.h"

namespace vd {
struct Demo;
}

namespace vd::sections {

// The section's own state, kept in the Demo for the whole run.
struct FinaleState {
    std::uint16_t scriptWord = 0;  // index of the next word of the script
    std::uint16_t entry = 0;       // number (1..61) of the entry being performed
    std::uint16_t lineStart = 0;   // offset at which the current text line began
    // The dot cloud's radius limits: 1 at program start and never reset.
    std::uint16_t cloudWidth = 1;
    std::uint16_t cloudHeight = 1;
    // The end scroller.
    std::uint16_t scrollEdge = 0;       // where new glyphs are drawn
    std::uint16_t nextGlyphColumn = 0;  // where the next character is due
    std::uint16_t textIndex = 0;        // next character of the end scroll text
};

// The story told one page at a time on rows of the music, the logo letter huge, medium and
// small, the explosion of dots, the logo picture, "THE END", then the end scroller. Returns at
// the end of its script or at the first sight of the skip flag, which it leaves set.
void finale(pc::Pc& pc, Demo& demo);

// The end scroller runs inside the finale; its section events go by this name.
constexpr const char* endScrollerName = "endscroller";

// Where a dot of the cloud lands on the virtual screen for radii r1, r2 and an angle in degrees:
// x = 640 + (r1 x sine) / 64, y = 207 + (r2 x cosine) / 64, each product wrapping at 16 bits.
struct CloudDot {
    std::uint16_t x, y;
};
CloudDot cloudDot(std::uint16_t r1, std::uint16_t r2, std::uint16_t angle);

// One step of the dot cloud: 200 dots around the middle of the window, ORed into plane 2, then
// the limits grow (width by 4, height by 1).
void dotCloudStep(pc::Pc& pc, Demo& demo);

// The end scroller: after the music reaches `position`, the end scroll text crawls along the 25
// lines from `offset`'s line, one byte a retrace, until its 0 or the skip flag.
void endScroller(pc::Pc& pc, Demo& demo, std::uint16_t position, std::uint16_t offset);
// The same with another zero-ended text.
void endScroller(pc::Pc& pc, Demo& demo, std::uint16_t position, std::uint16_t offset, const char* text);

}  // namespace vd::sections
