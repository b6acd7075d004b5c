// Every headless run ends by itself: it reaches the program's end or its --until, or it exits
// with a status and a message that say why not. Each case runs the veldrime executable in a
// child process under a short deadline, so that a run that would spin for ever fails the test
// instead of hanging it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "hardening/veldrime_process.h"

namespace {

using vd::testing::Outcome;
using vd::testing::slurp;

namespace fs = std::filesystem;

constexpr auto deadline = std::chrono::seconds(30);  // the slowest case takes about a second

fs::path scratchPath(const std::string& name) {
    return fs::path(::testing::TempDir()) / ("veldrime-ends-" + std::to_string(getpid()) + "-" + name);
}

// Headless, on SDL's dummy drivers, killed at the deadline.
Outcome runVeldrime(const std::vector<std::string>& args) {
    return vd::testing::runVeldrime(args, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, {}, {}, deadline);
}

const std::vector<std::string> slowMachine{"--headless", "--cpu", "at10", "--rate", "16"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(RunEnds, EveryHeadlessRunEndsWithAStatusThatSaysHow) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* message;  // a part of stderr; empty for none expected
    };
    const Case cases[] = {
        // The too-slow page waits for a key like any other page.
        {"the too-slow page with the keys used up", slowMachine, 3,
         "the screen showing \"Hi there,  this is the VELDRIME demo speaking.\") and the keys script has no key left"},
        {"SPACE at a wait on the too-slow page", with(slowMachine, {"--keys", "ENTER@wait,ENTER@wait,SPACE@wait",
                                                                    "--until", "section:starfield"}), 0, ""},
        {"a key the page drops, then SPACE at the next wait",
         with(slowMachine, {"--keys", "ENTER@wait,ENTER@wait,R@wait,SPACE@wait", "--until", "section:starfield"}), 0, ""},
        {"ESC at the too-slow page ends the program",
         with(slowMachine, {"--keys", "ENTER@wait,ENTER@wait,ESC@wait"}), 0, ""},
        {"the README's too-slow example",
         with(slowMachine, {"--keys", "ENTER@wait,ENTER@wait,SPACE@section:planes+600f", "--until", "section:starfield+10f"}),
         0, ""},
        // Moments that can never come are refused before the run.
        {"a section with the music alone", {"--headless", "--music", "--until", "section:jelly"}, 2,
         "--until: section:jelly+0f never comes with --music"},
        {"a key wait with the music alone", {"--headless", "--music", "--until", "wait"}, 2,
         "--until: wait never comes with --music"},
        {"a pattern the song never plays, with the music alone", {"--headless", "--music", "--until", "pos:7F3F"}, 2,
         "--until: pos:7F3F never comes: the song plays patterns 00-20, 22-34"},
        {"a pattern past the song's last", {"--headless", "--until", "pos:8000"}, 2, "pos:8000 never comes"},
        {"the stored pattern no order plays", {"--headless", "--until", "pos:2100"}, 2, "pos:2100 never comes"},
        // A parallel port on the board's own chips would stop the timer.
        {"a DAC on the interrupt controller", {"--headless", "--lpt1", "21", "--device", "lpt1"}, 2,
         "--lpt1: 021 puts its ports 021-023 on the board's own ports"},
        {"a DAC on the adapter", {"--headless", "--lpt2", "3D4", "--device", "lpt2"}, 2, "on the display adapter's ports"},
        // A program that ends before the moment asked for says so.
        {"ESC at the menu before a section", {"--headless", "--keys", "ESC@wait", "--until", "section:planes"}, 4,
         "the program ended (status 0, at "},
        {"ESC at the menu names the moment", {"--headless", "--keys", "ESC@wait", "--until", "section:planes"}, 4,
         "before --until section:planes+0f came"},
        {"ESC in the music alone before a retrace", {"--headless", "--music", "--keys", "ESC@100f", "--until", "600f"},
         4, "before --until 600f came"},
        {"the music alone reaching its position", {"--headless", "--music", "--until", "pos:1000"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = runVeldrime(c.args);
        if (o.timedOut) {
            ADD_FAILURE() << "still running after " << deadline.count() << " s";
            continue;
        }
        EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
        if (*c.message) {
            EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        } else {
            EXPECT_EQ(o.err, "");
        }
    }
}

// The too-slow page is in the trace as the screen the program waits on.
TEST(RunEnds, TheTooSlowPageIsTracedAsTheScreenOfAKeyWait) {
    const fs::path trace = scratchPath("trace");
    const Outcome o = runVeldrime(with(slowMachine, {"--trace", trace.string()}));
    const std::string lines = slurp(trace);
    fs::remove(trace);
    ASSERT_EQ(o.exitCode, 3) << o.err;
    const std::size_t leave = lines.find("\"name\":\"planes\",\"phase\":\"leave\"");
    ASSERT_NE(leave, std::string::npos);
    const std::size_t screen = lines.find("\"ev\":\"screen\"", leave);
    ASSERT_NE(screen, std::string::npos) << "no screen after the plane animation";
    const std::string event = lines.substr(screen, lines.find('\n', screen) - screen);
    EXPECT_NE(event.find("As your computer is too slow,  you might as well quit."), std::string::npos) << event;
}

}  // namespace
