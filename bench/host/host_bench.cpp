// The hosts' own costs: a frame made into a PNG picture, a frame made into a video picture, a
// frame enlarged into the window's picture, and a program of a few virtual seconds run
// headless; and the machine's own cost of waking a window once a frame. (Whole runs of the
// demo against real time: bench/host/run_demo_bench.sh.)
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/frame_image.h"
#include "host/headless.h"
#include "host/live.h"
#include "host/video.h"
#include "pc/bios.h"

namespace {

using namespace vd;

pc::Frame testFrame(int width, int height) {
    pc::Frame f;
    f.width = width;
    f.height = height;
    f.pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = static_cast<std::uint8_t>((i * 7 + i / width) & 15);
    for (int i = 0; i < 16; ++i) f.rgb[i] = pc::egaColourRgb(static_cast<std::uint8_t>(i), pc::ScreenKind::graphics350);
    return f;
}

void frameToRgb(benchmark::State& state) {
    const pc::Frame f = testFrame(640, 350);
    for (auto _ : state) benchmark::DoNotOptimize(host::stretchToAspect(host::frameImage(f)));
}
BENCHMARK(frameToRgb);

// A frame into 640x480 4:2:0 and down a pipe to a stand-in encoder that discards it.
void frameToVideo(benchmark::State& state) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vd-bench-video";
    std::filesystem::create_directories(dir);
    const std::filesystem::path stub = dir / "discard";
    std::ofstream(stub) << "#!/bin/sh\ncase \"$*\" in *pipe:0*) cat > /dev/null;; esac\n";
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    host::VideoSettings settings;
    settings.path = (dir / "out.mp4").string();
    settings.encoder = stub.string();
    settings.withSound = false;
    std::string error;
    auto video = host::VideoRecorder::open(settings, error);
    if (!video) {
        state.SkipWithError(error.c_str());
        return;
    }
    pc::Frame f = testFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        ++f.number;
        video->frame(f);
    }
    video->finish(error);
    std::filesystem::remove_all(dir);
}
BENCHMARK(frameToVideo)->Args({320, 200})->Args({640, 350})->Args({720, 400});

// A 640x350 frame enlarged into the window's picture of range(0) x range(1), again and again;
// with `before`, over that picture drawn first, where they differ (as the window draws a frame
// after another).
void enlarge(benchmark::State& state, const std::vector<std::uint8_t>* before) {
    const pc::Frame f = testFrame(640, 350);
    const auto w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    host::PixelScaler scaler;
    if (!scaler.setSize(f.width, f.height, w, h)) {
        state.SkipWithError("no scaler");
        return;
    }
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    std::vector<std::uint64_t> blocks;
    if (before) {
        scaler.draw(before->data(), f.rgb.data(), out.data(), static_cast<std::size_t>(w), 0, f.height);
        const auto fw = static_cast<std::size_t>(f.width);
        for (std::size_t y = 0; y < static_cast<std::size_t>(f.height); ++y)
            blocks.push_back(host::changedBlocks(&f.pixels[y * fw], &(*before)[y * fw], fw));
    }
    for (auto _ : state) {
        scaler.draw(f.pixels.data(), f.rgb.data(), out.data(), static_cast<std::size_t>(w), 0, f.height,
                    before ? blocks.data() : nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// A whole frame whose every row changed: the default window (960x720) and a fullscreen
// 1440x1080.
void windowPicture(benchmark::State& state) { enlarge(state, nullptr); }
BENCHMARK(windowPicture)->Args({960, 720})->Args({1440, 1080});

// The same over the picture before, where 1,600 pixels changed in all (800 stars, each moved):
// every row changed, each in a few places.
void windowPictureOverDrawn(benchmark::State& state) {
    std::vector<std::uint8_t> before = testFrame(640, 350).pixels;
    std::uint32_t seed = 1;
    for (int i = 0; i < 1600; ++i) {
        seed = seed * 1664525u + 1013904223u;
        before[(seed >> 8) % before.size()] ^= 1;
    }
    enlarge(state, &before);
}
BENCHMARK(windowPictureOverDrawn)->Args({960, 720})->Args({1440, 1080});

// Ten virtual seconds of a retrace-polling program, headless without output.
void headlessRetracePolling(benchmark::State& state) {
    const auto program = [](pc::Pc& pc, void*) {
        pc::bios::setMode(pc, 0x10);
        for (int f = 0; f < 600; ++f) {
            while (pc::in8(pc, pc::port::inputStatus1) & 8) {}
            while (!(pc::in8(pc, pc::port::inputStatus1) & 8)) {}
        }
        pc::dos::terminate(pc, 0);
    };
    host::HeadlessOptions options;
    options.keys = {};
    for (auto _ : state) benchmark::DoNotOptimize(host::runProgramHeadless(options, host::Program{program, nullptr}));
}
BENCHMARK(headlessRetracePolling)->Unit(benchmark::kMillisecond);

// What the machine's kernel charges a window for each picture, whatever the program does: a sleep
// in poll until the frame's time, a small request written to a display server of its own process
// (which wakes to read it) and the server's short answer read back, 60 times a second. The CPU
// time is this thread's alone, the kernel's share included: the floor under the window's own
// part of the live figure (the window presents about 26 to 60 pictures a second).
void frameWakeUp(benchmark::State& state) {
    int server[2], idle[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, server) != 0 || pipe(idle) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    const pid_t peer = fork();
    if (peer == 0) {
        close(server[0]);
        char request[64];
        while (read(server[1], request, sizeof request) > 0)
            if (write(server[1], request, 32) != 32) break;
        _exit(0);
    }
    close(server[1]);
    using Clock = std::chrono::steady_clock;
    const auto frame = std::chrono::microseconds(1'000'000 / 60);
    auto due = Clock::now();
    char request[40] = {}, answer[64];
    bool asked = false;
    for (auto _ : state) {
        due += frame;
        pollfd none{idle[0], POLLIN, 0};
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
        poll(&none, 1, wait > 0 ? static_cast<int>(wait) : 0);
        if (asked && read(server[0], answer, sizeof answer) <= 0) break;  // long there by now
        asked = write(server[0], request, sizeof request) == sizeof request;
    }
    close(server[0]);
    close(idle[0]);
    close(idle[1]);
    waitpid(peer, nullptr, 0);
}
BENCHMARK(frameWakeUp)->Iterations(180)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
