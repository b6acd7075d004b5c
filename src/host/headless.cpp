#include "host/headless.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "host/director.h"
#include "host/frame_image.h"
#include "host/sound_output.h"
#include "host/trace_lines.h"
#include "host/video.h"

namespace vd::host {
namespace {

struct FrameRequest {
    Moment moment;
    Target target;
    bool done = false;
};

struct Headless {
    const HeadlessOptions& options;
    pc::Pc& pc;
    Director director;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> traceFile{nullptr, &std::fclose};
    std::vector<FrameRequest> frames;
    std::unique_ptr<WavRecorder> wav;
    std::unique_ptr<WavRecorder> videoSound;
    std::unique_ptr<VideoRecorder> video;
    Progress progress;
    bool pendingListed = false;  // the frame being scanned is one of the listed ones
    std::uint64_t framesWritten = 0;

    Headless(const HeadlessOptions& o, pc::Pc& p)
        : options(o), pc(p), director({o.keys, o.sections, o.skipTo, o.until, /*scriptedKeysOnly=*/true}) {}
};

bool wantFrame(void* context, std::uint64_t number) {
    Headless& h = *static_cast<Headless*>(context);
    bool want = h.options.framesEvery && number % h.options.framesEvery == 0;
    for (FrameRequest& r : h.frames) {
        if (r.done) continue;
        if (r.target.kind == Target::Kind::unknown && r.moment.kind != MomentKind::wait)
            r.target = resolve(r.moment, h.pc, h.director.history, Trigger::none);
        const bool due = (r.target.kind == Target::Kind::frame && number >= r.target.frame) ||
                         (r.target.kind == Target::Kind::time && h.pc.now >= r.target.time);
        if (due) {
            r.done = true;
            want = true;
        }
    }
    h.pendingListed = want;
    if (!want && !h.video) atFrame(h.director, h.pc, number);
    return want || h.video;
}

void frameHook(void* context, const pc::Frame& frame) {
    Headless& h = *static_cast<Headless*>(context);
    if (h.video && !h.video->frame(frame))
        throw pc::RunError(1, h.options.videoFile + ": the encoder stopped taking frames");
    if (!h.pendingListed) {
        atFrame(h.director, h.pc, frame.number);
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
    atFrame(h.director, h.pc, frame.number);
}

void syncHook(void* context, pc::Pc& pc) {
    Headless& h = *static_cast<Headless*>(context);
    if (h.options.interrupt) {
        if (const int signal = h.options.interrupt->load(std::memory_order_relaxed))
            stop(h.director, 128 + signal, "interrupted");
    }
    if (h.wav) h.wav->renderTo(pc.now);
    if (h.videoSound) h.videoSound->renderTo(pc.now);
    drawProgress(h.progress, pc, pc.retraces);
    atSync(h.director, pc);
}

void eventHook(void* context, const pc::Pc&, const pc::Event& event) {
    Headless& h = *static_cast<Headless*>(context);
    if (h.progress.out) observeProgress(h.progress, event);
    atEvent(h.director, h.pc, event);
}

void waitingHook(void* context, pc::Pc& pc) {
    Headless& h = *static_cast<Headless*>(context);
    for (FrameRequest& r : h.frames) {
        if (!r.done && r.moment.kind == MomentKind::wait && r.target.kind == Target::Kind::unknown) {
            r.target = resolve(r.moment, pc, h.director.history, Trigger::waiting);
            break;  // the n-th "wait" of the list is the n-th wait of the run
        }
    }
    atWaiting(h.director, pc);
}

void audioHook(void* context, const pc::AudioEvent& event) {
    Headless& h = *static_cast<Headless*>(context);
    if (h.wav) h.wav->push(event);
    if (h.videoSound) h.videoSound->push(event);
}

bool tracingNeeded(const Headless& h) {
    if (needsEvents(h.director) || h.options.progress) return true;
    return std::any_of(h.options.frameList.begin(), h.options.frameList.end(), [](const Moment& m) { return needsTrace(m); });
}

// A run asked to stop at a moment that ended first: the program's end is not the moment asked
// for, so the run says so and fails rather than passing for one that reached it.
void checkUntilReached(const Headless& h, const HeadlessOptions& o, HeadlessResult& result) {
    if (o.until.kind == MomentKind::exit || h.director.stopped || !result.error.empty()) return;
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
        h.director.trace.file = h.traceFile.get();
    }
    if (options.collectTrace) h.director.trace.lines = &result.trace;
    h.director.trace.rows = options.traceRows;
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
    h.progress.out = options.progress;
    h.progress.label = options.progressLabel;
    if (options.until.kind == MomentKind::time) h.progress.expectedEnd = pc::unitsFromMilliseconds(options.until.count);
    else if (options.until.kind == MomentKind::exit) h.progress.expectedEnd = expectedRunLength(adapter.refreshHz);

    const auto wallStart = std::chrono::steady_clock::now();
    pc::powerOn(pc, options.machine);
    pc.tracing = tracingNeeded(h);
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
        powerOn(h.director, pc);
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
    if (h.traceFile && (std::fflush(h.traceFile.get()) != 0 || h.director.trace.failed) && result.error.empty()) {
        result.exitCode = 1;
        result.error = options.traceFile + ": writing the trace failed";
    }
    result.stopped = h.director.stopped;
    result.retraces = pc.retraces;
    result.end = pc.now;
    result.framesWritten = h.framesWritten;
    result.videoFrames = h.video ? h.video->frames() : 0;
    result.screen = captureEndScreen(pc);
    result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    return result;
}

}  // namespace vd::host
