// The twelve objects' ball sprite and position table, and the fake ending's brush.
#include <cmath>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include "artgen.h"

namespace vd::artgen {

namespace {

constexpr double pi = std::numbers::pi;
constexpr int lineWidth = 320;  // linear pixel offsets: dy x 320 + dx

std::int16_t offset(int dx, int dy) { return std::int16_t(dy * lineWidth + dx); }

// Stretch lengths by index; the path table of the section names these boundaries.
constexpr int easeEntries = 138;
constexpr int easeRamp = 84;  // after it, the last 54 entries of the ease hold +127
constexpr int swingEntries = 358;
constexpr int holdEntries = 120;
constexpr int returnHold = 25;
constexpr int returnRamp = 51;  // +127 down to 0 in steps of 127 / 51, about 2.5
constexpr int firstRest = 72;
constexpr int spiralEntries = 1080;
constexpr int secondRest = 96;
constexpr int waveEntries = 180;
constexpr int thirdRest = 384;
constexpr int outlineEntries = 321;
constexpr int reach = 127;  // horizontal reach of the column stretches

// The spiral: six turns of an ellipse whose size swells from a small inner ring to the full
// 132 x 88 and back, so the end joins the start and the chain runs on without a jump.
constexpr int spiralTurns = 6;
constexpr double spiralInner = 0.18;
constexpr double spiralRadiusX = 132.0;
constexpr double spiralRadiusY = 88.0;

// floor(48 sin(4k degrees)) computed exactly: sin(4k) is rational only where it is 0 (4k a
// multiple of 180), elsewhere 48 sin is irrational and long double cannot land on the wrong side
// of an integer (the nearest approach, checked by the tests, is far above its rounding error).
int waveLine(int k) {
    const int degrees = (4 * k) % 360;
    if (degrees % 180 == 0) {
        return 0;
    }
    const long double s = std::sin(static_cast<long double>(degrees) * 3.14159265358979323846264338327950288L / 180.0L);
    return int(std::floor(48.0L * s));
}

struct Point {
    double x;
    double y;
};

std::vector<Point> readOutline(const std::string& path) {
    std::istringstream in(readTextFile(path));
    std::vector<Point> points;
    std::string line;
    while (std::getline(in, line)) {
        const auto hash = line.find('#');
        if (hash != std::string::npos) {
            line.erase(hash);
        }
        std::istringstream fields(line);
        double x = 0;
        double y = 0;
        if (fields >> x >> y) {
            points.push_back({x, y});
        }
    }
    if (points.size() < 3 || points.front().x != points.back().x || points.front().y != points.back().y) {
        throw std::runtime_error(path + ": the outline needs three or more points and must end where it starts");
    }
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (points[i].x != points[i - 1].x && points[i].y != points[i - 1].y) {
            throw std::runtime_error(path + ": outline strokes must be horizontal or vertical");
        }
    }
    return points;
}

// Samples a closed polyline at `count` points evenly spaced along its length, starting at its
// first point; the step from the last sample back to the first is one step like the others.
std::vector<Point> sampleEvenly(const std::vector<Point>& points, int count) {
    std::vector<double> along{0.0};
    for (std::size_t i = 1; i < points.size(); ++i) {
        along.push_back(along.back() + std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y));
    }
    const double total = along.back();
    std::vector<Point> samples;
    std::size_t segment = 1;
    for (int k = 0; k < count; ++k) {
        const double s = total * k / count;
        while (segment + 1 < points.size() && along[segment] <= s) {
            ++segment;
        }
        const double t = (s - along[segment - 1]) / (along[segment] - along[segment - 1]);
        samples.push_back({points[segment - 1].x + t * (points[segment].x - points[segment - 1].x),
                           points[segment - 1].y + t * (points[segment].y - points[segment - 1].y)});
    }
    return samples;
}

}  // namespace

std::vector<std::uint8_t> makeBallSprite() {
    // Row widths of the 16 x 14 disc, from the top.
    constexpr int widths[14] = {4, 10, 12, 14, 14, 16, 16, 16, 16, 14, 14, 12, 10, 4};
    std::vector<std::uint8_t> sprite;
    for (int shift = 0; shift < 8; ++shift) {
        for (int width : widths) {
            const int left = (16 - width) / 2 + shift;
            // 24 pixels, the leftmost in bit 23.
            const std::uint32_t row = ((1u << width) - 1) << (24 - left - width);
            sprite.push_back(std::uint8_t(row >> 16));
            sprite.push_back(std::uint8_t(row >> 8));
            sprite.push_back(std::uint8_t(row));
        }
    }
    return sprite;
}

std::vector<std::uint8_t> makeBrushShapes() {
    // The nib: pixel columns (first, last) of its five rows, a short stroke rising to the right.
    constexpr int rows[5][2] = {{3, 4}, {2, 4}, {1, 3}, {0, 2}, {0, 1}};
    std::vector<std::uint8_t> shapes;
    for (int shift = 0; shift < 8; ++shift) {
        for (const auto& row : rows) {
            std::uint16_t bits = 0;
            for (int column = row[0]; column <= row[1]; ++column) {
                bits |= std::uint16_t(0x8000 >> (column + shift));
            }
            shapes.push_back(std::uint8_t(bits >> 8));
            shapes.push_back(std::uint8_t(bits));
        }
    }
    return shapes;
}

std::vector<std::int16_t> makePositionTable(const std::string& outlinePath) {
    std::vector<std::int16_t> table;
    for (int k = 0; k < easeEntries; ++k) {
        // Ease out: fast start, slowing into +127.
        const double t = k < easeRamp ? double(k) / easeRamp : 1.0;
        table.push_back(offset(int(std::floor(reach * (1.0 - (1.0 - t) * (1.0 - t)))), 0));
    }
    for (int k = 0; k < swingEntries; ++k) {
        table.push_back(offset(int(std::lround(reach * std::cos(2.0 * pi * k / swingEntries))), 0));
    }
    table.insert(table.end(), holdEntries, offset(reach, 0));
    table.insert(table.end(), returnHold, offset(reach, 0));
    for (int k = 1; k <= returnRamp; ++k) {
        table.push_back(offset(int(std::lround(reach * double(returnRamp - k) / returnRamp)), 0));
    }
    table.insert(table.end(), firstRest, 0);
    for (int k = 0; k < spiralEntries; ++k) {
        const double t = double(k) / spiralEntries;
        const double size = spiralInner + (1.0 - spiralInner) * (1.0 - std::cos(2.0 * pi * t)) / 2.0;
        const double angle = 2.0 * pi * spiralTurns * t;
        table.push_back(offset(int(std::lround(spiralRadiusX * size * std::sin(angle))),
                               int(std::lround(-spiralRadiusY * size * std::cos(angle)))));
    }
    table.insert(table.end(), secondRest, 0);
    for (int k = 0; k < waveEntries; ++k) {
        table.push_back(offset(0, waveLine(k)));
    }
    table.insert(table.end(), thirdRest, 0);
    for (const Point& p : sampleEvenly(readOutline(outlinePath), outlineEntries)) {
        table.push_back(offset(int(std::lround(p.x)), int(std::lround(p.y))));
    }
    return table;
}

}  // namespace vd::artgen
