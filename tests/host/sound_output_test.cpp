// The headless recording: what reaches the WAV file is what the renderer makes of the run's
// events, however the run's sync points fall, up to the last time it was asked for. And the
// window's sound: what the device plays is that same recording.
#include "host/sound_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/audio/audio.h"
#include "host/headless.h"
#include "host/live.h"
#include "pc/bios.h"

namespace vd::host {
namespace {

// A file's 16-bit little-endian samples after its first `skip` bytes.
std::vector<std::int16_t> fileSamples(const std::filesystem::path& path, std::size_t skip) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::int16_t> samples;
    if (b.size() < skip) return samples;
    samples.resize((b.size() - skip) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(b[skip + 2 * i] | b[skip + 2 * i + 1] << 8);
    return samples;
}

std::vector<std::int16_t> wavSamples(const std::filesystem::path& path) { return fileSamples(path, 44); }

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

// A second and a half of a DAC on the first printer port, its bytes at uneven times, then the
// end. The window's device (SDL's disk driver, which writes what it is given to a file at the
// pace of a real device) must play exactly the samples a headless run of it records, with no
// gap: the device's callback has the PC make each block before taking it.
TEST(LiveSound, TheDevicePlaysTheSamplesOfAHeadlessRun) {
    struct Dac {
        static void main(pc::Pc& pc, void*) {
            std::uint32_t seed = 7;
            std::uint8_t level = 128;
            for (int k = 0; k < 24'000; ++k) {
                seed = seed * 1'103'515'245u + 12'345u;
                level = static_cast<std::uint8_t>(std::clamp<int>(level + static_cast<int>(seed >> 27) - 16, 0, 255));
                pc::out8(pc, 0x378, level);
                pc::spend(pc, 800 + (seed >> 8) % 1'200);
            }
            pc::dos::terminate(pc, 3);
        }
    };
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "vd-live-sound";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    HeadlessOptions headless;
    headless.wavFile = (dir / "headless.wav").string();
    const HeadlessResult recorded = runProgramHeadless(headless, Program{&Dac::main, nullptr});
    ASSERT_EQ(recorded.exitCode, 3) << recorded.error;
    const std::vector<std::int16_t> want = wavSamples(dir / "headless.wav");

    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_VIDEODRIVER"}) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir / "device.raw").c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    LiveOptions options;
    options.promptAtEnd = false;
    const LiveResult r = runLive(options, Program{&Dac::main, nullptr});
    for (const auto& [name, value] : saved) {
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    if (r.noDisplay) GTEST_SKIP() << "no video driver here";
    ASSERT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.underruns, 0u);
    const std::vector<std::int16_t> played = fileSamples(dir / "device.raw", 0);  // no header
    // The device may begin with silence before the run's first sample; the run's sound begins
    // with its first byte's step.
    const auto firstSound = [](const std::vector<std::int16_t>& v) {
        return static_cast<std::size_t>(std::find_if(v.begin(), v.end(), [](std::int16_t x) { return x != 0; }) - v.begin());
    };
    const std::size_t from = firstSound(want), at = firstSound(played);
    ASSERT_LT(from, want.size());
    ASSERT_LT(at, played.size());
    ASSERT_GE(at, from);
    // The window closes when the program ends, before the device has played the last lead.
    const std::size_t count = std::min(want.size() - from, played.size() - at);
    ASSERT_GT(count, static_cast<std::size_t>(audio::outputRate));  // more than a second heard
    std::size_t differ = 0;
    for (std::size_t i = 0; i < count; ++i) differ += want[from + i] != played[at + i];
    EXPECT_EQ(differ, 0u) << "of " << count << " samples";
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vd::host
