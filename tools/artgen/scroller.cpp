// The scroller's seven pictures: the dithered sky and floor gradients (one byte per line) and
// the five skyline pieces, converted from text art in src/data/art/skyline.txt.
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "artgen.h"

namespace vd::artgen {

namespace {

constexpr int skyLines = 93;
constexpr int floorLines = 172;
constexpr int pieceLines = 21;
// The skyline stands on screen line 92, over the sky's last 21 lines (the sky starts at 20).
constexpr int skyIndexOfSkyline = 92 - 20;
constexpr int pieceWidths[5] = {24, 21, 6, 18, 6};  // entries 2..6, bytes

// 8 x 8 ordered-dither thresholds: pixel (x, y) is lit when its threshold is below the level
// (0..64). Each line is one byte that the scroller repeats across the line, so the pattern is
// this matrix tiled.
constexpr int bayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

std::uint8_t ditherByte(int line, int level) {
    std::uint8_t b = 0;
    for (int x = 0; x < 8; ++x) {
        if (bayer[line % 8][x] < level) {
            b |= std::uint8_t(0x80 >> x);
        }
    }
    return b;
}

// The sky glows at the horizon and thins out upwards; the floor is dense in the distance (just
// below the horizon) and thins out towards the viewer.
std::uint8_t skyByte(int i) { return ditherByte(i, int(std::lround(52.0 * std::pow(i / double(skyLines - 1), 1.6)))); }
std::uint8_t floorByte(int i) {
    const double nearness = i / double(floorLines - 1);
    return ditherByte(i, int(std::lround(44.0 * (1.0 - nearness) * (1.0 - nearness))));
}

// Text art: "piece ENTRY WIDTH" and then 21 rows of WIDTH x 8 characters: '#' a dark building,
// '+' a lit pixel (windows, lamps), '.' the sky behind, which takes the sky's dither for that
// screen line so that the pieces sit in the gradient without a seam.
std::vector<std::vector<std::uint8_t>> readSkyline(const std::string& path) {
    std::istringstream in(readTextFile(path));
    std::vector<std::vector<std::uint8_t>> pieces(5);
    std::string line;
    int lineNumber = 0;
    auto next = [&] {
        while (std::getline(in, line)) {
            ++lineNumber;
            if (!line.empty() && line[0] != ';') {
                return true;
            }
        }
        return false;
    };
    while (next()) {
        std::istringstream fields(line);
        std::string word;
        int entry = 0, width = 0;
        if (!(fields >> word >> entry >> width) || word != "piece" || entry < 2 || entry > 6 ||
            width != pieceWidths[entry - 2] || !pieces[entry - 2].empty()) {
            throw std::runtime_error(path + ":" + std::to_string(lineNumber) + ": expected 'piece ENTRY WIDTH' for a new entry 2..6 of its width");
        }
        auto& bitmap = pieces[entry - 2];
        for (int row = 0; row < pieceLines; ++row) {
            if (!next() || line.size() != std::size_t(width) * 8) {
                throw std::runtime_error(path + ":" + std::to_string(lineNumber) + ": expected a row of " + std::to_string(width * 8) + " characters");
            }
            const std::uint8_t sky = skyByte(skyIndexOfSkyline + row);
            for (int b = 0; b < width; ++b) {
                std::uint8_t byte = 0;
                for (int x = 0; x < 8; ++x) {
                    const char c = line[std::size_t(b) * 8 + x];
                    const std::uint8_t bit = std::uint8_t(0x80 >> x);
                    if (c == '+' || (c == '.' && (sky & bit))) {
                        byte |= bit;
                    } else if (c != '#' && c != '.') {
                        throw std::runtime_error(path + ":" + std::to_string(lineNumber) + ": characters are '#', '+' and '.'");
                    }
                }
                bitmap.push_back(byte);
            }
        }
    }
    for (const auto& p : pieces) {
        if (p.empty()) {
            throw std::runtime_error(path + ": entries 2 to 6 must all be drawn");
        }
    }
    return pieces;
}

}  // namespace

ScrollerPictures makeScrollerPictures(const std::string& skylinePath) {
    ScrollerPictures result;
    auto add = [&](int width, int height) {
        result.entries.push_back(std::uint16_t(result.bitmaps.size()));
        result.entries.push_back(std::uint16_t(width));
        result.entries.push_back(std::uint16_t(height));
    };
    add(1, skyLines);
    for (int i = 0; i < skyLines; ++i) {
        result.bitmaps.push_back(skyByte(i));
    }
    add(1, floorLines);
    for (int i = 0; i < floorLines; ++i) {
        result.bitmaps.push_back(floorByte(i));
    }
    const auto pieces = readSkyline(skylinePath);
    for (int k = 0; k < 5; ++k) {
        add(pieceWidths[k], pieceLines);
        result.bitmaps.insert(result.bitmaps.end(), pieces[k].begin(), pieces[k].end());
    }
    return result;
}

}  // namespace vd::artgen
