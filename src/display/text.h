// Text drawing with the GlyphFont, two block routines and the logo picture.
#pragma once
#include <cstdint>

#include "pc/pc.h"

namespace vd::display {

// One glyph step: a character without a glyph advances `destination` by 2 bytes; a glyph is
// copied (plane-0 image with the Map Mask at firstMask, plane-1 image at secondMask, lines
// `pitch` bytes apart, write mode 0 assumed) and `destination` advances by its width.
// Returns the glyph's width in bytes (2 for a gap).
std::uint16_t glyphStep(pc::Pc& pc, std::uint8_t character, std::uint16_t& destination, std::uint16_t pitch,
                        std::uint8_t firstMask = 0x01, std::uint8_t secondMask = 0x02);

// A zero-ended text on the 160-byte-line screen; the caller has selected the Map Mask register
// and write mode 0. Leaves the Map Mask at 02h (unchanged for an empty text).
void drawGlyphString(pc::Pc& pc, const char* text, std::uint16_t destination);
// Zero words into a rectangle of the 160-byte-line screen, in the planes the Map Mask enables.
void clearRect(pc::Pc& pc, std::uint16_t destination, std::uint16_t widthWords, std::uint16_t height);
// ORs a source block into the 80-byte-line screen (read through Read Map Select, written to the
// planes the Map Mask enables).
void orBlit(pc::Pc& pc, const std::uint8_t* source, std::uint16_t destination, std::uint16_t width,
            std::uint16_t height);

// The logo picture from `origin`: rows of data::logoColumns cells, each one byte wide and six
// lines `pitch` bytes apart, until the picture's 0 end byte. A cell's value v is written as 4 x v
// for write mode 2, which the caller has selected with the Map Mask on the planes the logo
// takes. `lineCycles` is the work between a cell's stores (0: the stores follow each other).
void drawLogoPicture(pc::Pc& pc, std::uint16_t origin, std::uint16_t pitch, std::uint64_t lineCycles);

}  // namespace vd::display
