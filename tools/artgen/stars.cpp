// The starfield's picture: line segments read from src/data/art/starpicture.txt and the table
// of references that makes every 1,000 units of line equally likely to receive a star.
#include <sstream>
#include <stdexcept>

#include "artgen.h"

namespace vd::artgen {

namespace {

// Reads a text list of line segments and turns it into a StarPicture: the segments in file order,
// plus a list holding each segment's index once per 1,000 units of its length. Each line is
// checked for form, length, position and order before it is stored, and the totals are checked at
// the end. Any failure throws a runtime_error that begins with the path, so a caller gets either a
// complete picture or none.
constexpr int unit = 1000;      // one reference per 1,000 units of length
constexpr int limitX = 5500;
constexpr int limitY = 2000;
constexpr std::size_t segmentCount = 15;
constexpr std::size_t horizontalPicks = 43;
constexpr std::size_t verticalPicks = 8;

// Each accepted length is a whole multiple of unit, so the division that fills picks leaves no
// remainder.
bool allowedLength(int length) { return length == 11000 || length == 3000 || length == 2000 || length == 1000; }

}  // namespace

StarPicture makeStarPicture(const std::string& path) {
    std::istringstream in(readTextFile(path));
    StarPicture picture;
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        const auto hash = line.find('#');
        if (hash != std::string::npos) {
            line.erase(hash);
        }
        std::istringstream fields(line);
        std::string direction;
        Segment s{};
        // A line with nothing left after its '#' part is cut away is skipped, but it has already
        // been counted, so messages give true line numbers.
        if (!(fields >> direction)) {
            continue;
        }
        const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        if ((direction != "h" && direction != "v") || !(fields >> s.length >> s.start >> s.fixed)) {
            throw std::runtime_error(where + "expected 'h|v LENGTH START FIXED'");
        }
        s.vertical = direction == "v";
        if (!allowedLength(s.length)) {
            throw std::runtime_error(where + "lengths are 11000, 3000, 2000 or 1000");
        }
        const int along = s.vertical ? limitY : limitX;
        const int across = s.vertical ? limitX : limitY;
        // The last unit covered is start + length - 1: a horizontal 11000 starting at -5500 ends
        // at 5499 and fits.
        if (s.start < -along || s.start + s.length - 1 > along || s.fixed < -across || s.fixed > across) {
            throw std::runtime_error(where + "the segment leaves the picture's box");
        }
        // Looking at the previous segment alone is enough: after the first vertical one, no
        // horizontal one can get in. Horizontal picks therefore fill the front of the list.
        if (!picture.segments.empty() && picture.segments.back().vertical && !s.vertical) {
            throw std::runtime_error(where + "horizontal segments come before the vertical ones");
        }
        picture.segments.push_back(s);
    }
    if (picture.segments.size() != segmentCount) {
        throw std::runtime_error(path + ": the picture has 15 segments");
    }
    std::size_t horizontal = 0;
    for (std::size_t i = 0; i < picture.segments.size(); ++i) {
        // A length of 3000 adds its index three times, and one of 11000 eleven times.
        for (int k = 0; k < picture.segments[i].length / unit; ++k) {
            picture.picks.push_back(std::uint8_t(i));
            horizontal += !picture.segments[i].vertical;
        }
    }
    if (horizontal != horizontalPicks || picture.picks.size() != horizontalPicks + verticalPicks) {
        throw std::runtime_error(path + ": horizontal lengths must add up to 43,000 and vertical ones to 8,000");
    }
    return picture;
}

}  // namespace vd::artgen
