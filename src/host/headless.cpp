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
#include "host/output_file.h"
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
    OutputFile traceFile;
    std::vector<FrameRequest> frames;
    std::unique_ptr<WavRecorder> wav;
    std::unique_ptr<WavRecorder> videoSound;
    std::unique_ptr<VideoRecorder> video;
    Progress progress;
    bool pendingListed = false;  // the frame being scanned is one of the listed ones
    std::uint64_t framesWritten = 0;
    pc::LoadMeter load;
    std::string saturation;  // the first saturated stretch's message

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

// A signal that came while the encoder held the run up ends it as the signal, not as an error.
void checkInterrupt(Headless& h) {
    if (!h.options.interrupt) return;
    if (const int signal = h.options.interrupt->load(std::memory_order_relaxed)) stop(h.director, 128 + signal, "interrupted");
}

// The first write that fails (a full disk) ends the run: it names the file and why.
void checkOutputs(Headless& h) {
    if (h.director.trace.failed)
        throw pc::RunError(1, h.options.traceFile + ": cannot write the trace (" + std::strerror(h.director.trace.error) + ")");
    if (h.wav) {
        const std::string failure = h.wav->failure();
        if (!failure.empty()) throw pc::RunError(1, failure);
    }
}

void frameHook(void* context, const pc::Frame& frame) {
    Headless& h = *static_cast<Headless*>(context);
    if (h.video && !h.video->frame(frame)) {
        checkInterrupt(h);
        throw pc::RunError(1, h.options.videoFile + ": " + h.video->failure() + "; no video was made");
    }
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

// The syncs a headless run needs: one before each moment its checks look for by the clock (a
// stop at a time, the end of the load's stretch, the end of a minute saturated) and at least
// every syncStride for the signal, the sound files and the progress line; every one while a
// skip to a section may still press SPACE or the program waits for a key, whose checks look at
// the clock in ways known only as they come.
constexpr pc::Time syncStride = pc::unitsFromMilliseconds(20);
pc::Time nextSyncWanted(const Headless& h, const pc::Pc& pc) {
    if (skipPressing(h.director.skip) || pc.waitingForKey) return 0;
    pc::Time wanted = std::min(pc.now + syncStride, h.load.started + h.load.stretch);
    if (h.director.until.kind == Target::Kind::time) wanted = std::min(wanted, h.director.until.time);
    if (h.options.saturationEnds && h.load.saturated) wanted = std::min(wanted, h.load.saturatedSince + stallLimit);
    return wanted;
}

void syncHook(void* context, pc::Pc& pc) {
    Headless& h = *static_cast<Headless*>(context);
    checkInterrupt(h);
    if (h.wav) h.wav->renderTo(pc.now);
    if (h.videoSound) h.videoSound->renderTo(pc.now);
    checkOutputs(h);
    drawProgress(h.progress, pc, pc.retraces);
    atSync(h.director, pc);
    if (pc::measureLoad(h.load, pc) && h.load.saturated) {
        // The machine as the user chose it: it runs on as it can, but a run that the timer
        // interrupt has all but stopped for a minute ends, and says why.
        if (h.saturation.empty()) h.saturation = pc::saturationMessage(pc, h.load.share);
        if (h.options.saturationEnds && pc.now - h.load.saturatedSince >= stallLimit) {
            throw pc::RunError(saturatedExitStatus, pc::saturationMessage(pc, h.load.share) + " (no progress since " +
                                                        seconds(h.load.saturatedSince) + ")");
        }
    }
    checkStalledKeys(h.director, pc);
    if (h.options.shortcuts) pc::deferSync(pc, nextSyncWanted(h, pc));
}

void eventHook(void* context, const pc::Pc&, const pc::Event& event) {
    Headless& h = *static_cast<Headless*>(context);
    record(h.director, h.pc, event);
    if (h.director.trace.failed) checkOutputs(h);
    if (h.progress.out) observeProgress(h.progress, event);
    follow(h.director, h.pc, event);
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
        std::string error;
        if (!h.traceFile.open(options.traceFile, error))
            return failed(1, options.traceFile + ": cannot write the trace (" + std::strerror(h.traceFile.lastError()) + ")");
        h.director.trace.file = h.traceFile.stream();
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
    pc.fastForward = options.shortcuts;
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
        // A signal (one that stopped the run, or cut the finishing short) is the status.
        const int signal = options.interrupt ? options.interrupt->load() : 0;
        result.exitCode = signal ? 128 + signal : 1;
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
    if (!options.traceFile.empty()) {
        // A trace whose writes failed never takes the file's name; a whole one does.
        std::string error;
        h.director.trace.file = nullptr;
        if (h.director.trace.failed) {
            h.traceFile.discard();
            finishFailed(options.traceFile + ": cannot write the trace (" + std::strerror(h.director.trace.error) + ")");
        } else if (!h.traceFile.commit(error)) {
            finishFailed(error);
        }
    }
    if (result.error.empty()) result.warning = h.saturation;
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
