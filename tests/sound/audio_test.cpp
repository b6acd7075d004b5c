// The host's reconstruction: silence stays silent, DAC steps do not alias, the speaker's carrier
// is not heard and its resting line gives no DC, and the WAV file's header.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

#include "host/audio/audio.h"

namespace vd::host::audio {
namespace {

constexpr pc::Time second = pc::unitsPerSecond;

std::vector<std::int16_t> renderAll(Renderer& r, pc::Time until) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(until / second + 1) * outputRate + 16);
    out.resize(r.render(until, out.data(), out.size()));
    return out;
}

// Amplitude of one frequency in samples [from, end), relative to full scale.
double amplitude(const std::vector<std::int16_t>& x, std::size_t from, double hz) {
    double re = 0, im = 0;
    for (std::size_t i = from; i < x.size(); ++i) {
        const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / outputRate;
        re += x[i] * std::cos(w);
        im += x[i] * std::sin(w);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(x.size() - from) / 32768.0;
}

int peak(const std::vector<std::int16_t>& x, std::size_t from) {
    int p = 0;
    for (std::size_t i = from; i < x.size(); ++i) p = std::max(p, std::abs(int{x[i]}));
    return p;
}

pc::AudioEvent dac(pc::Time at, std::uint8_t v) { return pc::AudioEvent{at, pc::AudioSource::lptDac1, v}; }

TEST(AudioRenderer, SilenceAndNoEventsRenderZeros) {
    for (Filter f : {Filter::authentic, Filter::off}) {
        Renderer r(f);
        r.push(dac(1000, 200));  // a DAC found at any level is at rest there
        const auto out = renderAll(r, second / 2);
        EXPECT_NEAR(static_cast<double>(out.size()), outputRate / 2.0 - renderLatency, 1);
        EXPECT_EQ(peak(out, 0), 0);
        EXPECT_EQ(r.position(), sampleTime(out.size()));
    }
}

TEST(AudioRenderer, DacStepsAreBandLimited) {
    // A 5 kHz square wave from a DAC written 20,000 times a second: its harmonics at 15, 25 and
    // 35 kHz would fold to 33, 23 and 13 kHz if sampled, and 35 kHz to 13 kHz is audible.
    Renderer r(Filter::off);
    for (std::uint64_t k = 0; k < 20'000; ++k) r.push(dac(k * second / 20'000, (k / 2) % 2 ? 200 : 56));
    const auto out = renderAll(r, second);
    const std::size_t settle = outputRate / 10;
    const double fundamental = amplitude(out, settle, 5'000);
    EXPECT_GT(fundamental, 0.3);
    EXPECT_LT(amplitude(out, settle, 13'000) / fundamental, 1e-4);  // under -80 dB
    EXPECT_LT(peak(out, settle), 32767);
}

TEST(AudioRenderer, SpeakerCarrierIsInaudibleAndItsRestingLineHasNoDc) {
    struct Case {
        std::uint8_t bits;
        const char* what;
    };
    for (Filter f : {Filter::authentic, Filter::off}) {
        for (const Case c : {Case{0b11, "carrier on the line"}, Case{0b00, "line resting low"},
                             Case{0b10, "line held high"}}) {
            SCOPED_TRACE(c.what);
            Renderer r(f);
            r.push(pc::AudioEvent{0, pc::AudioSource::speaker, c.bits, 8, 0});
            const auto out = renderAll(r, 2 * second);
            // The first state is where the line rests (no click), the carrier is not heard.
            EXPECT_LE(peak(out, 0), 2) << int(f);
            // A step from there settles to nothing: no DC, no whistle.
            Renderer later(f);
            later.push(pc::AudioEvent{0, pc::AudioSource::speaker, static_cast<std::uint8_t>(c.bits ^ 0b10), 8, 0});
            later.push(pc::AudioEvent{second / 10, pc::AudioSource::speaker, c.bits, 8, 0});
            const auto stepped = renderAll(later, 2 * second);
            EXPECT_GT(peak(stepped, 0), 100);
            EXPECT_LE(peak(stepped, outputRate), 2) << int(f);
        }
    }
}

TEST(AudioRenderer, SpeakerPulsesAreHeard) {
    // The pulses of a 500 Hz triangle at 12 kHz: +-4 steps, each a short high or low pulse on
    // the carrier.
    Renderer r(Filter::authentic);
    const pc::Time interval = second / 12'000, turn = pc::unitsFromMicroseconds(1);
    for (std::uint64_t k = 0; k < 12'000; ++k) {
        const bool rise = (k / 12) % 2 == 0;
        const pc::Time t = k * interval;
        r.push(pc::AudioEvent{t, pc::AudioSource::speaker, static_cast<std::uint8_t>(rise ? 0b10 : 0b00), 8, 0});
        r.push(pc::AudioEvent{t + 8 * turn, pc::AudioSource::speaker, 0b11, 8, 0});
    }
    const auto out = renderAll(r, second);
    const double tone = amplitude(out, outputRate / 10, 500);
    EXPECT_GT(tone, 0.02);
    EXPECT_LT(peak(out, 0), 32767);
}

TEST(WavWriter, HeaderAndSamples) {
    const auto path = std::filesystem::temp_directory_path() / "veldrime-sound-test.wav";
    WavWriter w;
    std::string error;
    ASSERT_TRUE(w.open(path.string(), outputRate, error)) << error;
    const std::int16_t samples[] = {0, 1, -1, 32767, -32768};
    ASSERT_TRUE(w.write(samples, 5));
    ASSERT_TRUE(w.finish(error)) << error;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(b.size(), 44u + 10u);
    auto u32 = [&](int o) { return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | std::uint32_t{b[o + 3]} << 24; };
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(u32(4), 46u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(24), 48'000u);
    EXPECT_EQ(b[22], 1);   // mono
    EXPECT_EQ(b[34], 16);  // bits
    EXPECT_EQ(u32(40), 10u);
    EXPECT_EQ(b[44 + 6], 0xFF);
    EXPECT_EQ(b[44 + 7], 0x7F);
    std::filesystem::remove(path);

    WavWriter bad;
    EXPECT_FALSE(bad.open("/nonexistent-dir/x.wav", outputRate, error));
    EXPECT_NE(error.find("/nonexistent-dir/x.wav"), std::string::npos);
    EXPECT_EQ(parseFilter("authentic"), Filter::authentic);
    EXPECT_EQ(parseFilter("off"), Filter::off);
    EXPECT_FALSE(parseFilter("warm").has_value());
}

}  // namespace
}  // namespace vd::host::audio
