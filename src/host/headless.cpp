#include "host/headless.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "host/frame_image.h"
#include "host/sound_output.h"
#include "host/trace_lines.h"
#include "host/video.h"

namespace vd::host {
namespace {

// How long a program may wait for a key that only a section or a music position can bring
// while neither comes: a key that can never arrive is an error, not a run that never ends.
constexpr pc::Time stallLimit = 60 * pc::unitsPerSecond;

struct FrameRequest {
    Moment moment;
    Target target;
    bool done = false;
};

struct Headless {
    const HeadlessOptions& options;
    pc::Pc& pc;
    KeyScript keys;
    RunHistory history;
    TraceOutput trace;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> traceFile{nullptr, &std::fclose};
    Target until;
    std::vector<FrameRequest> frames;
    std::unique_ptr<WavRecorder> wav;
    std::unique_ptr<WavRecorder> videoSound;
    std::unique_ptr<VideoRecorder> video;
    SkipTo skip;
    Progress progress;
    bool stopped = false;
    bool pendingListed = false;  // the frame being scanned is one of the listed ones
    int waits = 0;               // times the program began to wait for a key
    std::uint64_t framesWritten = 0;

    Headless(const HeadlessOptions& o, pc::Pc& p) : options(o), pc(p) {}
};

std::string seconds(pc::Time t) {
    char text[48];
    const std::uint64_t ms = pc::microsecondsFromUnits(t) / 1000;
    std::snprintf(text, sizeof text, "%llu.%03llu s", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

std::string when(const pc::Pc& pc) { return seconds(pc.now) + ", retrace " + std::to_string(pc.retraces); }

[[noreturn]] void stop(Headless& h, int code, const std::string& reason) {
    h.stopped = true;
    throw pc::RunStopped{code, reason};
}

void resolveUntil(Headless& h, Trigger trigger) {
    if (h.until.kind == Target::Kind::unknown) h.until = resolve(h.options.until, h.pc, h.history, trigger);
    const bool passed = (h.until.kind == Target::Kind::time && h.pc.now >= h.until.time) ||
                        (h.until.kind == Target::Kind::frame &&
                         h.pc.now >= h.until.frame * h.pc.framePeriod + h.pc.displayDelay);
    if (passed) stop(h, 0, "reached " + describe(h.options.until));
}

void checkUntilFrame(Headless& h, std::uint64_t number) {
    if (h.until.kind == Target::Kind::unknown) h.until = resolve(h.options.until, h.pc, h.history, Trigger::none);
    if (h.until.kind == Target::Kind::frame && number >= h.until.frame) stop(h, 0, "reached " + describe(h.options.until));
}

bool wantFrame(void* context, std::uint64_t number) {
    Headless& h = *static_cast<Headless*>(context);
    bool want = h.options.framesEvery && number % h.options.framesEvery == 0;
    for (FrameRequest& r : h.frames) {
        if (r.done) continue;
        if (r.target.kind == Target::Kind::unknown && r.moment.kind != MomentKind::wait)
            r.target = resolve(r.moment, h.pc, h.history, Trigger::none);
        const bool due = (r.target.kind == Target::Kind::frame && number >= r.target.frame) ||
                         (r.target.kind == Target::Kind::time && h.pc.now >= r.target.time);
        if (due) {
            r.done = true;
            want = true;
        }
    }
    h.pendingListed = want;
    if (!want && !h.video) checkUntilFrame(h, number);
    return want || h.video;
}

void frameHook(void* context, const pc::Frame& frame) {
    Headless& h = *static_cast<Headless*>(context);
    if (h.video && !h.video->frame(frame))
        throw pc::RunError(1, h.options.videoFile + ": the encoder stopped taking frames");
    if (!h.pendingListed) {
        checkUntilFrame(h, frame.number);
        return;
    }
    h.pendingListed = false;
    if (!h.options.framesDir.empty()) {
        const RgbImage image = frameImage(frame);
        std::string error;
        if (!writePng(framePath(h.options.framesDir, frame.number), image, error))
            throw pc::RunError(1, error);
        if (h.options.aspect && !writePng(framePath(h.options.framesDir, frame.number, "-4x3"), stretchToAspect(image), error))
            throw pc::RunError(1, error);
    }
    if (h.options.onFrame) h.options.onFrame(frame);
    ++h.framesWritten;
    checkUntilFrame(h, frame.number);
}

void syncHook(void* context, pc::Pc& pc) {
    Headless& h = *static_cast<Headless*>(context);
    if (h.options.interrupt) {
        if (const int signal = h.options.interrupt->load(std::memory_order_relaxed)) stop(h, 128 + signal, "interrupted");
    }
    if (h.wav) h.wav->renderTo(pc.now);
    if (h.videoSound) h.videoSound->renderTo(pc.now);
    advanceSkip(h.skip, pc);
    drawProgress(h.progress, pc, pc.retraces);
    resolveUntil(h, Trigger::none);
    if (pc.waitingForKey && h.keys.next < h.keys.keys.size() && !keyPending(pc) &&
        pc.now - std::max(h.keys.waitBegan, h.history.lastProgress) > stallLimit) {
        const KeyPress& key = h.keys.keys[h.keys.next];
        throw pc::RunError(3, "the program waits for a key (int 16h) since " + seconds(h.keys.waitBegan) +
                                  " and key " + std::to_string(h.keys.next + 1) + " of the keys script (" +
                                  describe(key) + ") waits for a " +
                                  (key.when.kind == MomentKind::position ? "music position" : "section") +
                                  " that has not come for 60 s");
    }
}

void eventHook(void* context, const pc::Pc&, const pc::Event& event) {
    Headless& h = *static_cast<Headless*>(context);
    write(h.trace, h.pc, event);
    if (skipping(h.skip)) {
        observeSkip(h.skip, h.pc, event);
        advanceSkip(h.skip, h.pc);
    }
    if (h.progress.out) observeProgress(h.progress, event);
    if (!observe(h.history, h.pc, event)) return;
    advanceKeys(h.keys, h.pc, h.history, Trigger::traceEvent);
    resolveUntil(h, Trigger::traceEvent);
}

// The first line of text on a text screen, trimmed: what the program is asking about.
std::string screenLine(const pc::Pc& pc) {
    if (pc.ega.mode > 0x03) return {};
    for (int row = 0; row < 25; ++row) {
        std::string line = pc::textLineUtf8(pc, row);
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        line = line.substr(first, line.find_last_not_of(' ') - first + 1);
        // Rows of line and block characters only (a page's frame) say nothing.
        if (std::any_of(line.begin(), line.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }))
            return line.size() > 60 ? line.substr(0, 60) + "..." : line;
    }
    return {};
}

void waitingHook(void* context, pc::Pc& pc) {
    Headless& h = *static_cast<Headless*>(context);
    ++h.waits;
    advanceKeys(h.keys, pc, h.history, Trigger::waiting);
    for (FrameRequest& r : h.frames) {
        if (!r.done && r.moment.kind == MomentKind::wait && r.target.kind == Target::Kind::unknown) {
            r.target = resolve(r.moment, pc, h.history, Trigger::waiting);
            break;  // the n-th "wait" of the list is the n-th wait of the run
        }
    }
    resolveUntil(h, Trigger::waiting);
    if (h.keys.next == h.keys.keys.size() && !keyPending(pc)) {
        throw pc::RunError(3, "the program waits for a key (its wait number " + std::to_string(h.waits) +
                                  (screenLine(pc).empty() ? std::string() : ", the screen showing \"" + screenLine(pc) + "\"") +
                                  ") and the keys script has " +
                                  (h.keys.keys.empty() ? std::string("no keys")
                                                       : "no key left (all " + std::to_string(h.keys.keys.size()) +
                                                             " pressed)"));
    }
}

void audioHook(void* context, const pc::AudioEvent& event) {
    Headless& h = *static_cast<Headless*>(context);
    if (h.wav) h.wav->push(event);
    if (h.videoSound) h.videoSound->push(event);
}

bool tracingNeeded(const HeadlessOptions& o) {
    if (!o.traceFile.empty() || o.collectTrace || needsTrace(o.until) || o.skipTo >= 0 || o.progress) return true;
    for (const KeyPress& k : o.keys)
        if (needsTrace(k.when)) return true;
    for (const Moment& m : o.frameList)
        if (needsTrace(m)) return true;
    return false;
}

// A run asked to stop at a moment that ended first: the program's end is not the moment asked
// for, so the run says so and fails rather than passing for one that reached it.
void checkUntilReached(const Headless& h, const HeadlessOptions& o, HeadlessResult& result) {
    if (o.until.kind == MomentKind::exit || h.stopped || !result.error.empty()) return;
    result.error = "the program ended (status " + std::to_string(result.exitCode) + ", at " + when(h.pc) +
                   ") before --until " + describe(o.until) + " came";
    result.exitCode = untilNotReachedStatus;
}

HeadlessResult failed(int code, std::string message) {
    HeadlessResult r;
    r.exitCode = code;
    r.error = std::move(message);
    return r;
}

}  // namespace

HeadlessResult runProgramHeadless(const HeadlessOptions& options, Program program) {
    if (!program.entry) return failed(1, "no program to run");
    auto pcOwner = std::make_unique<pc::Pc>();  // the PC holds 300 KB of memories: not on the stack
    pc::Pc& pc = *pcOwner;
    Headless h(options, pc);
    HeadlessResult result;
    if (!options.traceFile.empty()) {
        h.traceFile.reset(std::fopen(options.traceFile.c_str(), "w"));
        if (!h.traceFile) return failed(1, options.traceFile + ": cannot write the trace (" + std::strerror(errno) + ")");
        h.trace.file = h.traceFile.get();
    }
    if (options.collectTrace) h.trace.lines = &result.trace;
    h.trace.rows = options.traceRows;
    if (!options.framesDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.framesDir, ec);
        if (ec) return failed(1, options.framesDir + ": cannot create the frames directory (" + ec.message() + ")");
    }
    if (!options.wavFile.empty()) {
        std::string error;
        h.wav = WavRecorder::open(options.wavFile, options.authenticFilter, error);
        if (!h.wav) return failed(1, error);
    }
    const pc::AdapterProfile& adapter = options.machine.adapter ? *options.machine.adapter : pc::defaultAdapterProfile();
    if (!options.videoFile.empty()) {
        std::string error;
        if (!checkEncoder(options.encoder, error)) return failed(1, error);
        VideoSettings settings;
        settings.path = options.videoFile;
        settings.encoder = options.encoder;
        videoSize(adapter.vga, settings.width, settings.height);
        settings.framesPerSecond = adapter.refreshHz;
        settings.withSound = haveAudioRenderer();
        settings.soundRate = outputRate;
        h.video = VideoRecorder::open(settings, error);
        if (!h.video) return failed(1, error);
        if (settings.withSound) {
            VideoRecorder* video = h.video.get();
            h.videoSound = WavRecorder::open(
                [video](const std::int16_t* samples, std::size_t count) { return video->sound(samples, count); },
                options.authenticFilter, error);
            if (!h.videoSound) return failed(1, error);
        }
    }
    for (const Moment& m : options.frameList) h.frames.push_back({m, {}, false});
    h.keys.keys = options.keys;
    h.skip.target = options.skipTo;
    h.progress.out = options.progress;
    h.progress.label = options.progressLabel;
    if (options.until.kind == MomentKind::time) h.progress.expectedEnd = pc::unitsFromMilliseconds(options.until.count);
    else if (options.until.kind == MomentKind::exit) h.progress.expectedEnd = expectedRunLength(adapter.refreshHz);

    const auto wallStart = std::chrono::steady_clock::now();
    pc::powerOn(pc, options.machine);
    pc.tracing = tracingNeeded(options);
    pc.host.context = &h;
    const bool frames = !options.frameList.empty() || options.framesEvery || h.video ||
                        options.until.kind == MomentKind::retrace || options.until.kind == MomentKind::section;
    if (frames) {
        pc.host.wantFrame = &wantFrame;
        pc.host.frame = &frameHook;
    }
    pc.host.sync = &syncHook;
    pc.host.event = &eventHook;
    pc.host.waitingForKey = &waitingHook;
    if (h.wav || h.videoSound) pc.host.audio = &audioHook;

    try {
        advanceKeys(h.keys, pc, h.history, Trigger::none);
        result.exitCode = pc::runProgram(pc, program.entry, program.context);
    } catch (const pc::RunError& e) {
        result.exitCode = e.code;
        result.error = std::string(e.what()) + " (at " + when(pc) + ")";
    }
    checkUntilReached(h, options, result);
    drawProgress(h.progress, pc, pc.retraces, true);
    endProgress(h.progress);
    const auto finishFailed = [&](const std::string& error) {
        if (!result.error.empty()) return;
        result.exitCode = 1;
        result.error = error;
    };
    for (WavRecorder* wav : {h.wav.get(), h.videoSound.get()}) {
        if (!wav) continue;
        std::string error;
        wav->renderTo(pc.now);
        // The video's own sound: a failure there is the video's, which says so below.
        if (!wav->finish(error) && wav != h.videoSound.get()) finishFailed(error);
    }
    if (h.video) {
        std::string error;
        if (!h.video->finish(error)) finishFailed(error);
        result.encoderSeconds = h.video->encoderSeconds();
    }
    if (h.traceFile && (std::fflush(h.traceFile.get()) != 0 || h.trace.failed) && result.error.empty()) {
        result.exitCode = 1;
        result.error = options.traceFile + ": writing the trace failed";
    }
    result.stopped = h.stopped;
    result.retraces = pc.retraces;
    result.end = pc.now;
    result.framesWritten = h.framesWritten;
    result.videoFrames = h.video ? h.video->frames() : 0;
    result.screen = captureEndScreen(pc);
    result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    return result;
}

}  // namespace vd::host
