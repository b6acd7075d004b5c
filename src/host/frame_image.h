// Frames as pictures: the 16-colour frame in true colour, stretched to 4:3 as the monitor showed
// it, and written as PNG.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/ega.h"

namespace vd::host {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width x height x 3 bytes, rows top to bottom
};

// The frame at its native resolution in the colours its palette stood for.
RgbImage frameImage(const pc::Frame& frame);

// The size a picture of this kind fills on a 4:3 monitor, at least as wide as the frame:
// 320x200 -> 640x480, 640x350 -> 640x480, 720x400 -> 720x540.
void aspectSize(int width, int height, int& outWidth, int& outHeight);

// Nearest-neighbour stretch to the 4:3 size (each source line repeated a whole number of times,
// the remainder spread evenly).
RgbImage stretchToAspect(const RgbImage& image);

// Writes an RGB PNG. Returns false (and leaves `error` set) when the file cannot be written.
bool writePng(const std::string& path, const RgbImage& image, std::string& error);

// DIR/frame-000123.png
std::string framePath(const std::string& dir, std::uint64_t number, const char* suffix = "");

}  // namespace vd::host
