// Pictures, paths and tables of the sections, most of them generated at build time.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace vd::data {

// Plane animation: the byte-coded run-length stream of the eight ring frames; it unpacks to
// exactly 64,000 bytes.
extern const std::uint8_t ringFrames[];
extern const std::size_t ringFramesSize;

// Fake ending: the pen path (x, y records) of the four handwritten pictures, and the brush.
struct PenRecord {
    std::int16_t x;
    std::int16_t y;
};
extern const PenRecord penPath[];
extern const std::size_t penPathLength;
// Eight pre-shifted copies of the five-line nib; each copy 5 rows of 2 bytes.
extern const std::array<std::array<std::uint8_t, 10>, 8> brushShapes;

// Starfield: the picture that formPicture places parked stars on.
struct PictureSegment {
    std::int16_t length;
    std::int16_t start;
    std::int16_t fixed;
};
extern const std::array<PictureSegment, 15> pictureSegments;
// References 0-42 are horizontal segments, 43-50 vertical ones (indices into pictureSegments).
extern const std::array<std::uint8_t, 51> segmentPicks;

// Scroller: picture entries (bitmap position, width in bytes, height in lines) and their bitmaps.
struct PictureEntry {
    std::uint16_t position;
    std::uint16_t width;
    std::uint16_t height;
};
extern const std::array<PictureEntry, 7> scrollerPictures;
extern const std::uint8_t scrollerBitmaps[];
extern const std::size_t scrollerBitmapsSize;

// Twelve objects: eight pre-shifted ball copies of 14 rows x 3 bytes, and the position table.
extern const std::array<std::array<std::uint8_t, 42>, 8> ballSprite;
constexpr int positionTableLength = 2825;
extern const std::array<std::int16_t, positionTableLength> positionTable;

}  // namespace vd::data
