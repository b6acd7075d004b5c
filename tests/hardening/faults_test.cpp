// The program under faults of its surroundings, run as a user runs it (the veldrime executable
// in a child process): outputs that cannot be written, a disk that fills, an encoder that dies,
// signals, and keys scripts and options that are malformed, empty or enormous.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;  // the exit status, or 128 + signal for a program killed by one
    std::string err;    // what it wrote to stderr
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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

// Runs veldrime with `args`. `child` runs in the child before exec (limits, signal dispositions);
// `parent` runs once the child has started, with its pid (to signal it).
Outcome runVeldrime(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                    const std::function<void()>& child = {}, const std::function<void(pid_t)>& parent = {}) {
    const std::string errPath = ::testing::TempDir() + "veldrime-faults-" + std::to_string(getpid()) + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        if (child) child();
        std::vector<char*> argv{const_cast<char*>(VD_VELDRIME_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(VD_VELDRIME_EXE, argv.data());
        _exit(127);
    }
    Outcome o;
    if (pid < 0) return o;
    if (parent) parent(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.err = slurp(errPath);
    std::remove(errPath.c_str());
    return o;
}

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

// What the run leaves beside a failed video: nothing (no picture or sound side file).
TEST(Faults, AnEncoderThatDiesLeavesNoSideFiles) {
    Scratch s;
    const std::string stub = s / "encoder.sh";
    {
        std::ofstream script(stub);
        script << "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = -version ] && exit 0; done\nhead -c 2000000 >/dev/null\nexit 1\n";
    }
    fs::permissions(stub, fs::perms::owner_all);
    const Outcome o = runVeldrime({"--headless", "--video", s / "out.mp4"}, {"VELDRIME_FFMPEG=" + stub});
    EXPECT_EQ(o.exitCode, 1);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(s.dir))
        if (e.path().filename() != "encoder.sh") left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << "left behind: " << ::testing::PrintToString(left);
}

// A signal in the middle of a headless run: the files are finished (WAV sizes right, every trace
// line whole) and the exit status says which signal it was.
void interruptRun(int signalNumber, int expectedExit) {
    Scratch s;
    const std::string wav = s / "out.wav", trace = s / "trace.jsonl";
    const Outcome o = runVeldrime({"--headless", "--wav", wav, "--trace", trace}, {}, {}, [&](pid_t pid) {
        // Well into the run (the whole demo takes several seconds of host time), once it has
        // written something.
        for (int i = 0; i < 200 && (!fs::exists(trace) || fs::file_size(trace) < 4096); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, signalNumber);
    });
    EXPECT_EQ(o.exitCode, expectedExit) << o.err;
    EXPECT_TRUE(wholeWav(wav));
    EXPECT_TRUE(wholeTrace(trace));
    EXPECT_GT(fs::file_size(wav), 44u);
}

TEST(Faults, SigintInAHeadlessRunFinishesTheFiles) { interruptRun(SIGINT, 130); }

TEST(Faults, SigtermInAHeadlessRunExitsWith143) { interruptRun(SIGTERM, 143); }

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
        const std::string picture = video + ".picture.mkv";
        for (int i = 0; i < 300 && (!fs::exists(picture) || fs::file_size(picture) < 10'000'000); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(pid, SIGINT);
    });
    EXPECT_EQ(o.exitCode, 130) << o.err;
    EXPECT_EQ(slurp(video), "joined\n");
    EXPECT_FALSE(fs::exists(video + ".picture.mkv"));
    EXPECT_FALSE(fs::exists(video + ".sound.m4a"));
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
