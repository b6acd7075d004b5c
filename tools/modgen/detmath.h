// Deterministic elementary functions for the instrument synthesiser. Only IEEE basic operations
// (+, -, *, /), which are correctly rounded, are used, so the same source gives the same sample
// bytes with any standard library; the tool is built with floating-point contraction off.
#pragma once
#include <cstdint>

namespace vd::modgen {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;

// Sine by reduction to [-pi/2, pi/2] and a Taylor polynomial (error below 1e-12 there).
inline double detSin(double x) {
    double turns = x / kTwoPi;
    auto whole = static_cast<std::int64_t>(turns);
    if (turns < 0.0 && static_cast<double>(whole) != turns) --whole;
    double r = x - static_cast<double>(whole) * kTwoPi;  // 0 <= r < 2 pi
    if (r > kPi) r -= kTwoPi;                            // -pi < r <= pi
    if (r > kPi / 2) r = kPi - r;
    if (r < -kPi / 2) r = -kPi - r;
    double r2 = r * r;
    double term = r;
    double sum = r;
    for (int n = 1; n < 12; ++n) {
        term = -term * r2 / static_cast<double>((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

inline double detCos(double x) { return detSin(x + kPi / 2); }

// e^x by halving the argument until it is small, a Taylor series, then squaring back.
inline double detExp(double x) {
    if (x < -700.0) return 0.0;
    int halvings = 0;
    while (x > 0.5 || x < -0.5) {
        x /= 2.0;
        ++halvings;
    }
    double term = 1.0;
    double sum = 1.0;
    for (int n = 1; n < 20; ++n) {
        term = term * x / static_cast<double>(n);
        sum += term;
    }
    for (int i = 0; i < halvings; ++i) sum *= sum;
    return sum;
}

// 2^(x), used for semitone and cent ratios.
inline double detExp2(double x) { return detExp(x * 0.69314718055994530942); }

inline double detAbs(double x) { return x < 0 ? -x : x; }

// A small xorshift generator for noise: fixed seed per layer, identical on every machine.
struct NoiseSource {
    std::uint32_t state;
    double next() {  // uniform in [-1, 1)
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

}  // namespace vd::modgen
