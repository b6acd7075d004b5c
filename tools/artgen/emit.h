// All generated art in one place, and the writers for the build (C++ source) and for people
// (PNG previews).
#pragma once
#include <string>

#include "artgen.h"

namespace vd::artgen {

struct ArtData {
    RingFrames rings;
    std::vector<PenPicture> pen;
    std::vector<std::uint8_t> brush;
    StarPicture stars;
    ScrollerPictures scroller;
    std::vector<std::uint8_t> ball;
    std::vector<std::int16_t> positions;
};

std::string emitSource(const ArtData& art);
void writeFile(const std::string& path, const std::string& text);
// Writes the PNG previews into an existing directory.
void writePreviews(const ArtData& art, const std::string& directory);

}  // namespace vd::artgen
