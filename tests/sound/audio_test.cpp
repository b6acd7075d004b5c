// The host's reconstruction: silence stays silent, DAC steps do not alias, the speaker's carrier
// is not heard and its resting line gives no DC, and the WAV file's header.
#include <gtest/gtest.h>

#include <algorithm>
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

// The reconstruction done the slow, obvious way, for DAC sources: the step response tabulated
// every 1/512 of a sample and interpolated linearly; every jump adds its step response at each
// sample's distance from it (the full jump from 24 samples on); then each source's output stage
// (a 10 Hz coupling high-pass, authentic: a 10 kHz roll-off), its gain, the sum, the knee above
// 0.8 and rounding to 16 bits.
struct SlowSection {
    double b0, b1, a1;
    double x1 = 0, y1 = 0;
    double run(double x) {
        const double y = b0 * x + b1 * x1 - a1 * y1;
        x1 = x, y1 = y;
        return y;
    }
};

SlowSection slowOnePole(bool highPass, double hz) {
    const double k = std::tan(std::numbers::pi * hz / outputRate);
    return highPass ? SlowSection{1 / (1 + k), -1 / (1 + k), (k - 1) / (k + 1)}
                    : SlowSection{k / (1 + k), k / (1 + k), (k - 1) / (k + 1)};
}

double slowStep(double x) {
    constexpr int half = 24, phases = 512, n = 2 * half * phases;
    static const std::vector<double> s = [] {
        auto i0 = [](double v) {
            double sum = 1, term = 1;
            for (int k = 1; k < 40; ++k) sum += term *= (v / (2 * k)) * (v / (2 * k));
            return sum;
        };
        auto kernel = [&](double t) {
            const double r = t / half, a = 2 * 21'000.0 / outputRate * t;
            const double sinc = t == 0 ? 1.0 : std::sin(std::numbers::pi * a) / (std::numbers::pi * a);
            return 2 * 21'000.0 / outputRate * sinc * i0(8.0 * std::sqrt(std::max(0.0, 1 - r * r))) / i0(8.0);
        };
        std::vector<double> v(n + 1, 0.0);
        for (int i = 1; i <= n; ++i) {
            const double t0 = -half + (i - 1.0) / phases, t1 = t0 + 1.0 / phases;
            v[i] = v[i - 1] + (kernel(t0) + 4 * kernel((t0 + t1) / 2) + kernel(t1)) / phases / 6;
        }
        for (double& e : v) e /= v[n];
        return v;
    }();
    if (x <= -half) return 0;
    if (x >= half) return 1;
    const double at = (x + half) * phases;
    const auto i = static_cast<std::size_t>(at);
    return i >= n ? 1.0 : s[i] + (s[i + 1] - s[i]) * (at - static_cast<double>(i));
}

std::vector<std::int16_t> slowRender(const std::vector<pc::AudioEvent>& events, Filter f, std::size_t count) {
    std::vector<double> sum(count, 0.0);
    for (const pc::AudioSource which : {pc::AudioSource::soundBlaster, pc::AudioSource::lptDac1}) {
        std::vector<double> level(count + 64, 0.0), fromHere(count + 64, 0.0);
        bool primed = false;
        double last = 0, rest = 0;
        for (const pc::AudioEvent& e : events) {
            if (e.source != which) continue;
            const double to = (static_cast<int>(e.value) - 128) / 128.0;
            if (!primed) {
                primed = true;
                rest = to;
                for (double& v : level) v = to;
            } else {
                const double at = static_cast<double>(e.at) / static_cast<double>(second) * outputRate;
                const auto whole = static_cast<std::int64_t>(at);
                for (std::int64_t n = std::max<std::int64_t>(0, whole - 23); n <= whole + 24; ++n)
                    level[static_cast<std::size_t>(n)] += (to - last) * slowStep(static_cast<double>(n) - at);
                fromHere[static_cast<std::size_t>(whole + 25)] += to - last;
            }
            last = to;
        }
        if (!primed) continue;
        std::vector<SlowSection> stage = {slowOnePole(true, 10)};
        if (f == Filter::authentic) stage.push_back(slowOnePole(false, 10'000));
        for (SlowSection& s : stage) {
            s.x1 = rest;
            s.y1 = rest = rest * (s.b0 + s.b1) / (1 + s.a1);
        }
        double settled = 0;
        for (std::size_t n = 0; n < count; ++n) {
            settled += fromHere[n];
            double y = level[n] + settled;
            for (SlowSection& s : stage) y = s.run(y);
            sum[n] += 0.9 * y;
        }
    }
    std::vector<std::int16_t> out;
    for (double v : sum) {
        if (std::abs(v) > 0.8) v = std::copysign(0.8 + 0.2 * std::tanh((std::abs(v) - 0.8) / 0.2), v);
        out.push_back(static_cast<std::int16_t>(std::lround(std::clamp(v * 32767.0, -32768.0, 32767.0))));
    }
    return out;
}

// Two DACs at once at irregular times, with runs of equal bytes, full swings and a stretch of
// 20 ms without events.
std::vector<pc::AudioEvent> twoDacs() {
    std::vector<pc::AudioEvent> events;
    std::uint32_t seed = 12345;
    auto next = [&] { return (seed = seed * 1'103'515'245u + 12'345u) >> 16; };
    pc::Time t = 0;
    std::uint8_t sb = 128, lpt = 128;
    for (int k = 0; k < 12'000; ++k) {
        t += pc::unitsFromMicroseconds(20 + next() % 60) + next() % 1000;
        if (k == 6'000) t += pc::unitsFromMicroseconds(20'000);
        const unsigned r = next();
        if (r % 7 == 0) sb = static_cast<std::uint8_t>(r % 3 == 0 ? (sb < 128 ? 255 : 0) : next() % 256);
        else if (r % 5 != 0) sb = static_cast<std::uint8_t>(std::clamp<int>(sb + int(next() % 41) - 20, 0, 255));
        events.push_back(pc::AudioEvent{t, pc::AudioSource::soundBlaster, sb});
        if (k % 3 == 0) {
            lpt = static_cast<std::uint8_t>(128 + 60 * std::sin(k / 40.0));
            events.push_back(pc::AudioEvent{t + 777, pc::AudioSource::lptDac1, lpt});
        }
    }
    return events;
}

TEST(AudioRenderer, DacsMatchTheSlowReconstructionWithinOneStep) {
    const auto events = twoDacs();
    const pc::Time until = events.back().at + second / 10;
    for (Filter f : {Filter::authentic, Filter::off}) {
        Renderer r(f);
        for (const auto& e : events) r.push(e);
        const auto out = renderAll(r, until);
        const auto slow = slowRender(events, f, out.size());
        ASSERT_NEAR(static_cast<double>(out.size()), static_cast<double>(samplesBefore(until)) - renderLatency, 1);
        int worst = 0, differ = 0;
        for (std::size_t n = 0; n < out.size(); ++n) {
            const int d = std::abs(out[n] - slow[n]);
            worst = std::max(worst, d);
            differ += d != 0;
        }
        EXPECT_LE(worst, 1) << int(f);
        EXPECT_LT(differ, static_cast<int>(out.size() / 1000)) << int(f);
        EXPECT_GT(peak(out, 0), 10'000);  // the stream is loud: the comparison means something
    }
}

// A DAC rests after its first byte (its output stages settle there and give exact zeros, which
// the renderer passes over): a first step after the rest, wherever it falls against the samples
// and the blocks they are finished in, is heard whole, its ringing before the step included and
// its peak through the soft knee.
TEST(AudioRenderer, FirstStepAfterARestMatchesTheSlowReconstruction) {
    const double sampleUnits = static_cast<double>(second) / outputRate;
    for (const double at : {30.0, 63.5, 64.0, 87.25, 88.9, 100.0, 151.75, 1'000.3}) {  // in samples
        const auto t = static_cast<pc::Time>(at * sampleUnits);
        std::vector<pc::AudioEvent> events = {pc::AudioEvent{0, pc::AudioSource::soundBlaster, 60},
                                              pc::AudioEvent{t, pc::AudioSource::soundBlaster, 250},
                                              pc::AudioEvent{t + second / 2'000, pc::AudioSource::soundBlaster, 20}};
        const pc::Time until = t + second / 20;
        for (Filter f : {Filter::authentic, Filter::off}) {
            Renderer r(f);
            for (const auto& e : events) r.push(e);
            const auto out = renderAll(r, until);
            const auto slow = slowRender(events, f, out.size());
            int worst = 0;
            for (std::size_t n = 0; n < out.size(); ++n) worst = std::max(worst, std::abs(out[n] - slow[n]));
            EXPECT_LE(worst, 1) << "step at sample " << at << ", filter " << int(f);
            EXPECT_GT(peak(out, 0), 27'000) << "step at sample " << at;  // above the knee (0.8 of full scale)
            // The ringing before the step is there, as in the reference.
            const auto before = static_cast<std::size_t>(at) - 3;
            EXPECT_NE(out[before], 0) << "step at sample " << at;
            EXPECT_EQ(out[before], slow[before]) << "step at sample " << at;
        }
    }
}

// What render() returns does not depend on how the run is cut into calls: one call at the end,
// or a call every so often, among the pushes or after long stretches without events (a beep's
// edges over a second, a carrier and its pulses).
TEST(AudioRenderer, OutputDoesNotDependOnHowRenderIsCalled) {
    std::vector<pc::AudioEvent> events = twoDacs();
    const pc::Time dacEnd = events.back().at;
    auto speaker = [&](pc::Time at, std::uint8_t bits, std::uint16_t count) {
        events.push_back(pc::AudioEvent{dacEnd + at, pc::AudioSource::speaker, bits, count, 0});
    };
    speaker(second / 10, 0b00, 8);
    speaker(second / 5, 0b11, 1'193);  // a 1 kHz beep for a second
    speaker(second * 6 / 5, 0b11, 8);  // the carrier, with short pulses
    for (int k = 0; k < 400; ++k) {
        speaker(second * 6 / 5 + k * (second / 8'000), k % 2 ? 0b10 : 0b00, 8);
        speaker(second * 6 / 5 + k * (second / 8'000) + pc::unitsFromMicroseconds(10), 0b11, 8);
    }
    speaker(second * 3 / 2, 0b11, 2'386);  // a 500 Hz beep to the end
    const pc::Time until = events.back().at + second;
    for (Filter f : {Filter::authentic, Filter::off}) {
        Renderer once(f);
        for (const auto& e : events) once.push(e);
        const auto whole = renderAll(once, until);
        EXPECT_GT(peak(whole, static_cast<std::size_t>(samplesBefore(events.back().at))), 1'000);  // the beep is heard
        // After every event, after every 7th, every 250th; and every 2 ms of virtual time between
        // the events, as a live host asks for sound. Pushed one by one, and (a live host's way)
        // the events since the last call in one batch.
        for (const auto& [every, batched] : {std::pair{1u, false}, {7u, false}, {250u, false}, {0u, false},
                                           {7u, true}, {250u, true}}) {
            Renderer r(f);
            std::vector<std::int16_t> out, buffer(300);
            auto take = [&](pc::Time t) {
                std::size_t n;
                while ((n = r.render(t, buffer.data(), buffer.size())) > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
            };
            pc::Time clock = 0;
            std::size_t pushed = 0;
            for (std::size_t i = 0; i < events.size(); ++i) {
                for (; every == 0 && clock < events[i].at; clock += second / 500) take(clock);
                if (!batched) r.push(events[i]);
                if (every != 0 && i % every == 0) {
                    if (batched) {
                        r.push(events.data() + pushed, i + 1 - pushed);
                        pushed = i + 1;
                    }
                    take(events[i].at);
                }
            }
            if (batched) r.push(events.data() + pushed, events.size() - pushed);
            take(until);
            ASSERT_EQ(out.size(), whole.size());
            EXPECT_TRUE(out == whole) << "render after every " << every << " events (0: every 2 ms), filter " << int(f)
                                      << (batched ? ", pushed in batches" : "");
        }
    }
}

TEST(AudioRenderer, SamplesBeforeIsTheInverseOfSampleTime) {
    for (std::uint64_t n : {0ull, 1ull, 2ull, 47'999ull, 48'000ull, 48'001ull, 123'456'789ull, 172'800'000ull}) {
        const pc::Time t = sampleTime(n);
        EXPECT_EQ(samplesBefore(t), n);
        EXPECT_EQ(samplesBefore(t + 1), n + 1);
        if (n > 0) {
            EXPECT_EQ(samplesBefore(t - 1), n);
        }
    }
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
