// The driver's cost on the host: the mixer and player for one virtual second at each rate, a
// minute of the song through the emulated PC at 20 kHz, and the host's reconstruction.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "data/module.h"
#include "host/audio/audio.h"
#include "pc/pc.h"
#include "sound/sound.h"

namespace {

using namespace vd;

struct Machine {
    std::unique_ptr<pc::Pc> pc = std::make_unique<pc::Pc>();
    std::unique_ptr<sound::SoundDriver> driver = std::make_unique<sound::SoundDriver>();
    explicit Machine(int rate) {
        pc::PcConfig config;
        config.cpu = pc::findCpuProfile("486");
        pc::powerOn(*pc, config);
        sound::initSound(*pc, *driver, static_cast<std::uint8_t>(rate));
    }
};

// mixSample and the tick countdown, as the output routines run them, without the ports.
void BM_MixOneVirtualSecond(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    Machine m(rate);
    sound::SoundDriver& d = *m.driver;
    const std::uint32_t perSecond = 1'193'180u / d.timerDivisor;
    unsigned sink = 0;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < perSecond; ++i) {
            sink += sound::mixSample(d);
            if (--d.player.tickCountdown == 0) sound::playerTick(*m.pc, d);
        }
    }
    benchmark::DoNotOptimize(sink);
    // Shown as seconds per output sample.
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(perSecond),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixOneVirtualSecond)->Arg(20)->Arg(16)->Arg(12)->Arg(8)->Arg(4)->Unit(benchmark::kMillisecond);

void ignore(void*, const pc::AudioEvent&) {}

// A minute of the song headless: parallelDacOutput on the emulated timer interrupt, the DAC's
// events handed to a host that drops them.
void BM_MinuteThroughThePcAt20kHz(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Machine m(20);
        m.pc->host.audio = &ignore;
        sound::selectLptPort(*m.pc, *m.driver, 0);
        state.ResumeTiming();
        sound::startSound(*m.pc, *m.driver, &sound::parallelDacOutput);
        const pc::Time end = m.pc->now + 60 * pc::unitsPerSecond;
        while (m.pc->now < end) pc::spend(*m.pc, 100'000);
        sound::stopSound(*m.pc, *m.driver);
    }
}
BENCHMARK(BM_MinuteThroughThePcAt20kHz)->Unit(benchmark::kMillisecond);

// The host's reconstruction of a DAC written 20,223 times a second, one second of it.
void BM_RenderOneSecondOfDac(benchmark::State& state) {
    std::vector<std::int16_t> out(48'000);
    std::uint64_t second = 0;
    host::audio::Renderer renderer;
    for (auto _ : state) {
        const pc::Time base = second++ * pc::unitsPerSecond;
        for (std::uint32_t k = 0; k < 20'223; ++k) {
            renderer.push(pc::AudioEvent{base + k * (pc::unitsPerSecond / 20'223), pc::AudioSource::soundBlaster,
                                         static_cast<std::uint8_t>(128 + (k * 37 % 64) - 32)});
        }
        benchmark::DoNotOptimize(renderer.render(base + pc::unitsPerSecond, out.data(), out.size()));
    }
}
BENCHMARK(BM_RenderOneSecondOfDac)->Unit(benchmark::kMillisecond);

void record(void* events, const pc::AudioEvent& e) { static_cast<std::vector<pc::AudioEvent>*>(events)->push_back(e); }

// The events of the song's first 20 seconds through one output routine at one rate, recorded
// once from the emulated PC.
const std::vector<pc::AudioEvent>& songEvents(bool speaker, int rate) {
    static std::vector<pc::AudioEvent> cache[2][21];
    std::vector<pc::AudioEvent>& events = cache[speaker][rate];
    if (!events.empty()) return events;
    Machine m(rate);
    m.pc->host.context = &events;
    m.pc->host.audio = &record;
    if (speaker) {
        sound::startSound(*m.pc, *m.driver, &sound::speakerOutput);
    } else {
        sound::detectSoundBlaster(*m.pc, *m.driver);
        sound::sbSpeakerOn(*m.pc, *m.driver);
        sound::startSound(*m.pc, *m.driver, &sound::soundBlasterOutput);
    }
    const pc::Time end = m.pc->now + 20 * pc::unitsPerSecond;
    while (m.pc->now < end) pc::spend(*m.pc, 100'000);
    sound::stopSound(*m.pc, *m.driver);
    return events;
}

// The reconstruction alone: the recorded events of 20 s of the song pushed and rendered as the
// headless host does, for a Sound Blaster at 20 kHz and the speaker at 8 kHz, with each filter.
void BM_RenderSongTwentySeconds(benchmark::State& state) {
    const bool speaker = state.range(0) != 0;
    const auto filter = state.range(1) != 0 ? host::audio::Filter::off : host::audio::Filter::authentic;
    const auto& events = songEvents(speaker, speaker ? 8 : 20);
    std::vector<std::int16_t> out(4096);
    for (auto _ : state) {
        host::audio::Renderer renderer(filter);
        std::size_t n = 0;
        for (std::size_t i = 0; i < events.size(); ++i) {
            renderer.push(events[i]);
            if (i % 64 == 63) n += renderer.render(events[i].at, out.data(), out.size());
        }
        benchmark::DoNotOptimize(n);
    }
    state.counters["events"] = static_cast<double>(events.size());
}
BENCHMARK(BM_RenderSongTwentySeconds)
    ->ArgNames({"speaker", "off"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
