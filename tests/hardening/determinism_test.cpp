// Two runs with the same options and keys give the same pictures, the same sound and the same
// trace, through every section and the end scroller. Both runs share one process, so state that
// one run leaves behind (a static, a cache) shows up as a difference in the second.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/headless.h"
#include "host/script.h"
#include "pc/pc.h"

namespace vd::host {
namespace {

// FNV-1a, 64 bits, over small fields and over the standard library's hashes of big buffers.
struct Hash {
    std::uint64_t value = 0xcbf29ce484222325ull;
    void add(const void* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) value = (value ^ static_cast<const std::uint8_t*>(data)[i]) * 0x100000001b3ull;
    }
    template <typename T>
    void add(const T& v) { add(&v, sizeof v); }
};

struct Fingerprint {
    std::uint64_t frames = 0, audio = 0, trace = 0;
    std::uint64_t frameCount = 0;
    std::size_t distinctFrames = 0;
    std::size_t wavBytes = 0;
    std::set<std::string> sectionsEntered;
    HeadlessResult result;
};

// Through every section: SPACE a little after each of the first seven begins (the palette flash
// ignores it), the finale played out into the end scroller, ESC a few seconds into that.
std::string everySectionKeys() {
    std::string keys = "ENTER@wait,ENTER@wait";
    for (const char* s : {"opening", "planes", "starfield", "fakeend", "scroller", "jelly", "objects"})
        keys += std::string(",SPACE@section:") + s + "+40f";
    return keys + ",ESC@section:endscroller+300f";
}

Fingerprint runOnce(const pc::PcConfig& machine, const MenuPreselection& menu, const std::string& wav,
                    bool shortcuts = true) {
    Fingerprint f;
    HeadlessOptions options;
    options.machine = machine;
    options.shortcuts = shortcuts;
    options.traceRows = true;
    MenuPreselection fromTheMenu = menu;
    fromTheMenu.start = demoSections().menuStart;
    options.keys = withPreselection(fromTheMenu, keysFrom(everySectionKeys()));
    options.collectTrace = true;
    options.framesEvery = 7;
    options.wavFile = wav;
    Hash frames;
    std::set<std::uint64_t> distinct;
    options.onFrame = [&](const pc::Frame& frame) {
        Hash one;
        one.add(frame.number);
        one.add(frame.time);
        one.add(frame.mode);
        one.add(frame.width);
        one.add(frame.height);
        one.add(std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(frame.pixels.data()), frame.pixels.size())));
        one.add(frame.rgb.data(), sizeof frame.rgb);
        one.add(frame.overscanRgb);
        one.add(frame.blanked);
        frames.add(one.value);
        distinct.insert(one.value);
        ++f.frameCount;
    };
    f.result = runHeadless(options);
    f.frames = frames.value;
    f.distinctFrames = distinct.size();

    std::ifstream in(wav, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Hash audio;
    audio.add(std::hash<std::string_view>{}(std::string_view(bytes.data(), bytes.size())));
    f.audio = audio.value;
    f.wavBytes = bytes.size();
    std::remove(wav.c_str());

    Hash trace;
    for (const std::string& line : f.result.trace) {
        trace.add(line.data(), line.size());
        if (line.find("\"ev\":\"section\"") != std::string::npos && line.find("\"phase\":\"enter\"") != std::string::npos) {
            const std::size_t at = line.find("\"name\":\"") + 8;
            f.sectionsEntered.insert(line.substr(at, line.find('"', at) - at));
        }
    }
    f.trace = trace.value;
    return f;
}

// The machines that run through every section, with what the menu chose on each.
struct Case {
    const char* what;
    const char* cpu;
    const char* adapter;
    MenuPreselection menu;
};
const Case cases[] = {
    {"menu defaults on a 386SX with EGA", "386sx", "ega", {}},
    {"400 stars, PC speaker at 16 kHz on a 20 MHz AT with VGA", "at20", "vga", {3, 3, 1}},
    {"1600 stars, a DAC on LPT1 at 20 kHz on a 486 with VGA", "486", "vga", {0, 1, 0}},
};
pc::PcConfig machineOf(const Case& c) {
    pc::PcConfig machine;
    machine.cpu = pc::findCpuProfile(c.cpu);
    machine.adapter = pc::findAdapterProfile(c.adapter);
    return machine;
}

TEST(Determinism, TwoRunsThroughEverySectionAreIdentical) {
    const std::string wav = ::testing::TempDir() + "determinism-" + std::to_string(getpid()) + ".wav";
    for (const Case& c : {cases[0], cases[1]}) {
        SCOPED_TRACE(c.what);
        const pc::PcConfig machine = machineOf(c);
        const Fingerprint a = runOnce(machine, c.menu, wav);
        const Fingerprint b = runOnce(machine, c.menu, wav);
        ASSERT_EQ(a.result.exitCode, 0) << a.result.error;
        ASSERT_EQ(b.result.exitCode, 0) << b.result.error;
        // The run went everywhere and produced real pictures and sound.
        EXPECT_EQ(a.sectionsEntered.size(), demoSections().names.size());
        EXPECT_GT(a.distinctFrames, 500u);
        EXPECT_GT(a.wavBytes, 1'000'000u);

        EXPECT_EQ(a.result.end, b.result.end);
        EXPECT_EQ(a.result.retraces, b.result.retraces);
        EXPECT_EQ(a.frameCount, b.frameCount);
        EXPECT_EQ(a.frames, b.frames) << "frame hashes differ";
        EXPECT_EQ(a.audio, b.audio) << "audio hashes differ";
        EXPECT_EQ(a.trace, b.trace) << "traces differ";
        EXPECT_EQ(a.result.screen.lines, b.result.screen.lines);
    }
}

// The PC's shortcuts against none of them: the same run, every picture, sample and trace line
// (each row of music with its time) as the machine taken access by access gives them.
TEST(Determinism, TheShortcutsChangeNothingThroughEverySection) {
    const std::string wav = ::testing::TempDir() + "shortcuts-" + std::to_string(getpid()) + ".wav";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pc::PcConfig machine = machineOf(c);
        const Fingerprint fast = runOnce(machine, c.menu, wav, true);
        const Fingerprint exact = runOnce(machine, c.menu, wav, false);
        ASSERT_EQ(fast.result.exitCode, 0) << fast.result.error;
        ASSERT_EQ(exact.result.exitCode, 0) << exact.result.error;
        EXPECT_EQ(fast.sectionsEntered.size(), demoSections().names.size());
        EXPECT_EQ(fast.result.end, exact.result.end);
        EXPECT_EQ(fast.frameCount, exact.frameCount);
        EXPECT_EQ(fast.frames, exact.frames) << "frame hashes differ";
        EXPECT_EQ(fast.audio, exact.audio) << "audio hashes differ";
        ASSERT_EQ(fast.result.trace.size(), exact.result.trace.size());
        for (std::size_t i = 0; i < fast.result.trace.size(); ++i) {
            if (fast.result.trace[i] == exact.result.trace[i]) continue;
            ADD_FAILURE() << "trace line " << i + 1 << " differs:\n  with shortcuts " << fast.result.trace[i]
                          << "\n  without        " << exact.result.trace[i];
            break;
        }
    }
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Two runs of the executable, each in a process of its own (its own addresses, its own heap):
// the same trace and the same WAV file, byte for byte.
TEST(Determinism, TwoProcessesWriteTheSameFiles) {
    const std::string base = ::testing::TempDir() + "determinism-" + std::to_string(getpid());
    std::string contents[2][2];
    for (int run = 0; run < 2; ++run) {
        const std::string trace = base + "-" + std::to_string(run) + ".jsonl", wav = base + "-" + std::to_string(run) + ".wav";
        const std::string keys = everySectionKeys();
        const pid_t pid = fork();
        if (pid == 0) {
            std::freopen("/dev/null", "w", stdout);
            execl(VD_VELDRIME_EXE, VD_VELDRIME_EXE, "--headless", "--keys", keys.c_str(), "--until", "section:objects+60f",
                  "--trace", trace.c_str(), "--wav", wav.c_str(), "--stars", "1600", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        contents[run][0] = slurp(trace);
        contents[run][1] = slurp(wav);
        std::remove(trace.c_str());
        std::remove(wav.c_str());
    }
    EXPECT_GT(contents[0][0].size(), 10'000u);
    EXPECT_GT(contents[0][1].size(), 1'000'000u);
    EXPECT_TRUE(contents[0][0] == contents[1][0]) << "traces differ";
    EXPECT_TRUE(contents[0][1] == contents[1][1]) << "WAV files differ";
}

}  // namespace
}  // namespace vd::host
