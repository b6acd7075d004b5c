// The emulated PC's hot paths: scanning a frame out of display memory, and a virtual second of
// the demo's usual main flow — polling for the retrace with the mixer's 20 kHz timer interrupt.
#include <benchmark/benchmark.h>

#include <memory>

#include "pc/bios.h"
#include "pc/pc.h"

namespace {

using namespace vd::pc;

std::unique_ptr<Pc> makePc() {
    auto pc = std::make_unique<Pc>();
    PcConfig config;
    config.cpu = findCpuProfile("386sx");
    config.adapter = findAdapterProfile("ega");
    powerOn(*pc, config);
    return pc;
}

void scanOut(benchmark::State& state) {
    auto pc = makePc();
    bios::setMode(*pc, static_cast<std::uint8_t>(state.range(0)));
    // Something on every plane, so no scan takes a shortcut through empty memory.
    for (int plane = 0; plane < 4; ++plane)
        for (std::size_t i = 0; i < 0x10000; ++i)
            egaSetPlaneByte(pc->ega, plane, i, static_cast<std::uint8_t>(i * 37 + plane * 11));
    const DisplayState shown = egaCaptureDisplay(pc->ega);
    Frame frame;
    frame.marksChanges = state.range(1) != 0;  // as the window asks: the blocks each frame changed
    for (auto _ : state) {
        egaScanFrame(pc->ega, shown, false, frame);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}
BENCHMARK(scanOut)->ArgNames({"mode", "marks"})->ArgsProduct({{0x10, 0x0D, 0x03}, {0, 1}})->Unit(benchmark::kMicrosecond);

// A virtual second of frames taken at every retrace, the picture either the same throughout or
// written once a frame (a byte at the top of the screen, before its display begins).
void virtualSecondOfFrames(benchmark::State& state) {
    const bool writes = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto pc = makePc();
        bios::setMode(*pc, 0x10);
        for (int plane = 0; plane < 4; ++plane)
            for (std::size_t i = 0; i < 0x10000; ++i)
                egaSetPlaneByte(pc->ega, plane, i, static_cast<std::uint8_t>(i * 37 + plane * 11));
        std::uint64_t taken = 0;
        pc->host.context = &taken;
        pc->host.frame = [](void* c, const Frame& f) { *static_cast<std::uint64_t*>(c) += f.pixels[0]; };
        const Time end = pc->now + unitsPerSecond;
        state.ResumeTiming();
        std::uint64_t frame = pc->retraces;
        while (pc->now < end) {
            spend(*pc, 2000);
            if (writes && pc->retraces != frame) vramWrite(*pc, 0, static_cast<std::uint8_t>(pc->retraces));
            frame = pc->retraces;
        }
        benchmark::DoNotOptimize(taken);
    }
}
BENCHMARK(virtualSecondOfFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void mixerLikeHandler(Pc& pc, void*) {
    spend(pc, 60);  // a mixed sample: four channels, one table lookup each
    out8(pc, 0x22C, 0x80);
    out8(pc, port::picCommand, picEndOfInterrupt);
}

void virtualSecondOfRetracePolling(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto pc = makePc();
        bios::setMode(*pc, 0x10);
        dos::setVector(*pc, 0x08, registerHandler(*pc, mixerLikeHandler, nullptr));
        cli(*pc);
        out8(*pc, port::timerControl, 0x34);
        out8(*pc, port::timer0, 59);  // 20.2 kHz
        out8(*pc, port::timer0, 0);
        sti(*pc);
        const Time end = pc->now + unitsPerSecond;
        state.ResumeTiming();
        while (pc->now < end) {
            while (in8(*pc, port::inputStatus1) & 8) {
            }
            while (!(in8(*pc, port::inputStatus1) & 8)) {
            }
            spend(*pc, 20000);  // a frame's drawing
        }
        benchmark::DoNotOptimize(pc->retraces);
    }
}
BENCHMARK(virtualSecondOfRetracePolling)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
