// The headless recording: what reaches the WAV file is what the renderer makes of the run's
// events, however the run's sync points fall, up to the last time it was asked for.
#include "host/sound_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/audio/audio.h"

namespace vd::host {
namespace {

std::vector<std::int16_t> wavSamples(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::int16_t> samples;
    if (b.size() < 44) return samples;
    samples.resize((b.size() - 44) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(b[44 + 2 * i] | b[44 + 2 * i + 1] << 8);
    return samples;
}

TEST(WavRecorder, FileHoldsEverySampleUpToTheLastTimeAskedForHoweverTheSyncPointsFall) {
    // A DAC at about 20 kHz for 0.3 s: thousands of events between some of the sync points.
    std::vector<pc::AudioEvent> events;
    std::uint32_t seed = 99;
    for (int k = 0; k < 6'000; ++k) {
        seed = seed * 1'103'515'245u + 12'345u;
        events.push_back(pc::AudioEvent{static_cast<pc::Time>(k) * (pc::unitsPerSecond / 20'000), pc::AudioSource::soundBlaster,
                                        static_cast<std::uint8_t>(seed >> 24)});
    }
    const pc::Time ms = pc::unitsFromMilliseconds(1);
    struct Case {
        const char* what;
        std::vector<pc::Time> syncs;  // renderTo() after the events before each
    };
    const Case cases[] = {
        {"every millisecond", [&] {
             std::vector<pc::Time> t;
             for (pc::Time at = ms; at <= 300 * ms; at += ms) t.push_back(at);
             return t;
         }()},
        {"far apart, the last one just after another", {100 * ms, 250 * ms, 251 * ms}},
        {"only at the end", {300 * ms}},
        {"the last one early", {5 * ms, 7 * ms, 90 * ms + 17}},
    };
    const auto path = std::filesystem::temp_directory_path() / "veldrime-recorder-test.wav";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        auto recorder = WavRecorder::open(path.string(), true, error);
        ASSERT_TRUE(recorder) << error;
        audio::Renderer reference(audio::Filter::authentic);
        std::size_t next = 0;
        for (const pc::Time sync : c.syncs) {
            for (; next < events.size() && events[next].at < sync; ++next) {
                recorder->push(events[next]);
                reference.push(events[next]);
            }
            recorder->renderTo(sync);
        }
        ASSERT_TRUE(recorder->finish(error)) << error;
        std::vector<std::int16_t> want(48'000);
        want.resize(reference.render(c.syncs.back(), want.data(), want.size()));
        ASSERT_EQ(want.size(), audio::samplesBefore(c.syncs.back()) - audio::renderLatency);
        const auto got = wavSamples(path);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
    }
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace vd::host
