#include "host/live.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "host/sound_output.h"
#include "host/trace_lines.h"
#include "pc/bios.h"

namespace vd::host {
namespace {

using Clock = std::chrono::steady_clock;

// How far the PC may run ahead of what is being heard: enough to ride out a late wake-up of its
// thread, little enough that a key press is answered without a felt delay.
constexpr pc::Time audioLead = pc::unitsFromMilliseconds(40);
constexpr int audioBufferSamples = 1024;  // about 21 ms at 48 kHz
constexpr std::size_t frameSlots = 8;     // more than the frames that fit in audioLead

struct FrameSlot {
    std::vector<std::uint32_t> argb;
    int width = 0;
    int height = 0;
    pc::Time time = 0;
    std::uint64_t number = 0;
    bool valid = false;
};

struct Live {
    const LiveOptions& options;
    pc::Pc& pc;

    // Frames, newest in the slot before nextSlot.
    std::mutex frameMutex;
    std::array<FrameSlot, frameSlots> slots;
    std::size_t nextSlot = 0;
    std::vector<std::uint32_t> converting;  // PC thread only

    // Keys from the window, drained by the PC thread.
    std::mutex keyMutex;
    std::vector<std::uint8_t> keyQueue;

    // Sound. Events are gathered on the PC thread and handed over at each sync.
    bool audio = false;
    pc::Time deviceLatency = 0;
    std::mutex soundMutex;
    std::condition_variable soundMoved;
    SampleStream stream;
    std::vector<pc::AudioEvent> gathered;  // PC thread only
    std::atomic<pc::Time> pcTime{0};       // the PC has handed over every event before this
    std::atomic<pc::Time> heardTime{0};    // the next sample the device will get
    std::int16_t lastSample = 0;           // audio thread only

    Clock::time_point wallStart;

    std::atomic<bool> quit{false};
    std::atomic<bool> finished{false};
    bool stoppedByHost = false;  // PC thread
    int exitCode = 0;
    std::string error;

    KeyScript keys;
    RunHistory history;
    TraceOutput trace;

    Live(const LiveOptions& o, pc::Pc& p) : options(o), pc(p) {}
};

pc::Time unitsFromDuration(Clock::duration d) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    return us <= 0 ? 0 : pc::unitsFromMicroseconds(static_cast<std::uint64_t>(us));
}

Clock::duration durationFromUnits(pc::Time t) {
    return std::chrono::microseconds(static_cast<std::int64_t>(pc::microsecondsFromUnits(t)));
}

// The virtual time now being seen and heard.
pc::Time presentTime(const Live& live) {
    if (live.audio) {
        const pc::Time heard = live.heardTime.load();
        return heard > live.deviceLatency ? heard - live.deviceLatency : 0;
    }
    return unitsFromDuration(Clock::now() - live.wallStart);
}

// ----- PC thread -----------------------------------------------------------------------------

bool wantFrame(void*, std::uint64_t) { return true; }

void frameHook(void* context, const pc::Frame& frame) {
    Live& live = *static_cast<Live*>(context);
    live.converting.resize(frame.pixels.size());
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) live.converting[i] = 0xFF000000u | frame.rgb[frame.pixels[i] & 15];
    std::lock_guard lock(live.frameMutex);
    FrameSlot& slot = live.slots[live.nextSlot];
    slot.argb.swap(live.converting);
    slot.width = frame.width;
    slot.height = frame.height;
    slot.time = frame.time;
    slot.number = frame.number;
    slot.valid = true;
    live.nextSlot = (live.nextSlot + 1) % frameSlots;
}

void handOverSound(Live& live, pc::Time now) {
    {
        std::lock_guard lock(live.soundMutex);
        for (const pc::AudioEvent& e : live.gathered) live.stream.push(e);
    }
    live.gathered.clear();
    live.pcTime.store(now);
}

[[noreturn]] void stopRun(Live& live) {
    live.stoppedByHost = true;
    throw pc::RunStopped{0, "window closed"};
}

void syncHook(void* context, pc::Pc& pc) {
    Live& live = *static_cast<Live*>(context);
    if (live.quit.load()) stopRun(live);
    {
        std::lock_guard lock(live.keyMutex);
        for (const std::uint8_t code : live.keyQueue) pc::queueKey(pc, pc.now, code);
        live.keyQueue.clear();
    }
    if (live.audio) {
        handOverSound(live, pc.now);
        std::unique_lock lock(live.soundMutex);
        while (!live.quit.load() && pc.now > live.heardTime.load() + audioLead)
            live.soundMoved.wait_for(lock, std::chrono::milliseconds(20));
    } else {
        const Clock::time_point due = live.wallStart + durationFromUnits(pc.now);
        if (due > Clock::now()) std::this_thread::sleep_until(due);
    }
    if (live.quit.load()) stopRun(live);
}

void traceHook(void* context, const pc::Pc&, const pc::TraceEvent& event) {
    Live& live = *static_cast<Live*>(context);
    write(live.trace, live.pc, event);
    if (observe(live.history, live.pc, event)) advanceKeys(live.keys, live.pc, live.history, Trigger::traceEvent);
}

void waitingHook(void* context, pc::Pc& pc) {
    Live& live = *static_cast<Live*>(context);
    advanceKeys(live.keys, pc, live.history, Trigger::waiting);  // and then the keyboard's keys
}

void audioHook(void* context, const pc::AudioEvent& event) { static_cast<Live*>(context)->gathered.push_back(event); }

// What DOS does when the program has returned: the prompt at the cursor, then it waits for the
// next command. A key (or the window closing) ends the session.
void dosPrompt(pc::Pc& pc, void*) {
    pc::biosDataWrite16(pc, pc::bda::keyboardHead, pc::biosDataRead16(pc, pc::bda::keyboardTail));
    if (pc::biosDataRead8(pc, pc::bda::cursorPosition) != 0) {
        pc::bios::teletype(pc, '\r');
        pc::bios::teletype(pc, '\n');
    }
    for (const char c : std::string_view("C:\\>")) pc::bios::teletype(pc, static_cast<std::uint8_t>(c));
    pc::bios::readKey(pc);
}

void runPc(Live& live, Program program) {
    try {
        advanceKeys(live.keys, live.pc, live.history, Trigger::none);
        live.exitCode = pc::runProgram(live.pc, program.entry, program.context);
        if (!live.stoppedByHost && live.options.promptAtEnd) pc::runProgram(live.pc, &dosPrompt, nullptr);
    } catch (const pc::RunError& e) {
        live.exitCode = e.code;
        live.error = e.what();
    } catch (const std::exception& e) {
        live.exitCode = 1;
        live.error = e.what();
    }
    live.finished.store(true);
    SDL_Event wake{};
    wake.type = SDL_USEREVENT;
    SDL_PushEvent(&wake);
}

// ----- audio thread --------------------------------------------------------------------------

void audioCallback(void* userdata, Uint8* bytes, int length) {
    Live& live = *static_cast<Live*>(userdata);
    auto* out = reinterpret_cast<std::int16_t*>(bytes);
    const std::size_t count = static_cast<std::size_t>(length) / sizeof(std::int16_t);
    std::size_t got = 0;
    {
        std::lock_guard lock(live.soundMutex);
        got = live.stream.take(live.pcTime.load(), out, count);
        live.heardTime.store(live.stream.position());
    }
    live.soundMoved.notify_all();
    if (got > 0) live.lastSample = out[got - 1];
    // The PC is late (a slow host): hold the level rather than click, and let the clock wait.
    std::fill(out + got, out + count, live.lastSample);
}

// ----- main thread ---------------------------------------------------------------------------

// The largest 4:3 rectangle centred in the output.
SDL_Rect pictureRect(int outputWidth, int outputHeight) {
    SDL_Rect r{0, 0, outputWidth, outputHeight};
    if (outputWidth * 3 > outputHeight * 4) {
        r.w = outputHeight * 4 / 3;
        r.x = (outputWidth - r.w) / 2;
    } else {
        r.h = outputWidth * 3 / 4;
        r.y = (outputHeight - r.h) / 2;
    }
    return r;
}

struct Screen {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* picture = nullptr;  // the frame at its own size, scaled by whole pixels...
    SDL_Texture* sharp = nullptr;    // ...into this, which is smoothed to the window's size
    int width = 0, height = 0, sharpWidth = 0, sharpHeight = 0;
    std::uint64_t shown = ~0ull;
    bool haveFrame = false;

    ~Screen() {
        if (sharp) SDL_DestroyTexture(sharp);
        if (picture) SDL_DestroyTexture(picture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
    }
};

// Takes the newest frame whose time has come. Returns true when it is new.
bool takeFrame(Live& live, Screen& screen) {
    const pc::Time now = presentTime(live);
    std::lock_guard lock(live.frameMutex);
    const FrameSlot* best = nullptr;
    for (const FrameSlot& s : live.slots)
        if (s.valid && s.time <= now && (!best || s.number > best->number)) best = &s;
    // A finished run shows its last picture however the clocks stand.
    if (live.finished.load())
        for (const FrameSlot& s : live.slots)
            if (s.valid && (!best || s.number > best->number)) best = &s;
    if (!best || best->number == screen.shown) return false;
    if (!screen.picture || best->width != screen.width || best->height != screen.height) {
        if (screen.picture) SDL_DestroyTexture(screen.picture);
        screen.picture = SDL_CreateTexture(screen.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           best->width, best->height);
        if (!screen.picture) return false;
        SDL_SetTextureScaleMode(screen.picture, SDL_ScaleModeNearest);
        screen.width = best->width;
        screen.height = best->height;
    }
    SDL_UpdateTexture(screen.picture, nullptr, best->argb.data(), best->width * 4);
    screen.shown = best->number;
    screen.haveFrame = true;
    return true;
}

void present(Screen& screen) {
    SDL_SetRenderTarget(screen.renderer, nullptr);
    SDL_SetRenderDrawColor(screen.renderer, 0, 0, 0, 255);
    SDL_RenderClear(screen.renderer);
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(screen.renderer, &ow, &oh);
    if (screen.haveFrame && ow > 0 && oh > 0) {
        const SDL_Rect dest = pictureRect(ow, oh);
        // Sharp scaling: whole-pixel enlargement to at least the picture's size, then a smooth
        // reduction, so that 350 lines on a 480-line picture keep even line widths.
        const int kx = std::clamp((dest.w + screen.width - 1) / screen.width, 1, 8);
        const int ky = std::clamp((dest.h + screen.height - 1) / screen.height, 1, 8);
        const int sw = screen.width * kx, sh = screen.height * ky;
        if (SDL_RenderTargetSupported(screen.renderer) && (!screen.sharp || sw != screen.sharpWidth || sh != screen.sharpHeight)) {
            if (screen.sharp) SDL_DestroyTexture(screen.sharp);
            screen.sharp = SDL_CreateTexture(screen.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, sw, sh);
            if (screen.sharp) SDL_SetTextureScaleMode(screen.sharp, SDL_ScaleModeLinear);
            screen.sharpWidth = sw;
            screen.sharpHeight = sh;
        }
        if (screen.sharp && SDL_SetRenderTarget(screen.renderer, screen.sharp) == 0) {
            SDL_RenderCopy(screen.renderer, screen.picture, nullptr, nullptr);
            SDL_SetRenderTarget(screen.renderer, nullptr);
            SDL_RenderCopy(screen.renderer, screen.sharp, nullptr, &dest);
        } else {
            SDL_RenderCopy(screen.renderer, screen.picture, nullptr, &dest);
        }
    }
    SDL_RenderPresent(screen.renderer);
}

void queueFromWindow(Live& live, std::uint8_t code) {
    std::lock_guard lock(live.keyMutex);
    live.keyQueue.push_back(code);
}

int noDisplay(const char* what) {
    std::fprintf(stderr,
                 "veldrime: no display available (%s: %s); run with --headless and write the run with "
                 "--frames DIR --frame-list LIST, --wav FILE or --trace FILE\n",
                 what, SDL_GetError());
    return 2;
}

}  // namespace

int pcScanCode(int sdl) {
    // Set 1 make codes of the AT keyboard; the cursor keys send the numeric keypad's codes, as
    // the BIOS reports them.
    if (sdl >= SDL_SCANCODE_A && sdl <= SDL_SCANCODE_Z) {
        static constexpr std::uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        return letters[sdl - SDL_SCANCODE_A];
    }
    if (sdl >= SDL_SCANCODE_1 && sdl <= SDL_SCANCODE_0) return 0x02 + (sdl - SDL_SCANCODE_1);
    if (sdl >= SDL_SCANCODE_F1 && sdl <= SDL_SCANCODE_F10) return 0x3B + (sdl - SDL_SCANCODE_F1);
    switch (sdl) {
        case SDL_SCANCODE_ESCAPE: return 0x01;
        case SDL_SCANCODE_MINUS: return 0x0C;
        case SDL_SCANCODE_EQUALS: return 0x0D;
        case SDL_SCANCODE_BACKSPACE: return 0x0E;
        case SDL_SCANCODE_TAB: return 0x0F;
        case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
        case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: return 0x1C;
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL: return 0x1D;
        case SDL_SCANCODE_SEMICOLON: return 0x27;
        case SDL_SCANCODE_APOSTROPHE: return 0x28;
        case SDL_SCANCODE_GRAVE: return 0x29;
        case SDL_SCANCODE_LSHIFT: return 0x2A;
        case SDL_SCANCODE_BACKSLASH: return 0x2B;
        case SDL_SCANCODE_COMMA: return 0x33;
        case SDL_SCANCODE_PERIOD: return 0x34;
        case SDL_SCANCODE_SLASH:
        case SDL_SCANCODE_KP_DIVIDE: return 0x35;
        case SDL_SCANCODE_RSHIFT: return 0x36;
        case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT: return 0x38;
        case SDL_SCANCODE_SPACE: return 0x39;
        case SDL_SCANCODE_CAPSLOCK: return 0x3A;
        case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
        case SDL_SCANCODE_SCROLLLOCK: return 0x46;
        case SDL_SCANCODE_HOME:
        case SDL_SCANCODE_KP_7: return 0x47;
        case SDL_SCANCODE_UP:
        case SDL_SCANCODE_KP_8: return 0x48;
        case SDL_SCANCODE_PAGEUP:
        case SDL_SCANCODE_KP_9: return 0x49;
        case SDL_SCANCODE_KP_MINUS: return 0x4A;
        case SDL_SCANCODE_LEFT:
        case SDL_SCANCODE_KP_4: return 0x4B;
        case SDL_SCANCODE_KP_5: return 0x4C;
        case SDL_SCANCODE_RIGHT:
        case SDL_SCANCODE_KP_6: return 0x4D;
        case SDL_SCANCODE_KP_PLUS: return 0x4E;
        case SDL_SCANCODE_END:
        case SDL_SCANCODE_KP_1: return 0x4F;
        case SDL_SCANCODE_DOWN:
        case SDL_SCANCODE_KP_2: return 0x50;
        case SDL_SCANCODE_PAGEDOWN:
        case SDL_SCANCODE_KP_3: return 0x51;
        case SDL_SCANCODE_INSERT:
        case SDL_SCANCODE_KP_0: return 0x52;
        case SDL_SCANCODE_DELETE:
        case SDL_SCANCODE_KP_PERIOD: return 0x53;
        case SDL_SCANCODE_F11: return 0x57;
        case SDL_SCANCODE_F12: return 0x58;
        default: return 0;
    }
}

int runLive(const LiveOptions& options, Program program) {
    if (!program.entry) {
        std::fprintf(stderr, "veldrime: no program to run\n");
        return 1;
    }
    // The window first: without a display nothing else is started.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return noDisplay("video");
    struct SdlSession {
        ~SdlSession() { SDL_Quit(); }
    } sdlSession;
    Screen screen;
    screen.window = SDL_CreateWindow("VELDRIME", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                                     SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!screen.window) return noDisplay("window");
    screen.renderer = SDL_CreateRenderer(screen.window, -1, 0);
    if (!screen.renderer) screen.renderer = SDL_CreateRenderer(screen.window, -1, SDL_RENDERER_SOFTWARE);
    if (!screen.renderer) return noDisplay("renderer");

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> traceFile(nullptr, &std::fclose);
    if (!options.traceFile.empty()) {
        traceFile.reset(std::fopen(options.traceFile.c_str(), "w"));
        if (!traceFile) {
            std::fprintf(stderr, "veldrime: %s: cannot write the trace\n", options.traceFile.c_str());
            return 1;
        }
    }

    auto pcOwner = std::make_unique<pc::Pc>();
    auto liveOwner = std::make_unique<Live>(options, *pcOwner);
    Live& live = *liveOwner;
    live.trace.file = traceFile.get();
    live.trace.rows = options.traceRows;
    live.keys.keys = options.keys;

    pc::Pc& pc = *pcOwner;
    pc::powerOn(pc, options.machine);
    bool eventMoments = false;
    for (const KeyPress& k : options.keys) eventMoments = eventMoments || needsTrace(k.when);
    pc.tracing = traceFile || eventMoments;
    pc.host.context = &live;
    pc.host.wantFrame = &wantFrame;
    pc.host.frame = &frameHook;
    pc.host.sync = &syncHook;
    pc.host.trace = &traceHook;
    pc.host.waitingForKey = &waitingHook;
    pc.host.audio = &audioHook;

    SDL_AudioDeviceID device = 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{}, have{};
        want.freq = outputRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = audioBufferSamples;
        want.callback = &audioCallback;
        want.userdata = &live;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device) live.deviceLatency = pc::unitsPerSecond * have.samples / outputRate;
    }
    if (!device) std::fprintf(stderr, "veldrime: no audio device (%s); running silent\n", SDL_GetError());
    live.audio = device != 0;
    if (!live.audio) pc.host.audio = nullptr;

    live.wallStart = Clock::now();
    std::thread pcThread(&runPc, std::ref(live), program);
    if (device) SDL_PauseAudioDevice(device, 0);

    bool redraw = true;
    while (!live.finished.load()) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 4)) {
            do {
                switch (e.type) {
                    case SDL_QUIT:
                        live.quit.store(true);
                        live.soundMoved.notify_all();
                        break;
                    case SDL_KEYDOWN:
                    case SDL_KEYUP:
                        if (const int code = pcScanCode(e.key.keysym.scancode)) {
                            // Key repeat arrives as further key-downs: further make codes, as the
                            // keyboard's typematic repeat sends them.
                            queueFromWindow(live, static_cast<std::uint8_t>(e.type == SDL_KEYDOWN ? code : code | 0x80));
                        }
                        break;
                    case SDL_WINDOWEVENT:
                        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED)
                            redraw = true;
                        break;
                    default: break;
                }
            } while (SDL_PollEvent(&e));
        }
        if (takeFrame(live, screen) || redraw) {
            present(screen);
            redraw = false;
        }
    }
    pcThread.join();
    if (device) SDL_CloseAudioDevice(device);
    if (!live.error.empty()) std::fprintf(stderr, "veldrime: %s\n", live.error.c_str());
    return live.exitCode;
}

}  // namespace vd::host
