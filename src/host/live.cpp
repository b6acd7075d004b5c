#include "host/live.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include "host/live_input.h"
#include "host/live_screen.h"
#include "host/live_sdl.h"
#include "host/live_state.h"
#include "host/output_file.h"
#include "host/stop_signals.h"
#include "pc/bios.h"

namespace vd::host {
namespace {

using namespace window;

// ----- the PC's run ---------------------------------------------------------------------------

bool wantFrame(void*, std::uint64_t) { return true; }

void wakeWindow(Live& live) {
    if (live.wakeFd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(live.wakeFd, &one, sizeof one);
}

void frameHook(void* context, const pc::Frame& frame) {
    Live& live = *static_cast<Live*>(context);
    if (handOverFrame(live, frame)) wakeWindow(live);
}

[[noreturn]] void stopRun(Live& live) {
    live.stoppedByHost = true;
    throw pc::RunStopped{0, "window closed"};
}

void updateOverlay(Live& live, pc::Pc& pc) {
    if (pc::measureLoad(live.saturationMeter, pc)) {
        // The run goes on as the machine can; the user is told why it cannot keep up.
        std::string message;
        if (live.saturationMeter.saturated) {
            message = pc::saturationMessage(pc, live.saturationMeter.share);
            if (!live.saidSaturated) {
                live.saidSaturated = true;
                std::fprintf(stderr, "veldrime: %s\n", message.c_str());
                live.showSaturation.store(true);
            }
        }
        std::lock_guard lock(live.overlayMutex);
        live.overlay.saturation = std::move(message);
    }
    const pc::Time window = pc::unitsPerSecond;
    if (pc.now - live.loadSince < window) return;
    const double load = static_cast<double>(pc.handlerTime - live.loadHandlerSince) / static_cast<double>(pc.now - live.loadSince);
    live.loadSince = pc.now;
    live.loadHandlerSince = pc.handlerTime;
    std::lock_guard lock(live.overlayMutex);
    live.overlay.load = load;
    live.overlay.now = pc.now;
}

// Keys from the window to the keyboard controller, due at once.
void takeKeys(Live& live, pc::Pc& pc) {
    std::lock_guard lock(live.keyMutex);
    for (const std::uint8_t code : live.keyQueue) pc::queueKey(pc, pc.now, code);
    live.keyQueue.clear();
    live.keysWaiting.store(false);
}

// The longest the PC keeps its sound before handing it over, in time and in events.
constexpr pc::Time handOverEvery = pc::unitsFromMilliseconds(10);
constexpr std::size_t handOverEvents = 1024;
// Without a sound device: how much the PC makes between two wake-ups of its thread (about a
// device block's worth, as with sound).
constexpr std::chrono::milliseconds silentStretch{40};

void syncHook(void* context, pc::Pc& pc) {
    Live& live = *static_cast<Live*>(context);
    if (live.quit.load()) stopRun(live);
    takeKeys(live, pc);
    atSync(live.director, pc);
    updateOverlay(live, pc);
    if (live.audio) {
        // The sound goes to the device's stream in batches: once the PC has made the block the
        // device's callback asked for, and in between at least every handOverEvery (the stream
        // is then never that far behind the PC). A batch renders with the renderer's table warm,
        // where a sync's few events found it gone from the caches each time.
        const bool made = pc.now > live.runUntil;
        if (made || live.gathered.size() >= handOverEvents || pc.now - live.pcTime.load() >= handOverEvery)
            handOverSound(live, pc.now);
        // Back to the callback, which takes the block; the next one resumes the PC here. A key
        // from the window is taken at the first sync after that.
        while (!live.quit.load() && pc.now > live.runUntil) live.pcRun->yield();
    } else {
        // Silent, the PC's thread is held to the wall clock, a stretch at a time as the device's
        // callback runs it: up to silentStretch past `lead` ahead, then asleep until it is only
        // `lead` ahead. So the frame after the one on screen is made (a frame is handed over at
        // the retrace that ends it, a frame's time after it began). A wait at every sync would
        // wake the thread a thousand times a second, and the window would look for the next
        // frame every few milliseconds.
        std::unique_lock lock(live.pauseMutex);
        for (;;) {
            if (live.quit.load() || live.keysWaiting.load()) break;
            if (live.wallClock.pausedAt) {
                live.pauseChanged.wait_for(lock, std::chrono::milliseconds(50));
                continue;
            }
            live.wallClock.skipStall(pc.now, Clock::now());
            const Clock::time_point due = live.wallClock.due(pc.now);
            const auto lead = std::chrono::microseconds(pc::microsecondsFromUnits(live.lead));
            if (due <= Clock::now() + lead + silentStretch) break;
            live.pauseChanged.wait_until(lock, due - lead);
        }
    }
    if (live.quit.load()) stopRun(live);
}

void eventHook(void* context, const pc::Pc&, const pc::Event& event) {
    Live& live = *static_cast<Live*>(context);
    if (const auto* section = std::get_if<pc::SectionEvent>(&event); section && section->phase == "enter") {
        std::lock_guard lock(live.overlayMutex);
        live.overlay.section = section->name;
    } else if (const auto* row = std::get_if<pc::RowEvent>(&event)) {
        std::lock_guard lock(live.overlayMutex);
        live.overlay.order = row->at.order;
        live.overlay.pattern = row->at.pattern;
        live.overlay.row = row->at.row;
    }
    atEvent(live.director, live.pc, event);
}

void waitingHook(void* context, pc::Pc& pc) {
    Live& live = *static_cast<Live*>(context);
    atWaiting(live.director, pc);  // and then the keyboard's keys
}

void audioHook(void* context, const pc::AudioEvent& event) { static_cast<Live*>(context)->gathered.push_back(event); }

void runPc(Live& live, Program program) {
    try {
        powerOn(live.director, live.pc);
        live.exitCode = pc::runProgram(live.pc, program.entry, program.context);
        live.programEnded = !live.stoppedByHost;
        if (live.programEnded) live.screen = captureEndScreen(live.pc);
        if (live.programEnded && live.options.promptAtEnd) pc::runProgram(live.pc, &pc::dos::commandPrompt, nullptr);
    } catch (const pc::RunError& e) {
        live.exitCode = e.code;
        live.error = e.what();
    } catch (const std::exception& e) {
        live.exitCode = 1;
        live.error = e.what();
    }
    if (!live.pcRun) live.pcCpuSeconds = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    live.finished.store(true);
    SDL_Event wake{};
    wake.type = SDL_USEREVENT;
    SDL_PushEvent(&wake);
    wakeWindow(live);
}

// A whole trace takes the file's name; one whose writes failed never does, and the run says so.
void finishTrace(OutputFile& file, TraceOutput& trace, LiveResult& result) {
    if (!file.stream()) return;
    trace.file = nullptr;
    std::string error;
    if (trace.failed) {
        file.discard();
        error = file.target() + ": cannot write the trace (" + std::strerror(trace.error) + ")";
    } else if (file.commit(error)) {
        return;
    }
    std::fprintf(stderr, "veldrime: %s\n", error.c_str());
    if (result.exitCode == 0) result.exitCode = 1;
}

// --stats: what the run cost and whether it kept time.
void printStats(const LiveResult& result) {
    char fromExec[48] = "";
    if (result.firstPictureFromExecMs >= 0)
        std::snprintf(fromExec, sizeof fromExec, " (%.0f ms from exec)", result.firstPictureFromExecMs);
    // Where the CPU went: each thread's share of one core over the run.
    std::string threads;
    const auto share = [&](const char* name, double seconds) {
        if (seconds < 0 || result.wallSeconds <= 0) return;
        char part[48];
        std::snprintf(part, sizeof part, "%s%s %.1f%%", threads.empty() ? " (" : ", ", name, 100 * seconds / result.wallSeconds);
        threads += part;
    };
    share("window", result.windowCpuSeconds);
    share("PC", result.pcCpuSeconds);
    share("audio", result.audioCpuSeconds);
    if (!threads.empty()) threads += ")";
    std::fprintf(stderr,
                 "veldrime: %.1f s: %llu frames shown (%llu of them late), %llu passed over, %llu audio underruns, "
                 "first picture after %.0f ms%s, CPU %.1f%% of one core%s\n",
                 result.wallSeconds, static_cast<unsigned long long>(result.framesShown),
                 static_cast<unsigned long long>(result.framesLate), static_cast<unsigned long long>(result.framesSkipped), static_cast<unsigned long long>(result.underruns),
                 result.firstPictureMs, fromExec, result.wallSeconds > 0 ? 100 * result.cpuSeconds / result.wallSeconds : 0.0,
                 threads.c_str());
}

}  // namespace

LiveResult runLive(const LiveOptions& options, Program program) {
    const auto started = Clock::now();
    const double cpuStarted = window::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double windowCpuStarted = window::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    LiveResult result;
    if (!program.entry) {
        std::fprintf(stderr, "veldrime: no program to run\n");
        result.exitCode = 1;
        return result;
    }
    // The sound's filter tables take a while to build: that is done while the window opens.
    auto pcOwner = std::make_unique<pc::Pc>();
    std::unique_ptr<Live> liveOwner;
    std::thread building([&] { liveOwner = std::make_unique<Live>(options, *pcOwner); });
    struct Joined {
        std::thread& thread;
        ~Joined() {
            if (thread.joinable()) thread.join();
        }
    } buildingJoined{building};
    // SDL is loaded only now: a run without a window never needs it.
    if (std::string error; !loadSdl(error)) {
        std::fprintf(stderr, "veldrime: the window needs SDL 2, which did not load (%s); --headless runs without it\n",
                     error.c_str());
        result.exitCode = 2;
        return result;
    }
    // The window first: without a display nothing else is started. Signals are the caller's
    // (SDL would make them a quit event, and the status could not say which signal it was).
    if (options.interrupt) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return noDisplay("video");
    struct SdlSession {
        ~SdlSession() { SDL_Quit(); }
    } sdlSession;
    if (!windowSystem()) {
        SDL_SetError("no window system, only SDL's %s driver", SDL_GetCurrentVideoDriver());
        return noDisplay("video");
    }
    Screen screen;
    screen.window = SDL_CreateWindow("VELDRIME", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                                     SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                         (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (!screen.window) return noDisplay("window");
    SDL_SetWindowMinimumSize(screen.window, 320, 240);

    // The trace under a temporary name until the run has ended (see finishTrace).
    OutputFile traceFile;
    if (!options.traceFile.empty()) {
        std::string error;
        if (!traceFile.open(options.traceFile, error)) {
            std::fprintf(stderr, "veldrime: %s\n", error.c_str());
            result.exitCode = 1;
            return result;
        }
    }

    building.join();
    Live& live = *liveOwner;
    live.director.trace.file = traceFile.stream();
    live.director.trace.rows = options.traceRows;

    pc::Pc& pc = *pcOwner;
    pc::powerOn(pc, options.machine);
    pc.tracing = true;  // the overlay follows the sections and the music
    pc.frame.marksChanges = true;  // the window draws only what each frame changed
    pc.host.context = &live;
    pc.host.wantFrame = &wantFrame;
    pc.host.frame = &frameHook;
    pc.host.sync = &syncHook;
    pc.host.event = &eventHook;
    pc.host.waitingForKey = &waitingHook;
    pc.host.audio = &audioHook;

    const SDL_AudioDeviceID device = openAudio(live);
    if (!live.audio) pc.host.audio = nullptr;

    live.wallClock.start = Clock::now();
    live.heardWallNs.store(wallNs());
    // The PC wakes the window's own event wait through this: when it has finished, and
    // with a frame that changed the picture the window waits for.
    struct WakeFd {
        int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ~WakeFd() {
            if (fd >= 0) close(fd);
        }
    } wakeFd;
    live.wakeFd = wakeFd.fd;
    // With sound the device's callback runs the PC, a block at a time; silent, a thread of its
    // own does, held to the wall clock.
    std::optional<Fiber> pcRun;
    std::thread pcThread;
    if (device) {
        pcRun.emplace([&live, program] { runPc(live, program); });
        live.pcRun = &*pcRun;
        live.pcCpuSeconds = 0;  // the callbacks add theirs
        SDL_PauseAudioDevice(device, 0);
    } else {
        pcThread = std::thread(&runPc, std::ref(live), program);
    }
    // Once asked to quit, the PC is run to its end here rather than at the device's next block
    // (which a stalled device might never ask for): it stops at its next sync.
    auto endPcRun = [&] {
        if (!pcRun) return;
        SDL_LockAudioDevice(device);
        pcRun->resume();
        SDL_UnlockAudioDevice(device);
    };
    // A GPU's renderer takes a while to load: the PC starts meanwhile, and the pictures it makes
    // are shown as soon as there is somewhere to draw them.
    if (!chooseDrawing(screen)) {
        LiveResult failed = noDisplay("window surface");
        requestQuit(live);
        endPcRun();
        if (pcThread.joinable()) pcThread.join();
        if (device) SDL_CloseAudioDevice(device);
        return failed;
    }
    screen.showOverlay = options.overlay;

    Input input;
    input.redraw = true;  // the first picture draws everything, borders too
    int interruptedBy = 0;
    Clock::time_point pumped = Clock::now();
    while (!live.finished.load()) {
        if (options.interrupt && !interruptedBy && (interruptedBy = options.interrupt->load()) != 0) {
            // A signal: as a window close, and the status says which signal it was.
            requestQuit(live);
        }
        if (live.quit.load()) {
            endPcRun();
            if (live.finished.load()) break;
        }
        const Clock::time_point read = Clock::now();
        // A frame due within the next millisecond is taken now: the wait below wakes up to a
        // millisecond late, and the steered clock a hair early would otherwise cost a second
        // wake-up for the same frame.
        const pc::Time now = presentTime(live) + pc::unitsFromMilliseconds(1);
        const Taken taken = takeFrame(live, screen, now);
        if (live.showSaturation.exchange(false)) screen.showOverlay = true;
        // The overlay's figures change while the picture stands still.
        if (taken == Taken::changed || input.redraw || (taken == Taken::same && screen.showOverlay)) {
            if (screen.showOverlay) buildOverlay(screen, overlayLines(live, screen));
            if (screen.renderer && taken == Taken::changed) uploadFrame(screen);
            present(screen, options.scale, input.redraw);
            input.redraw = false;
        }
        // Sleep until the next frame falls due, or an event, in one wait: the event wait counts
        // in whole milliseconds, so it is rounded up (a picture up to a millisecond late is not
        // seen; waking early and sleeping again would cost a second wake-up every frame). The
        // wait counts from when the clock was read, not from now: drawing a whole picture can
        // take half a frame's time.
        // On X11 the window's own wait hears the PC's signal; so long as the overlay (whose
        // figures change) is off, a picture that stands still needs no wake-up.
        const bool untilChange = screen.x11 && !screen.showOverlay && live.wakeFd >= 0;
        const Clock::time_point due = read + untilNextFrame(live, screen, now, untilChange);
        const Clock::duration wait = due - Clock::now();
        const int ms = wait > Clock::duration::zero()
                           ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count())
                           : 0;
        SDL_Event e;
        if (screen.x11) {
            // The window's own wait: SDL's events are pumped when its connection has something,
            // and at least once a second (SDL keeps the screen saver off there).
            const bool events = x11WaitForEvents(*screen.x11, ms, live.wakeFd, interruptedBy ? -1 : stopSignalFd());
            if (events || Clock::now() - pumped >= std::chrono::seconds(1)) {
                pumped = Clock::now();
                while (SDL_PollEvent(&e)) handleEvent(live, screen, input, e);
            }
        } else if (ms > 0 ? SDL_WaitEventTimeout(&e, ms) != 0 : SDL_PollEvent(&e) != 0) {
            do handleEvent(live, screen, input, e);
            while (SDL_PollEvent(&e));
        }
    }
    if (pcThread.joinable()) pcThread.join();
    if (device) SDL_CloseAudioDevice(device);
    if (!live.error.empty()) std::fprintf(stderr, "veldrime: %s\n", live.error.c_str());
    result.exitCode = interruptedBy ? 128 + interruptedBy : live.exitCode;
    result.programEnded = live.programEnded;
    result.screen = live.screen;
    result.framesShown = screen.distinct;
    result.framesSkipped = screen.skipped;
    result.framesLate = screen.late;
    result.underruns = live.underruns.load();
    if (screen.firstPicture) {
        result.firstPictureMs = std::chrono::duration<double, std::milli>(*screen.firstPicture - started).count();
        // The steady clock is the monotonic one the benchmark read before the exec.
        if (const char* exec = std::getenv("VELDRIME_EXEC_NS"); exec && *exec) {
            char* end = nullptr;
            const long long ns = std::strtoll(exec, &end, 10);
            const long long at = std::chrono::duration_cast<std::chrono::nanoseconds>(screen.firstPicture->time_since_epoch()).count();
            if (*end == '\0' && ns > 0 && at >= ns) result.firstPictureFromExecMs = static_cast<double>(at - ns) / 1e6;
        }
    }
    result.wallSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    result.cpuSeconds = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStarted;
    result.windowCpuSeconds = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - windowCpuStarted;
    result.pcCpuSeconds = live.pcCpuSeconds;
    result.audioCpuSeconds = live.audioCpuSeconds.load();
    finishTrace(traceFile, live.director.trace, result);
    if (options.stats) printStats(result);
    return result;
}

}  // namespace vd::host
