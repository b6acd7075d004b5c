// The scroller over the star floor. The scene lies in 204-byte lines (1,632 pixels) that the
// view pans across one pixel per frame; the palette shows only pixels with plane 3 set, so the
// scene is seen through the giant letters of plane 3 alone. The letters are never redrawn:
// each frame the byte columns at their edges are repainted one byte further left.
#include "sections/scroller/scroller.h"

#include <new>

#include "data/art.h"
#include "data/fonts.h"
#include "display/display.h"
#include "display/random.h"
#include "pc/ega.h"
#include "shell/flags.h"
#include "shell/state.h"
#include "sound/sound.h"

namespace vd::sections {

const char scrollerText[] = "SOME SCROLLERS SUCK.??";

namespace {

constexpr std::uint16_t linePitch = 204;  // CRTC Offset 66h
constexpr std::uint16_t viewWidth = 640;  // pixels

// The scene's planes: sky, skyline and stars in plane 0, the floor in plane 1, letters in 3.
constexpr std::uint8_t skyPlane = 0x01, floorPlane = 0x02, letterPlane = 0x08;  // Map Mask
constexpr std::uint8_t skyRead = 0, letterRead = 3;                             // Read Map Select

// Pictures and where they go (line, byte of the 204-byte lines).
enum Picture { sky, floorGradient, skylineA, skylineB, skylineC, skylineD, skylineE };
constexpr std::uint16_t skyTopLine = 20;
constexpr std::uint16_t floorTopLine = 118;
constexpr std::uint16_t skylineLine = 92;
struct Placement {
    Picture picture;
    std::uint16_t byte;
};
constexpr Placement skyline[] = {
    {skylineA, 20}, {skylineC, 55}, {skylineB, 80}, {skylineD, 110}, {skylineC, 135}, {skylineE, 150}, {skylineB, 172},
};

// Floor rows: for c = 70 down to 1, line 4,800 div (20 + c) + 60 and velocity
// 17,920 div (20 + c) - 191 in 1/256 pixel per frame.
constexpr std::uint16_t floorLineScale = 4800, floorLineBase = 60;
constexpr std::uint16_t floorSpeedScale = 17920, floorSpeedBase = 191;
constexpr std::uint16_t depthBase = 20;

// Column smear: nine bands of 24 lines from line 30; bytes 0..129 of a band's top line scanned.
constexpr int bandCount = 9, bandLines = 24;
constexpr std::uint16_t firstBandLine = 30;
constexpr std::uint16_t lastComparedByte = 128;  // a difference at byte 129 is let go
constexpr std::uint16_t scanEnd = 130;

// Letter feed: a glyph is 8 bits of 6 bytes; rows 0..10 drawn, row r at line 24 r - 48 of the
// zone, byte 83 of band 0's top line (three bytes beyond the visible 80).
constexpr std::uint16_t zoneByte = 83;
constexpr std::uint16_t bytesPerBit = 6;
constexpr std::uint16_t letterWidth = 8 * bytesPerBit;
constexpr std::uint16_t blankWidth = 16;
constexpr int letterRows = 11;

constexpr std::uint8_t set = 0xFF, clear = 0x00;
constexpr std::uint8_t leftmostPixel = 0x80;
constexpr std::uint8_t pelPanningIndex = pc::attr::pelPanning | pc::attr::paletteAddressSource;  // 33h

constexpr std::uint16_t scrollerOrder = 42;
constexpr sound::MusicPosition startPosition = sound::musicPosition(13, 63);
constexpr sound::MusicPosition endPosition = sound::musicPosition(46, 1);

// Work of the 286 between bus accesses, in cycles.
constexpr std::uint64_t rowCycles = 70;          // two divisions (div r16), stores
constexpr std::uint64_t randomCycles = 30;       // two table loads, add, store, mul
constexpr std::uint64_t starCopyCycles = 20;     // movsw x 2, store of x
constexpr std::uint64_t compareCycles = 8;       // cmp al, [di] / jne / inc di / loop
constexpr std::uint64_t edgeLineCycles = 6;      // add di, 204 / loop around each band write
constexpr std::uint64_t bandCycles = 20;         // band address, first byte, counters
constexpr std::uint64_t feedCycles = 25;         // zone, compare, lodsb, map look-up
constexpr std::uint64_t letterByteCycles = 3;    // rep stosb per byte
constexpr std::uint64_t starMoveCycles = 30;     // 16.8 subtraction and the edge compare
constexpr std::uint64_t starDrawCycles = 35;     // x shr 3, add, xchg, mask shift by x and 7
constexpr std::uint64_t panCycles = 20;          // inc, shr 3, and 7
constexpr std::uint64_t pollCycles = 12;         // flag test and loop around isAtPosition
constexpr std::uint64_t runLineCycles = 10;      // rep stosb set-up for one line of a gradient

void mapMask(pc::Pc& pc, std::uint8_t planes) {
    pc::out16(pc, pc::port::sequencerIndex, static_cast<std::uint16_t>(planes << 8 | pc::seq::mapMask));
}
void readMap(pc::Pc& pc, std::uint8_t plane) {
    pc::out16(pc, pc::port::graphicsIndex, static_cast<std::uint16_t>(plane << 8 | pc::gc::readMapSelect));
}
constexpr std::uint16_t at(std::uint16_t line, std::uint16_t byte) {
    return static_cast<std::uint16_t>(line * linePitch + byte);
}

const std::uint8_t* bitmap(Picture picture) {
    return data::scrollerBitmaps + data::scrollerPictures[picture].position;
}

// A gradient: each bitmap byte fills a whole line.
void drawRuns(pc::Pc& pc, Picture picture, std::uint16_t destination) {
    const data::PictureEntry& entry = data::scrollerPictures[picture];
    const std::uint8_t* bits = bitmap(picture);
    for (std::uint16_t line = 0; line < entry.height; ++line) {
        pc::spend(pc, runLineCycles);
        pc::vramFill(pc, static_cast<std::uint16_t>(destination + line * linePitch), bits[line], linePitch);
    }
}

void drawCopy(pc::Pc& pc, Picture picture, std::uint16_t destination) {
    const data::PictureEntry& entry = data::scrollerPictures[picture];
    const std::uint8_t* bits = bitmap(picture);
    for (std::uint16_t line = 0; line < entry.height; ++line) {
        const auto row = static_cast<std::uint16_t>(destination + line * linePitch);
        for (std::uint16_t b = 0; b < entry.width; ++b) {
            pc::spend(pc, letterByteCycles);
            pc::vramWrite(pc, static_cast<std::uint16_t>(row + b), *bits++);
        }
    }
}

void copyRow(FloorStar& star, const FloorRow& row) {
    star.lineOffset = row.lineOffset;
    star.velocityFraction = row.velocityFraction;
    star.xFraction = row.xFraction;
    star.velocityInteger = row.velocityInteger;
}

std::uint16_t randomBelow(pc::Pc& pc, Demo& demo, std::uint16_t range) {
    pc::spend(pc, randomCycles);
    return display::nextRandom(demo.random, range);
}

}  // namespace

FloorRow* floorRows(Demo& demo) { return std::launder(reinterpret_cast<FloorRow*>(demo.scratch.data())); }
FloorStar* floorStars(Demo& demo) {
    return std::launder(reinterpret_cast<FloorStar*>(demo.scratch.data() + floorRowCount * sizeof(FloorRow)));
}

void buildFloorTables(pc::Pc& pc, Demo& demo) {
    FloorRow* rows = floorRows(demo);
    for (std::uint16_t c = floorRowCount; c >= 1; --c) {
        pc::spend(pc, rowCycles);
        const auto line = static_cast<std::uint16_t>(floorLineScale / (depthBase + c) + floorLineBase);
        const auto speed = static_cast<std::uint16_t>(floorSpeedScale / (depthBase + c) - floorSpeedBase);
        rows[floorRowCount - c] = FloorRow{static_cast<std::uint16_t>(line * linePitch),
                                           static_cast<std::uint8_t>(speed & 0xFF), 0,
                                           static_cast<std::uint16_t>(speed >> 8)};
    }
    FloorStar* stars = floorStars(demo);
    for (int i = 0; i < floorStarCount; ++i) {
        FloorStar& star = stars[i];
        copyRow(star, rows[randomBelow(pc, demo, floorRowCount)]);
        pc::spend(pc, starCopyCycles);
        star.x = randomBelow(pc, demo, viewWidth);
        star.screen = 0;
    }
}

void drawScene(pc::Pc& pc) {
    mapMask(pc, skyPlane);
    drawRuns(pc, sky, at(skyTopLine, 0));
    mapMask(pc, floorPlane);
    drawRuns(pc, floorGradient, at(floorTopLine, 0));
    mapMask(pc, skyPlane);
    for (const Placement& piece : skyline) drawCopy(pc, piece.picture, at(skylineLine, piece.byte));
}

// Every edge between runs on a band's top line moves one byte left, and the band's 23 lines
// below follow it: the byte left of an edge takes the value right of it on all 24 lines.
void smearColumns(pc::Pc& pc, Demo& demo) {
    mapMask(pc, letterPlane);
    readMap(pc, letterRead);
    const std::uint16_t start = demo.scroller.startAddress;
    for (int band = 0; band < bandCount; ++band) {
        pc::spend(pc, bandCycles);
        const auto top = static_cast<std::uint16_t>(start + (firstBandLine + bandLines * band) * linePitch);
        std::uint8_t value = pc::vramRead(pc, top);
        for (std::uint16_t m = 1; m < scanEnd;) {
            pc::spend(pc, compareCycles);
            const std::uint8_t here = pc::vramRead(pc, static_cast<std::uint16_t>(top + m));
            if (here == value || m > lastComparedByte) {
                ++m;
                continue;
            }
            value = here;
            for (int line = 0; line < bandLines; ++line) {
                pc::spend(pc, edgeLineCycles);
                pc::vramWrite(pc, static_cast<std::uint16_t>(top + line * linePitch + m - 1), value);
            }
            m = static_cast<std::uint16_t>(m + 2);  // runs are at least 6 bytes: m + 1 matches
        }
    }
}

void feedLetter(pc::Pc& pc, Demo& demo) {
    ScrollerState& s = demo.scroller;
    pc::spend(pc, feedCycles);
    --s.nextLetterEnd;
    const auto zone = static_cast<std::uint16_t>(s.startAddress + firstBandLine * linePitch + zoneByte);
    if (zone < s.nextLetterEnd) return;

    const auto character = static_cast<std::uint8_t>(scrollerText[s.textPosition]);
    if (character == 0) {
        s.textEnded = 1;
        return;
    }
    ++s.textPosition;
    const std::uint8_t glyph = data::characterMap[character];
    if (glyph >= data::blockGlyphCount) {
        s.nextLetterEnd = static_cast<std::uint16_t>(s.nextLetterEnd + blankWidth);
        return;
    }
    s.nextLetterEnd = static_cast<std::uint16_t>(s.nextLetterEnd + letterWidth);
    // Map Mask is still at plane 3 from the smear.
    const auto& rows = data::blockFont[glyph];
    for (int r = 0; r < letterRows; ++r) {
        auto to = static_cast<std::uint16_t>(zone + (bandLines * r - 2 * bandLines) * linePitch);
        for (int bit = 7; bit >= 0; --bit) {
            pc::spend(pc, letterByteCycles);
            pc::vramFill(pc, to, (rows[r] >> bit & 1) ? set : clear, bytesPerBit);
            to = static_cast<std::uint16_t>(to + bytesPerBit);
        }
    }
}

void updateFloor(pc::Pc& pc, Demo& demo) {
    mapMask(pc, skyPlane);
    readMap(pc, skyRead);
    const std::uint16_t left = demo.scroller.scrollPixel;
    const FloorRow* rows = floorRows(demo);
    FloorStar* stars = floorStars(demo);
    for (int i = 0; i < floorStarCount; ++i) {
        FloorStar& star = stars[i];
        for (;;) {
            pc::spend(pc, starMoveCycles);
            // (x, fraction) -= (integer, fraction): the fraction's borrow comes off x.
            const std::uint32_t position = static_cast<std::uint32_t>(star.x) << 8 | star.xFraction;
            const std::uint32_t velocity = static_cast<std::uint32_t>(star.velocityInteger) << 8 | star.velocityFraction;
            const std::uint32_t moved = position - velocity;
            star.x = static_cast<std::uint16_t>(moved >> 8);
            star.xFraction = static_cast<std::uint8_t>(moved);
            // A star that passes pixel 0 while the view still starts there would wrap to the far
            // end of the plane and be drawn 40 lines lower, never to return: the borrow out of x
            // counts as leaving the view too.
            const bool wrapped = position < velocity;
            if (!wrapped && star.x >= left) break;
            // Off the left edge of the view: reborn at its right edge on a random row.
            copyRow(star, rows[randomBelow(pc, demo, floorRowCount)]);
            star.x = static_cast<std::uint16_t>(viewWidth + left);
        }
        pc::spend(pc, starDrawCycles);
        const auto screen = static_cast<std::uint16_t>(star.lineOffset + star.x / 8);
        const std::uint16_t old = star.screen;
        star.screen = screen;
        pc::vramWrite(pc, old, clear);
        pc::vramWrite(pc, screen, static_cast<std::uint8_t>(leftmostPixel >> (star.x % 8)));
    }
}

// The start address takes effect with the next frame; the pel panning is written right after
// the retrace has begun, so that both change with the same frame.
void panView(pc::Pc& pc, Demo& demo) {
    ScrollerState& s = demo.scroller;
    pc::spend(pc, panCycles);
    ++s.scrollPixel;
    s.startAddress = static_cast<std::uint16_t>(s.scrollPixel / 8);
    display::writeCrtc(pc, pc::crtc::startHigh, static_cast<std::uint8_t>(s.startAddress >> 8));
    display::writeCrtc(pc, pc::crtc::startLow, static_cast<std::uint8_t>(s.startAddress & 0xFF));
    display::waitVerticalRetrace(pc);  // its status read puts the attribute flip-flop to index
    pc::out8(pc, pc::port::attributeController, pelPanningIndex);
    pc::out8(pc, pc::port::attributeController, static_cast<std::uint8_t>(s.scrollPixel % 8));
}

void scroller(pc::Pc& pc, Demo& demo) {
    buildFloorTables(pc, demo);
    updateFloor(pc, demo);
    drawScene(pc);
    if (demo.skipFlag == 0) sound::waitForPosition(pc, demo.sound, demo.skipFlag, startPosition);
    shell::clearSkip(pc, demo);
    sound::jumpToPosition(pc, demo.sound, scrollerOrder);

    ScrollerState& s = demo.scroller;
    sound::PositionWatch watch{endPosition};
    for (;;) {
        if (s.textEnded == 0) {
            smearColumns(pc, demo);
            feedLetter(pc, demo);
            updateFloor(pc, demo);
            panView(pc, demo);
        } else {
            // The still picture: only the music and the flag are watched (isAtPosition below).
            pc::pollTurn(pc, pollCycles, sound::positionLookCycles);
        }
        if (sound::isAtPosition(pc, demo.sound, endPosition)) return;
        if (demo.skipFlag != 0) return;
        if (!watch.stillToCome(pc, demo.sound)) return;  // passed, and not to come again
    }
}

}  // namespace vd::sections
