// Build-time generator of the sections' pictures, paths and tables. Each builder returns plain
// vectors; emit.cpp writes them as C++ arrays and preview.cpp draws them as PNG pictures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vd::artgen {

// A small deterministic generator (xorshift32): the same seed gives the same sequence on every
// machine, which the standard distributions do not promise.
struct Prng {
    std::uint32_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Uniform in [-1, 1].
    double signedUnit() { return (next() >> 8) / double(1u << 23) - 1.0; }
};

// Plane animation: the 64,000 unpacked bytes of the eight frames and the byte-coded stream.
struct RingFrames {
    std::vector<std::uint8_t> frames;
    std::vector<std::uint8_t> stream;
    int adjustedBytes = 0;  // frame bytes changed to obey the byte code's limit
};
RingFrames makeRingFrames();
std::vector<std::uint8_t> encodeRunLength(const std::vector<std::uint8_t>& bytes);

// Fake ending: pen records and the brush.
struct PenPoint {
    int x;
    int y;
};
struct PenPicture {
    std::vector<PenPoint> records;  // positions, pauses (4, 4) and the final (2, 2)
    int positions = 0;
    int pauses = 0;
};
std::vector<PenPicture> makePenPictures(const std::string& penScriptPath, const std::string& hersheyPath);
std::vector<std::uint8_t> makeBrushShapes();  // 8 copies x 10 bytes

// Starfield picture.
struct Segment {
    int length;
    int start;
    int fixed;
    bool vertical;
};
struct StarPicture {
    std::vector<Segment> segments;  // 15, horizontal ones first
    std::vector<std::uint8_t> picks;  // 51
};
StarPicture makeStarPicture(const std::string& path);

// Scroller pictures.
struct ScrollerPictures {
    std::vector<std::uint16_t> entries;  // 7 x (position, width, height)
    std::vector<std::uint8_t> bitmaps;
};
ScrollerPictures makeScrollerPictures(const std::string& skylinePath);

// Twelve objects.
std::vector<std::uint8_t> makeBallSprite();  // 8 copies x 42 bytes
std::vector<std::int16_t> makePositionTable(const std::string& outlinePath);

// Reads a whole text file, throwing std::runtime_error with the path when it cannot.
std::string readTextFile(const std::string& path);

}  // namespace vd::artgen
