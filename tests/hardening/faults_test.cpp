// The program under faults of its surroundings, run as a user runs it (the veldrime executable
// in a child process): outputs that cannot be written, a disk that fills, an encoder that dies
// or hangs, signals, standard output closed or full, and keys scripts and options that are
// malformed, empty or enormous. Where a run fails, what was on disk before is as it was, and
// nothing partial or temporary is left beside it.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "hardening/veldrime_process.h"

namespace {

using vd::testing::Outcome;
using vd::testing::runVeldrime;
using vd::testing::slurp;

namespace fs = std::filesystem;


// A directory of its own for each test, removed afterwards.
struct Scratch {
    fs::path dir;
    Scratch() {
        dir = fs::path(::testing::TempDir()) /
              ("veldrime-faults-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string operator/(const std::string& name) const { return (dir / name).string(); }
};


// Lines of text with no empty last line.
int lineCount(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
                                      static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
                                      static_cast<std::uint8_t>(bytes[at + 3]) << 24);
}

// A WAV file whose two sizes agree with its length.
::testing::AssertionResult wholeWav(const std::string& path) {
    const std::string b = slurp(path);
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
        return ::testing::AssertionFailure() << path << ": no WAV header (" << b.size() << " bytes)";
    if (le32(b, 4) != b.size() - 8 || le32(b, 40) != b.size() - 44)
        return ::testing::AssertionFailure() << path << ": sizes " << le32(b, 4) << "/" << le32(b, 40) << " in a file of "
                                             << b.size() << " bytes";
    return ::testing::AssertionSuccess();
}

// Trace lines that are each a whole JSON object.
::testing::AssertionResult wholeTrace(const std::string& path) {
    const std::string t = slurp(path);
    if (t.empty() || t.back() != '\n') return ::testing::AssertionFailure() << path << ": ends inside a line";
    std::size_t start = 0;
    while (start < t.size()) {
        const std::size_t end = t.find('\n', start);
        if (t[start] != '{' || t[end - 1] != '}') return ::testing::AssertionFailure() << path << ": broken line at byte " << start;
        start = end + 1;
    }
    return ::testing::AssertionSuccess();
}

// Every name in the directory (hidden ones too), for "nothing left behind".
std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> list;
    for (const auto& e : fs::directory_iterator(dir)) list.push_back(e.path().filename().string());
    std::sort(list.begin(), list.end());
    return list;
}

// A stand-in encoder: answers -version, then runs `body` (its arguments in "$@", the output
// last; its pid written to PIDFILE when that is set).
std::string writeEncoder(const Scratch& s, const std::string& body) {
    const std::string path = s / "encoder.sh";
    std::ofstream script(path);
    script << "#!/bin/sh\n"
              "for a in \"$@\"; do [ \"$a\" = -version ] && exit 0; out=\"$a\"; done\n"
              "[ -n \"$PIDFILE\" ] && echo $$ >> \"$PIDFILE\"\n"
           << body << "\n";
    script.close();
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// Whether the process has ended: gone, or a zombie that nobody reaps (a container's first process
// may not).
bool ended(pid_t pid) {
    if (kill(pid, 0) == -1 && errno == ESRCH) return true;
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// A file size limit on the child: writes past it fail (EFBIG) as they do on a full disk.
std::function<void()> diskOf(rlim_t bytes) {
    return [bytes] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
}

// Outputs that cannot be created or written: a one-line message naming the file, exit 1, and
// nothing half-written left behind as if it were whole.
TEST(Faults, OutputsThatCannotBeWritten) {
    Scratch s;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* named;
    };
    const Case cases[] = {
        {"WAV in a missing directory", {"--wav", s / "missing/out.wav"}, "missing/out.wav"},
        {"trace in a missing directory", {"--trace", s / "missing/trace.jsonl"}, "missing/trace.jsonl"},
        {"frames under a file", {"--frames", "/etc/passwd/frames", "--frames-every", "1"}, "/etc/passwd/frames"},
        {"WAV on a full disk", {"--wav", "/dev/full"}, "/dev/full"},
        {"trace on a full disk", {"--trace", "/dev/full"}, "/dev/full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"--headless", "--until", "600f"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = runVeldrime(args);
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_EQ(lineCount(o.err), 1) << o.err;
        EXPECT_NE(o.err.find(c.named), std::string::npos) << o.err;
    }
    EXPECT_FALSE(fs::exists(s / "missing"));
}

// A disk that fills during the run (a file size limit on the child: writes past it fail as they
// do on a full disk): the run fails with a message naming the file, and what is left is whole:
// the WAV file gone or with its sizes right, no PNG cut off.
TEST(Faults, ADiskThatFillsLeavesNoBrokenFiles) {
    struct Case {
        const char* option;
        const char* name;  // in the scratch directory
        rlim_t limit;
    };
    const Case cases[] = {{"--wav", "out.wav", 256 * 1024}, {"--frames", "frames", 4 * 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        Scratch s;
        std::vector<std::string> args{"--headless", "--until", "3000f", "--frames-every", "1", c.option, s / c.name};
        if (std::string(c.option) != "--frames") args.erase(args.begin() + 3, args.begin() + 5);
        const Outcome o = runVeldrime(args, {}, [&] {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{c.limit, c.limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_NE(o.err.find(s.dir.string()), std::string::npos) << o.err;
        if (fs::exists(s / "out.wav")) {
            EXPECT_TRUE(wholeWav(s / "out.wav"));
        }
        for (const auto& e : fs::recursive_directory_iterator(s.dir))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path() << " is left behind";
        if (fs::exists(s / "frames")) {
            for (const auto& e : fs::directory_iterator(s / "frames")) {
                const std::string png = slurp(e.path());
                EXPECT_TRUE(png.size() > 12 && png.compare(png.size() - 8, 4, "IEND") == 0) << e.path() << " is cut off";
            }
        }
    }
}

// The same for the exported assets: the export fails rather than leave cut-off pictures.
TEST(Faults, ExportedAssetsOnAFillingDiskFail) {
    Scratch s;
    const Outcome o = runVeldrime({"--export-assets", s / "assets"}, {}, [] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(o.exitCode, 1) << o.err;
    EXPECT_TRUE(o.err.starts_with("veldrime: " + s / "assets")) << o.err;
    const Outcome notDir = runVeldrime({"--export-assets", "/dev/null/assets"});
    EXPECT_EQ(notDir.exitCode, 1);
    EXPECT_TRUE(notDir.err.starts_with("veldrime: /dev/null/assets: cannot create the directory (")) << notDir.err;
}

// The encoder quits after taking a few frames: the run stops at once with exit 1 and says so.
TEST(Faults, AnEncoderThatDiesEndsTheRunWithAnError) {
    Scratch s;
    const std::string stub = s / "encoder.sh";
    {
        std::ofstream script(stub);
        script << "#!/bin/sh\n"
                  "for a in \"$@\"; do [ \"$a\" = -version ] && exit 0; done\n"
                  "head -c 2000000 >/dev/null\n"
                  "exit 1\n";
    }
    fs::permissions(stub, fs::perms::owner_all);
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = runVeldrime({"--headless", "--video", s / "out.mp4"}, {"VELDRIME_FFMPEG=" + stub});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("encoder"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("out.mp4"), std::string::npos) << o.err;
}

// A signal in the middle of a headless run, for every signal that ends a process by default
// and that a terminal, a closed session or kill sends: the files are finished (WAV sizes right,
// every trace line whole, under their own names with no temporary beside them) and the exit
// status says which signal it was.
void interruptRun(int signalNumber, const std::function<void()>& child = {}, const std::vector<int>& ignored = {}) {
    Scratch s;
    const std::string wav = s / "out.wav", trace = s / "trace.jsonl";
    const auto traceSize = [&] {
        // Under its temporary name until the run ends.
        std::uintmax_t size = 0;
        for (const auto& e : fs::directory_iterator(s.dir))
            if (e.path().filename().string().find("trace.jsonl") != std::string::npos) size = std::max(size, e.file_size());
        return size;
    };
    const Outcome o = runVeldrime({"--headless", "--wav", wav, "--trace", trace}, {}, child, [&](pid_t pid) {
        // Well into the run (the whole demo takes several seconds of host time), once it has
        // written something.
        for (int i = 0; i < 200 && traceSize() < 4096; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const int i : ignored) kill(pid, i);
        if (!ignored.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, signalNumber);
    });
    EXPECT_EQ(o.exitCode, 128 + signalNumber) << o.err;
    EXPECT_TRUE(wholeWav(wav));
    EXPECT_TRUE(wholeTrace(trace));
    EXPECT_GT(fs::file_size(wav), 44u);
    EXPECT_EQ(names(s.dir), (std::vector<std::string>{"out.wav", "trace.jsonl"}));
}

TEST(Faults, EverySignalThatEndsAHeadlessRunFinishesTheFiles) {
    for (const int signalNumber : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM}) {
        SCOPED_TRACE(strsignal(signalNumber));
        interruptRun(signalNumber);
    }
}

// Signals that came ignored (nohup, a background job's SIGINT) stay ignored: the run goes on
// through them and ends at the next.
TEST(Faults, SignalsIgnoredAtTheStartStayIgnored) {
    interruptRun(SIGTERM, [] {
        signal(SIGINT, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
    }, {SIGINT, SIGHUP});
}

// A video interrupted: the encoder is let finish and the picture and sound are joined, as at
// the run's end (a stub encoder keeps what it is given).
TEST(Faults, SigintDuringAVideoFinishesIt) {
    Scratch s;
    const std::string stub = s / "encoder.sh", video = s / "out.mp4";
    {
        std::ofstream script(stub);
        script << "#!/bin/sh\n"
                  "for a in \"$@\"; do [ \"$a\" = -version ] && exit 0; out=\"$a\"; done\n"
                  "case \"$*\" in *pipe:0*) cat > \"$out\" ;; *) echo joined > \"$out\" ;; esac\n";
    }
    fs::permissions(stub, fs::perms::owner_all);
    const Outcome o = runVeldrime({"--headless", "--video", video}, {"VELDRIME_FFMPEG=" + stub}, {}, [&](pid_t pid) {
        // The picture is written under a temporary name of this run's.
        const auto pictureSize = [&] {
            std::uintmax_t size = 0;
            for (const auto& e : fs::directory_iterator(s.dir))
                if (e.path().filename().string().find(".picture.mkv") != std::string::npos) size = std::max(size, e.file_size());
            return size;
        };
        for (int i = 0; i < 300 && pictureSize() < 10'000'000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(pid, SIGINT);
    });
    EXPECT_EQ(o.exitCode, 130) << o.err;
    EXPECT_EQ(slurp(video), "joined\n");
    EXPECT_EQ(names(s.dir), (std::vector<std::string>{"encoder.sh", "out.mp4"}));
}

// The same in a window (SDL's dummy drivers stand in for a display and a sound card): the
// window's run ends, the trace is finished, and the status says which signal it was.
void interruptLiveRun(int signalNumber, int expectedExit) {
    Scratch s;
    const std::string trace = s / "trace.jsonl";
    const Outcome o = runVeldrime({"--live", "--trace", trace}, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, {},
                                  [&](pid_t pid) {
                                      for (int i = 0; i < 300 && (!fs::exists(trace) || fs::file_size(trace) < 4096); ++i)
                                          std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                      std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                      kill(pid, signalNumber);
                                  });
    EXPECT_EQ(o.exitCode, expectedExit) << o.err;
    EXPECT_TRUE(wholeTrace(trace));
}

TEST(Faults, SigintInALiveRunExitsWith130) { interruptLiveRun(SIGINT, 130); }
TEST(Faults, SigtermInALiveRunExitsWith143) { interruptLiveRun(SIGTERM, 143); }

// SDL is the window's alone: where it cannot be loaded, a headless run goes on as ever and the
// window fails at once, naming the library and the way round it.
TEST(Faults, WithoutSdlOnlyTheWindowFails) {
    Scratch s;
    std::ofstream(s / "libSDL2-2.0.so.0") << "not a library\n";  // found first, and refused
    const std::string path = "LD_LIBRARY_PATH=" + s.dir.string();
    const Outcome headless = runVeldrime({"--headless", "--until", "100ms"}, {path});
    EXPECT_EQ(headless.exitCode, 0) << headless.err;
    for (const char* how : {"--live", "--music"}) {
        const Outcome window = runVeldrime({how}, {path, "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
        EXPECT_EQ(window.exitCode, 2) << how;
        EXPECT_NE(window.err.find("libSDL2-2.0.so.0"), std::string::npos) << window.err;
        EXPECT_NE(window.err.find("--headless runs without it"), std::string::npos) << window.err;
    }
}

// A failed run leaves what had its outputs' names as it was, and nothing beside it: no partial
// file, no temporary. In `args` and `before`, "@NAME" is NAME in the scratch directory; a file
// whose content is "/" in `before` is a directory.
TEST(Faults, AFailedRunLeavesWhatWasThere) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> before;
        const char* encoder;  // a stand-in encoder's body, or null
        rlim_t disk;          // a file size limit (a disk that fills), 0 for none
        const char* message;  // in the one line on stderr
        bool duringRun;       // the message comes from the first failed write, not the end
    };
    const Case cases[] = {
        {"a video whose encoder fails",
         {"--headless", "--until", "600f", "--video", "@old.mp4"},
         {{"old.mp4", "old\n"}, {"old.mp4.picture.mkv", "mine\n"}, {"old.mp4.sound.m4a", "mine too\n"}},
         "head -c 2000000 >/dev/null; exit 1", 0, "old.mp4", false},
        {"a video on an existing directory",
         {"--headless", "--until", "60f", "--video", "@dir.mp4"}, {{"dir.mp4", "/"}}, "cat >/dev/null", 0,
         "is a directory", false},
        {"a trace on a disk that fills",
         {"--headless", "--until", "3000f", "--trace", "@trace.jsonl"}, {{"trace.jsonl", "old\n"}}, nullptr, 8 * 1024,
         "trace.jsonl: cannot write the trace", true},
        {"a WAV on a disk that fills",
         {"--headless", "--until", "3000f", "--wav", "@out.wav"}, {{"out.wav", "old\n"}}, nullptr, 64 * 1024,
         "out.wav: cannot write the sound", true},
        {"the module on a disk that fills", {"--export-module", "@song.mod"}, {{"song.mod", "old\n"}}, nullptr,
         64 * 1024, "song.mod", false},
        {"the assets on a disk that fills", {"--export-assets", "@assets"}, {{"assets", "/"}, {"assets/glyphfont.png", "old\n"}},
         nullptr, 1024, "glyphfont.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        const auto at = [&](const std::string& name) { return name[0] == '@' ? s / name.substr(1) : name; };
        for (const auto& [name, content] : c.before) {
            if (content == "/") fs::create_directories(s / name);
            else std::ofstream(s / name) << content;
        }
        std::vector<std::string> args, env;
        for (const std::string& a : c.args) args.push_back(at(a));
        if (c.encoder) env.push_back("VELDRIME_FFMPEG=" + writeEncoder(s, c.encoder));
        const Outcome o = runVeldrime(args, env, c.disk ? diskOf(c.disk) : std::function<void()>{});
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_EQ(lineCount(o.err), 1) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        if (c.duringRun) {
            EXPECT_NE(o.err.find("retrace"), std::string::npos) << o.err;
        }
        std::vector<std::string> expected;
        for (const auto& [name, content] : c.before) {
            expected.push_back(name);
            if (content == "/") EXPECT_TRUE(fs::is_directory(s / name)) << name;
            else EXPECT_EQ(slurp(s / name), content) << name;
        }
        if (c.encoder) expected.push_back("encoder.sh");
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(s.dir)) found.push_back(fs::relative(e.path(), s.dir).string());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected);
    }
}

// Outputs that would write into each other, and a video name that picks no container for its
// picture and sound: refused before the run, naming the options, with nothing made or touched.
TEST(Faults, OutputsThatCannotBeMadeAreRefusedBeforeTheRun) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {"a WAV and a trace on one name", {"--wav", "@same.out", "--trace", "@same.out"}, "--trace and --wav name the same file"},
        {"a WAV on the video's name", {"--wav", "@same.mkv", "--video", "@same.mkv"}, "--wav and --video name the same file"},
        {"one name spelt two ways", {"--wav", "@x.wav", "--trace", "@./x.wav"}, "the same file"},
        {"two names of one file", {"--wav", "@old.wav", "--trace", "@link.wav"}, "the same file"},
        {"a trace where the frames go", {"--trace", "@d", "--frames", "@d", "--frames-every", "1"}, "--trace and --frames"},
        {"a video without an extension", {"--video", "@noext"}, "no extension"},
        {"a video in an unknown container", {"--video", "@out.xyz"}, ".xyz is not a container"},
        {"a video in a container without H.264", {"--video", "@out.webm"}, ".webm is not a container"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        std::ofstream(s / "old.wav") << "old\n";
        fs::create_hard_link(s / "old.wav", s / "link.wav");
        std::vector<std::string> args{"--headless", "--until", "60f"};
        for (const std::string& a : c.args) args.push_back(a[0] == '@' ? s / a.substr(1) : a);
        const Outcome o = runVeldrime(args);
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_EQ(lineCount(o.err), 1) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(slurp(s / "old.wav"), "old\n");
        EXPECT_EQ(names(s.dir), (std::vector<std::string>{"link.wav", "old.wav"}));
    }
    // A device takes any number of writers.
    EXPECT_EQ(runVeldrime({"--headless", "--until", "60f", "--wav", "/dev/null", "--trace", "/dev/null"}).exitCode, 0);
}

// An encoder that hangs (never reads, or reads everything and never exits, or ignores SIGTERM)
// is stopped after the timeout or at a signal; the run says which, ends by itself with 1 or
// 128 + the signal, leaves the old file and no temporary, and no encoder process behind.
TEST(Faults, AnEncoderThatHangsIsStopped) {
    struct Case {
        const char* what;
        const char* encoder;
        const char* until;
        int signal;      // sent once both encoders sleep, and `held` seconds more; 0 for none
        int held;        // (time for the run to fill a pipe and be held up by it)
        bool shortWait;  // VELDRIME_ENCODER_TIMEOUT=2 (else the default of 30 s)
        int exitCode;
        const char* message;
        int processes = 2;  // that wrote PIDFILE: the picture's encoder and the sound's (and helpers)
    };
    const Case cases[] = {
        {"never reads", "exec sleep 100000", "600f", 0, 0, true, 1, "the encoder took nothing for 2 s"},
        {"never exits", "cat >/dev/null; exec sleep 100000", "60f", 0, 0, true, 1, "did not finish and wrote nothing for 2 s"},
        {"ignores SIGTERM", "trap '' TERM; cat >/dev/null; while :; do sleep 1; done", "60f", 0, 0, true, 1,
         "killed after it ignored SIGTERM"},
        {"never reads, SIGTERM", "exec sleep 100000", "600f", SIGTERM, 2, false, 143, "held the run up when a signal came"},
        {"never exits, SIGINT", "cat >/dev/null; exec sleep 100000", "60f", SIGINT, 0, false, 130, "stopped when a signal came"},
        {"a helper that ignores SIGTERM",
         "sh -c 'trap \"\" TERM; echo $$ >> \"$PIDFILE\"; exec sleep 100000' & exec sleep 100000", "600f", 0, 0, true, 1,
         "the encoder took nothing for 2 s", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        std::ofstream(s / "out.mp4") << "old\n";
        std::vector<std::string> env{"VELDRIME_FFMPEG=" + writeEncoder(s, c.encoder), "PIDFILE=" + s / "pids"};
        if (c.shortWait) env.push_back("VELDRIME_ENCODER_TIMEOUT=2");
        const auto start = std::chrono::steady_clock::now();
        const Outcome o = runVeldrime({"--headless", "--until", c.until, "--video", s / "out.mp4"}, env, {}, [&](pid_t pid) {
            if (!c.signal) return;
            // Both encoders at their sleep: past the -version check, and for one that reads
            // everything, past the end of its input (the run is finishing).
            const auto sleeping = [&] {
                std::ifstream list(s / "pids");
                int asleep = 0;
                for (pid_t p; list >> p;) asleep += slurp("/proc/" + std::to_string(p) + "/cmdline").rfind("sleep", 0) == 0;
                return asleep == 2;
            };
            for (int i = 0; i < 1000 && !sleeping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::seconds(c.held));
            kill(pid, c.signal);
        });
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
        EXPECT_EQ(lineCount(o.err), 1) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(slurp(s / "out.mp4"), "old\n");
        EXPECT_EQ(names(s.dir), (std::vector<std::string>{"encoder.sh", "out.mp4", "pids"}));
        std::ifstream pids(s / "pids");
        int count = 0;
        for (pid_t pid; pids >> pid; ++count) EXPECT_TRUE(ended(pid)) << "encoder " << pid << " left running";
        EXPECT_EQ(count, c.processes);
    }
}

// Standard output that cannot be written: a full disk is reported with status 1; a closed pipe
// ends the program as SIGPIPE would (141, silently), or, with SIGPIPE ignored, as a write error.
TEST(Faults, StandardOutputThatCannotBeWritten) {
    enum class Out { full, closedPipe };
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Out out;
        bool pipeIgnored;
        int exitCode;
        const char* message;  // null: nothing on stderr
    };
    const Case cases[] = {
        {"--help on a full disk", {"--help"}, Out::full, false, 1, "write error on standard output: No space left"},
        {"--version on a full disk", {"--version"}, Out::full, false, 1, "write error on standard output"},
        {"the end page on a full disk", {"--headless"}, Out::full, false, 1, "write error on standard output"},
        {"--help into a closed pipe", {"--help"}, Out::closedPipe, false, 128 + SIGPIPE, nullptr},
        {"the end page into a closed pipe", {"--headless"}, Out::closedPipe, false, 128 + SIGPIPE, nullptr},
        {"a WAV into a closed pipe", {"--headless", "--music", "--until", "3000ms", "--wav", "-"}, Out::closedPipe, false,
         128 + SIGPIPE, nullptr},
        {"a WAV into a closed pipe, SIGPIPE ignored", {"--headless", "--music", "--until", "3000ms", "--wav", "-"},
         Out::closedPipe, true, 1, "standard output: cannot write the sound (Broken pipe)"},
        {"a closed pipe with SIGPIPE ignored", {"--version"}, Out::closedPipe, true, 1, "Broken pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = runVeldrime(c.args, {}, [&] {
            if (c.out == Out::full) {
                dup2(open("/dev/full", O_WRONLY), 1);
            } else {
                int fds[2];
                if (pipe(fds) != 0) _exit(126);
                close(fds[0]);
                dup2(fds[1], 1);
            }
            if (c.pipeIgnored) signal(SIGPIPE, SIG_IGN);
        });
        EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
        if (c.message) {
            EXPECT_EQ(lineCount(o.err), 1) << o.err;
            EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        } else {
            EXPECT_EQ(o.err, "");
        }
    }
}

// The WAV on standard output: into a pipe with the header of a stream whose length is not known
// (as sox writes it), into a file with its sizes right.
TEST(Faults, AWavOnStandardOutput) {
    Scratch s;
    const std::vector<std::string> args{"--headless", "--music", "--until", "2000ms", "--wav", "-"};
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string piped;
    const Outcome o = runVeldrime(args, {}, [&] { dup2(fds[1], 1); close(fds[0]); close(fds[1]); }, [&](pid_t) {
        close(fds[1]);
        char buffer[65536];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) piped.append(buffer, static_cast<std::size_t>(n));
        close(fds[0]);
    });
    EXPECT_EQ(o.exitCode, 0) << o.err;
    ASSERT_GT(piped.size(), 44u);
    EXPECT_EQ(piped.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(le32(piped, 40), 0x7FFF'F000u);
    EXPECT_NEAR(static_cast<double>(piped.size() - 44), 2.0 * 96'000, 2 * 480);  // 2 s at 48 kHz, 16 bits

    const std::string file = s / "out.wav";
    const Outcome f = runVeldrime({"--headless", "--until", "2000ms", "--wav", "/dev/stdout"}, {},
                                  [&] { dup2(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1); });
    EXPECT_EQ(f.exitCode, 0) << f.err;
    EXPECT_TRUE(wholeWav(file));
}

// Keys scripts and options that are malformed, empty or enormous: a one-line message of
// reasonable length naming the option, exit 2; an enormous but valid script is simply used.
TEST(Faults, MalformedEmptyAndEnormousCommandLines) {
    // Linux takes at most 128 KB in one argument.
    const std::string hugeBad(120'000, 'X');
    std::string hugeGood = "ENTER@wait,ENTER@wait";
    for (int i = 0; i < 9'000; ++i) hugeGood += ",SPACE@" + std::to_string(1000 + i) + "f";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* named;  // in the message, for exit 2
    };
    const Case cases[] = {
        {"empty keys", {"--keys", ""}, 2, "--keys"},
        {"keys without a moment", {"--keys", "ENTER"}, 2, "--keys"},
        {"keys with an empty entry", {"--keys", "ENTER@wait,,ENTER@wait"}, 2, "entry 2"},
        {"an unknown key", {"--keys", "F13@wait"}, 2, "F13"},
        {"a moment with a sign", {"--keys", "ENTER@-5f"}, 2, "--keys"},
        {"an enormous entry", {"--keys", hugeBad}, 2, "--keys"},
        {"an enormous script", {"--keys", hugeGood}, 0, nullptr},
        {"until empty", {"--until", ""}, 2, "--until"},
        {"until an unknown section", {"--until", "section:credits"}, 2, "credits"},
        {"an option without its value", {"--keys"}, 2, "--keys"},
        {"an unknown option", {"--frobnicate"}, 2, "--frobnicate"},
        {"a flag with a value", {"--headless=yes"}, 2, "--headless"},
        {"a port out of range", {"--lpt1", "12345"}, 2, "--lpt1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (c.exitCode == 0) args.insert(args.end(), {"--until", "section:opening+10f"});
        const Outcome o = runVeldrime(args);
        EXPECT_EQ(o.exitCode, c.exitCode) << o.err.substr(0, 300);
        if (c.exitCode == 2) {
            EXPECT_EQ(lineCount(o.err), 1) << o.err.substr(0, 300);
            EXPECT_LT(o.err.size(), 400u) << o.err.substr(0, 300);
            EXPECT_NE(o.err.find(c.named), std::string::npos) << o.err.substr(0, 300);
        }
    }
}

// An enormous value of any other option is cut in its message too.
TEST(Faults, AnEnormousOptionValueGivesAShortMessage) {
    const Outcome o = runVeldrime({"--headless", "--cpu", std::string(120'000, 'X')});
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_LT(o.err.size(), 400u);
}

}  // namespace
