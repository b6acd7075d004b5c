// The eight ring frames of the plane animation and their run-length byte code.
#include <cmath>
#include <cstdlib>

#include "artgen.h"

namespace vd::artgen {

namespace {

constexpr int frameWidth = 320;
constexpr int frameHeight = 200;
constexpr int bytesPerLine = frameWidth / 8;
constexpr int frameBytes = bytesPerLine * frameHeight;  // 8,000
constexpr int frameCount = 8;

// The rings sit a little right of and below the middle; the section shows them a second time
// turned by 180 degrees, whose centre is then as far left of and above it, and the two systems
// interfere.
constexpr double centreX = 167.5;
constexpr double centreY = 104.5;
// Mode 0Dh fills a 4:3 screen with 320 x 200 pixels, so a pixel is 1.2 times as tall as it is
// wide; stretching y by that much makes the rings round on the monitor.
constexpr double pixelAspect = 1.2;
// Ring period in pixels (half of it ink); each frame moves the rings outwards by 1/8 of it.
constexpr double ringPeriod = 18.0;

// Every non-zero frame byte must have its leftmost or rightmost pixel set: the byte code reads a
// byte with bits 7 and 0 clear as a run. A violating byte is a short piece of ink inside the byte
// (the tip of a ring where it touches a scan line); it becomes whichever of "cleared", "filled
// to the left edge" or "filled to the right edge" changes the fewest pixels.
std::uint8_t obeyByteCodeLimit(std::uint8_t b) {
    if (b == 0 || (b & 0x81) != 0) {
        return b;
    }
    int leading = 0;
    while (!(b & (0x80 >> leading))) {
        ++leading;
    }
    int trailing = 0;
    while (!(b & (1 << trailing))) {
        ++trailing;
    }
    const int ink = __builtin_popcount(b);
    const std::uint8_t toLeft = std::uint8_t(b | (0xFF << (8 - leading)));
    const std::uint8_t toRight = std::uint8_t(b | ((1 << trailing) - 1));
    if (ink <= leading && ink <= trailing) {
        return 0;
    }
    return leading <= trailing ? toLeft : toRight;
}

}  // namespace

std::vector<std::uint8_t> encodeRunLength(const std::vector<std::uint8_t>& bytes) {
    // A run code can count up to 31 bytes; the stream keeps its runs to 16 bytes or fewer.
    constexpr std::size_t maxRun = 16;
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b = bytes[i];
        std::size_t run = 1;
        if (b == 0x00 || b == 0xFF) {
            while (i + run < bytes.size() && bytes[i + run] == b && run < maxRun) {
                ++run;
            }
        }
        if (b == 0x00 || (b == 0xFF && run > 1)) {
            // Run code: bits 5..1 the count, bit 6 the value (set for FFh), bits 7 and 0 clear.
            out.push_back(std::uint8_t((b == 0xFF ? 0x40 : 0x00) | (run << 1)));
        } else {
            out.push_back(b);  // a literal: bit 7 or bit 0 is set
            run = 1;
        }
        i += run;
    }
    return out;
}

RingFrames makeRingFrames() {
    RingFrames result;
    result.frames.assign(std::size_t(frameBytes) * frameCount, 0);
    for (int k = 0; k < frameCount; ++k) {
        const double phase = ringPeriod * k / frameCount;
        for (int y = 0; y < frameHeight; ++y) {
            const double dy = (y + 0.5 - centreY) * pixelAspect;
            for (int xb = 0; xb < bytesPerLine; ++xb) {
                std::uint8_t byte = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    const double dx = xb * 8 + bit + 0.5 - centreX;
                    const double r = std::sqrt(dx * dx + dy * dy) - phase;
                    const double inPeriod = r - ringPeriod * std::floor(r / ringPeriod);
                    if (inPeriod < ringPeriod / 2) {
                        byte |= std::uint8_t(0x80 >> bit);
                    }
                }
                const std::uint8_t fixed = obeyByteCodeLimit(byte);
                result.adjustedBytes += fixed != byte;
                result.frames[std::size_t(k) * frameBytes + y * bytesPerLine + xb] = fixed;
            }
        }
    }
    result.stream = encodeRunLength(result.frames);
    return result;
}

}  // namespace vd::artgen
