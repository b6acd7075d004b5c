// veldrime: the demo on its emulated PC, in a window or headless.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>

#include "data/module.h"
#include "host/assets_export.h"
#include "host/headless.h"
#include "host/live.h"
#include "host/music.h"
#include "host/options.h"
#include "host/output_file.h"
#include "host/stop_signals.h"
#include "host/terminal.h"
#include "host/video.h"

namespace {

// A signal ends a run cleanly (files finished, the window closed) rather than killing it
// mid-write; the exit status is 128 + the signal's number, as a shell reports a killed program.
std::atomic<int> interrupted{0};

void catchSignals() { vd::host::catchStopSignals(interrupted); }

// SIGPIPE as the program found it. It is ignored from the start, so that a write to a pipe whose
// reader has gone (the encoder, a WAV's player) fails as an error in every mode; a closed pipe on
// standard output then ends the program as SIGPIPE would have (status 141, no message), or, when
// SIGPIPE came ignored, as a write error.
bool pipeSignalIgnored = false;

void ignorePipeSignal() {
    struct sigaction old{};
    pipeSignalIgnored = sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
    std::signal(SIGPIPE, SIG_IGN);
}

// Ends the program as the default disposition of SIGPIPE would, unless it came ignored.
void endAsSigpipe() {
    if (pipeSignalIgnored) return;
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
}

// Standard output is a pipe whose reader has closed it.
bool standardOutputClosed() {
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    return poll(&out, 1, 0) == 1 && (out.revents & POLLERR);
}

// What was written to standard output must have arrived: a failed write (a full disk, a closed
// pipe) is reported, and the status is 1, as the GNU tools do.
int outputError = 0;  // errno of the first write to standard output that failed

void writeStandardOutput(const std::string& text) {
    errno = 0;
    if ((std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) && !outputError) outputError = errno ? errno : EIO;
}

int finishStandardOutput(int status) {
    errno = 0;
    if (std::fflush(stdout) != 0 && !outputError) outputError = errno ? errno : EIO;
    if (std::ferror(stdout) && !outputError) outputError = EIO;
    const int error = outputError;
    if (!error) return status;
    if (error == EPIPE) endAsSigpipe();
    std::fprintf(stderr, "veldrime: write error on standard output: %s\n", std::strerror(error));
    return status == 0 ? 1 : status;
}

// Where a run without a display puts its picture and sound.
constexpr const char* fallbackVideo = "veldrime.mp4";

// The video encoder: ffmpeg, or the command VELDRIME_FFMPEG names.
std::string encoderCommand() {
    const char* e = std::getenv("VELDRIME_FFMPEG");
    return e && *e ? e : "ffmpeg";
}

int exportModule(const std::string& path) {
    vd::host::OutputFile out;
    std::string error;
    if (!out.open(path, error)) {
        std::fprintf(stderr, "veldrime: %s\n", error.c_str());
        return 1;
    }
    if (std::fwrite(vd::data::moduleImage, 1, vd::data::moduleSize, out.stream()) != vd::data::moduleSize) {
        // A cut-off module never takes the file's name.
        const int e = errno;
        out.discard();
        std::fprintf(stderr, "veldrime: %s: cannot write the module (%s)\n", path.c_str(), std::strerror(e));
        return 1;
    }
    if (!out.commit(error)) {
        std::fprintf(stderr, "veldrime: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// After the program has returned, its end page as DOS left it on the screen.
void printEndScreen(const vd::host::EndScreen& screen) {
    writeStandardOutput(vd::host::renderEndScreen(screen, vd::host::wantsColour(stdout)));
}

vd::host::MusicChoice musicChoice(const vd::host::CommandLine& line) {
    vd::host::MusicChoice c;
    if (line.menu.device >= 0) c.device = line.menu.device;
    if (line.menu.rate >= 0) c.rate = line.menu.rate;
    return c;
}

bool outputsToStandardOutput(const vd::host::HeadlessOptions& options) {
    for (const std::string* path : {&options.wavFile, &options.traceFile})
        if (!path->empty() && vd::host::namesStandardOutput(*path)) return true;
    return false;
}

int runHeadless(vd::host::HeadlessOptions options, const vd::host::CommandLine& line) {
    catchSignals();
    options.interrupt = &interrupted;
    options.encoder = encoderCommand();
    if (!options.videoFile.empty() && vd::host::isTerminal(stderr)) {
        options.progress = stderr;
        options.progressLabel = options.videoFile;
    }
    vd::host::HeadlessResult result;
    if (line.music) {
        vd::host::MusicChoice choice = musicChoice(line);
        choice.onePass = options.until.kind == vd::host::MomentKind::exit;
        if (!line.keysGiven) options.keys.clear();
        result = vd::host::runMusicHeadless(options, choice);
    } else {
        result = vd::host::runHeadless(options);
    }
    // A file on standard output whose reader has gone: as for the end page below.
    if (!result.error.empty() && outputsToStandardOutput(options) && standardOutputClosed()) endAsSigpipe();
    if (!result.error.empty()) std::fprintf(stderr, "veldrime: %s\n", result.error.c_str());
    if (!result.warning.empty()) std::fprintf(stderr, "veldrime: %s\n", result.warning.c_str());
    // The end page, unless standard output carries one of the run's files.
    if (!result.stopped && result.error.empty() && !line.music && !outputsToStandardOutput(options))
        printEndScreen(result.screen);
    if (!options.videoFile.empty() && result.error.empty()) {
        const double virtualSeconds = static_cast<double>(result.end) / vd::pc::unitsPerSecond;
        std::fprintf(stderr, "veldrime: %s: %llu frames, %.0f s of the run in %.1f s (%.0fx real time; the encoder's "
                             "share %.0f%%)\n",
                     options.videoFile.c_str(), static_cast<unsigned long long>(result.videoFrames), virtualSeconds,
                     result.wallSeconds, result.wallSeconds > 0 ? virtualSeconds / result.wallSeconds : 0.0,
                     result.wallSeconds > 0 ? 100 * result.encoderSeconds / result.wallSeconds : 0.0);
    }
    return finishStandardOutput(result.exitCode);
}

}  // namespace

int main(int argc, char** argv) {
    ignorePipeSignal();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const vd::host::CommandLineResult parsed =
        vd::host::parseCommandLine(args, {vd::data::moduleImage, vd::data::moduleSize}, vd::host::demoSections());
    if (!parsed.ok) {
        std::fprintf(stderr, "veldrime: %s\n", parsed.error.c_str());
        return 2;
    }
    const vd::host::CommandLine& line = parsed.line;
    switch (line.action) {
        case vd::host::Action::help: writeStandardOutput(vd::host::usage()); return finishStandardOutput(0);
        case vd::host::Action::version: writeStandardOutput(std::string("veldrime ") + VD_VERSION + "\n"); return finishStandardOutput(0);
        case vd::host::Action::exportModule: return exportModule(line.exportPath);
        case vd::host::Action::exportAssets: return vd::host::exportAssets(line.exportPath);
        case vd::host::Action::run: break;
    }
    for (const std::string& w : line.warnings) std::fprintf(stderr, "veldrime: warning: %s\n", w.c_str());

    if (line.headless) return runHeadless(vd::host::headlessOptions(line), line);

    vd::host::LiveOptions live = vd::host::liveOptions(line);
    catchSignals();
    live.interrupt = &interrupted;
    const vd::host::LiveResult result =
        line.music ? vd::host::runMusicLive(live, musicChoice(line)) : vd::host::runLiveDemo(live);
    if (result.noDisplay && line.liveOnly) {
        std::fprintf(stderr,
                     "veldrime: no display available (%s); run with --headless and write the run with --video FILE, "
                     "--frames DIR --frame-list LIST, --wav FILE or --trace FILE\n",
                     result.noDisplayReason.c_str());
        return 2;
    }
    if (result.noDisplay) {
        // No display: the whole run with the menu's choices into a video file instead.
        std::string error;
        if (!vd::host::checkEncoder(encoderCommand(), error)) {
            std::fprintf(stderr, "veldrime: no display available (%s), and no encoder to render the run into %s: %s\n",
                         result.noDisplayReason.c_str(), fallbackVideo, error.c_str());
            return 2;
        }
        std::fprintf(stderr,
                     "veldrime: no display available (%s): rendering the whole run with the menu's choices into %s "
                     "(--live exits instead; --headless has the other outputs)\n",
                     result.noDisplayReason.c_str(), fallbackVideo);
        vd::host::CommandLine headless = line;
        headless.headless = true;
        headless.videoFile = fallbackVideo;
        return runHeadless(vd::host::headlessOptions(headless), headless);
    }
    if (result.programEnded && !line.music && (line.traceFile.empty() || !vd::host::namesStandardOutput(line.traceFile)))
        printEndScreen(result.screen);
    return finishStandardOutput(result.exitCode);
}
