// The sine table in whole degrees and the random generator's starting table.
#include "builders.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace vd::fontgen {
namespace {

constexpr int sineEntries = 450;  // 0..449 degrees: the cosine of a is the entry at a + 90
constexpr double sineScale = 255.0;

// 255 * sin(i) for i = 30, 150, 210, 330 is exactly halfway between two integers; the table
// has always held these four values for them (it does not round them all the same way).
int halfwayValue(int degrees) {
    switch (degrees % 360) {
        case 30: return 128;
        case 150: return 127;
        case 210: return -128;
        case 330: return -127;
        default: return 0;
    }
}

bool buildSine(std::array<int, sineEntries>& sine, std::string& error) {
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int i = 0; i < sineEntries; ++i) {
        const int degrees = i % 360;
        if (halfwayValue(degrees) != 0) {
            sine[std::size_t(i)] = halfwayValue(degrees);
            continue;
        }
        const long double v = sineScale * std::sin(pi * (long double)degrees / 180.0L);
        const long double nearest = std::round(v);
        // Any other value must lie clearly off a half, or the rounding would depend on the
        // last bits of the library's sine.
        if (std::fabs(std::fabs(v - nearest) - 0.5L) < 1e-6L) {
            error = "sine of " + std::to_string(degrees) + " degrees lies too near a half";
            return false;
        }
        sine[std::size_t(i)] = int(nearest);
    }
    return true;
}

// The fixed seeds at both ends of the table; the 244 between them come from a 32-bit linear
// congruential generator, then have their low bits set so that exactly 136 of the 256 are odd
// (an additive lagged-Fibonacci table needs odd members to reach its full period).
constexpr std::array<std::uint16_t, 8> firstSeeds{0xB49E, 0x888D, 0x945A, 0x4A20,
                                                  0x4D4C, 0xC654, 0x0396, 0xC2BE};
constexpr std::array<std::uint16_t, 4> lastSeeds{0x16AB, 0xA272, 0xB688, 0xB49E};
constexpr int oddSeeds = 136;

std::array<std::uint16_t, 256> buildSeeds() {
    std::array<std::uint16_t, 256> seeds{};
    for (std::size_t i = 0; i < firstSeeds.size(); ++i) seeds[i] = firstSeeds[i];
    for (std::size_t i = 0; i < lastSeeds.size(); ++i) seeds[252 + i] = lastSeeds[i];
    std::uint32_t x = 0x56454C44u;  // any fixed start
    for (std::size_t i = 8; i < 252; ++i) {
        x = x * 1664525u + 1013904223u;
        seeds[i] = std::uint16_t(x >> 16);
    }
    int odd = 0;
    for (std::uint16_t s : seeds) odd += s & 1;
    for (std::size_t i = 8; i < 252 && odd != oddSeeds; ++i) {
        if (odd < oddSeeds && (seeds[i] & 1) == 0) {
            seeds[i] |= 1;
            ++odd;
        } else if (odd > oddSeeds && (seeds[i] & 1) == 1) {
            seeds[i] &= 0xFFFE;
            --odd;
        }
    }
    return seeds;
}

}  // namespace

bool buildTables(std::string& cpp, std::string& error) {
    std::array<int, sineEntries> sine{};
    if (!buildSine(sine, error)) return false;
    const std::array<std::uint16_t, 256> seeds = buildSeeds();

    cpp = generatedHeader("tools/fontgen/tables.cpp");
    cpp += "#include \"data/tables.h\"\n\nnamespace vd::data {\n\n";
    cpp += "const std::array<std::int16_t, 450> sineTable{{\n";
    char buf[16];
    for (int i = 0; i < sineEntries; ++i) {
        if (i % 15 == 0) cpp += "    ";
        std::snprintf(buf, sizeof buf, "%d,", sine[std::size_t(i)]);
        cpp += buf;
        cpp += (i % 15 == 14) ? "\n" : " ";
    }
    cpp += "}};\n\nconst std::array<std::uint16_t, 256> randomSeeds{{\n";
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        if (i % 12 == 0) cpp += "    ";
        std::snprintf(buf, sizeof buf, "0x%04X,", seeds[i]);
        cpp += buf;
        cpp += (i % 12 == 11 || i + 1 == seeds.size()) ? "\n" : " ";
    }
    cpp += "}};\n\n}  // namespace vd::data\n";
    return true;
}

}  // namespace vd::fontgen
