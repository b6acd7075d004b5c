// veldrime: the demo on its emulated PC, in a window or headless.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "data/module.h"
#include "host/assets_export.h"
#include "host/headless.h"
#include "host/live.h"
#include "host/music.h"
#include "host/options.h"
#include "host/terminal.h"
#include "host/video.h"

namespace {

// SIGINT or SIGTERM ends a run cleanly (files finished, the window closed) rather than killing it
// mid-write; the exit status is 128 + the signal's number, as a shell reports a killed program.
std::atomic<int> interrupted{0};

extern "C" void onInterrupt(int signalNumber) { interrupted.store(signalNumber); }

void catchSignals() {
    std::signal(SIGINT, &onInterrupt);
    std::signal(SIGTERM, &onInterrupt);
}

// Where a run without a display puts its picture and sound.
constexpr const char* fallbackVideo = "veldrime.mp4";

// The video encoder: ffmpeg, or the command VELDRIME_FFMPEG names.
std::string encoderCommand() {
    const char* e = std::getenv("VELDRIME_FFMPEG");
    return e && *e ? e : "ffmpeg";
}

int exportModule(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(("veldrime: " + path).c_str());
        return 1;
    }
    const bool written = std::fwrite(vd::data::moduleImage, 1, vd::data::moduleSize, f) == vd::data::moduleSize;
    if (std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "veldrime: %s: writing the module failed\n", path.c_str());
        return 1;
    }
    return 0;
}

// After the program has returned, its end page as DOS left it on the screen.
void printEndScreen(const vd::host::EndScreen& screen) {
    const std::string text = vd::host::renderEndScreen(screen, vd::host::wantsColour(stdout));
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

vd::host::MusicChoice musicChoice(const vd::host::CommandLine& line) {
    vd::host::MusicChoice c;
    if (line.menu.device >= 0) c.device = line.menu.device;
    if (line.menu.rate >= 0) c.rate = line.menu.rate;
    return c;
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
    if (!result.error.empty()) std::fprintf(stderr, "veldrime: %s\n", result.error.c_str());
    if (!result.stopped && result.error.empty() && !line.music) printEndScreen(result.screen);
    if (!options.videoFile.empty() && result.error.empty()) {
        const double virtualSeconds = static_cast<double>(result.end) / vd::pc::unitsPerSecond;
        std::fprintf(stderr, "veldrime: %s: %llu frames, %.0f s of the run in %.1f s (%.0fx real time; the encoder's "
                             "share %.0f%%)\n",
                     options.videoFile.c_str(), static_cast<unsigned long long>(result.videoFrames), virtualSeconds,
                     result.wallSeconds, result.wallSeconds > 0 ? virtualSeconds / result.wallSeconds : 0.0,
                     result.wallSeconds > 0 ? 100 * result.encoderSeconds / result.wallSeconds : 0.0);
    }
    return result.exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const vd::host::CommandLineResult parsed =
        vd::host::parseCommandLine(args, {vd::data::moduleImage, vd::data::moduleSize}, vd::host::demoSections());
    if (!parsed.ok) {
        std::fprintf(stderr, "veldrime: %s\n", parsed.error.c_str());
        return 2;
    }
    const vd::host::CommandLine& line = parsed.line;
    switch (line.action) {
        case vd::host::Action::help: std::fputs(vd::host::usage().c_str(), stdout); return 0;
        case vd::host::Action::version: std::printf("veldrime %s\n", VD_VERSION); return 0;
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
    if (result.programEnded && !line.music) printEndScreen(result.screen);
    return result.exitCode;
}
