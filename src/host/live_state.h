// What the parts of the live host share for one run in a window: the frames the PC thread hands
// to the screen, the keys the window hands to the PC thread, the sound between the PC thread and
// the audio device, pausing, the overlay's figures and the run director. Each member says
// which thread may touch it: "the PC thread" is wherever the PC runs, the sound device's
// callback when there is sound, a thread of its own when there is none. For the live host's own
// files only.
#pragma once
#include "host/live_sdl.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <time.h>

#include "host/director.h"
#include "host/fiber.h"
#include "host/live.h"
#include "host/sound_output.h"

namespace vd::host::window {

using Clock = std::chrono::steady_clock;

// The device takes the sound in blocks of about 43 ms: half the wake-ups of the audio thread,
// which runs the PC for each, that smaller blocks would take.
constexpr int audioBufferSamples = 2048;
// More than the frames between the picture and the PC: its lead and the device's block.
constexpr std::size_t frameSlots = 16;

// A frame as the adapter scanned it: indices and the palette they stand for.
struct FrameSlot {
    // The picture, where hasPixels says so. A frame handed over as unchanged brings none: its
    // picture is that of its run's first frame, held in one slot of the run (handOverFrame moves
    // it on when that slot is taken again) or on screen.
    std::vector<std::uint8_t> pixels;
    bool hasPixels = false;
    std::array<std::uint32_t, 16> rgb{};
    int width = 0;
    int height = 0;
    HeldFrame held;
    // The first frame of the run of frames the PC handed over as unchanged that this one ends.
    std::uint64_t sameAs = 0;
    // Where the picture differs from that of the frame handed over before it (`after`), row by
    // row as changedBlocks says, when rowsKnown (that picture was still held to compare with).
    std::uint64_t after = 0;
    bool rowsKnown = false;
    std::vector<std::uint64_t> rowsChanged;
};

// What the F1 overlay shows, gathered on the PC thread.
struct OverlayInfo {
    std::string section = "-";
    int order = -1, pattern = -1, row = -1;
    double load = 0;  // share of virtual time in interrupt handlers over the last second
    std::string saturation;  // while the machine is saturated: what it spends its time on
    pc::Time now = 0;
};

struct Live {
    const LiveOptions& options;
    pc::Pc& pc;

    // Frames, newest in the slot before nextSlot.
    std::mutex frameMutex;
    std::array<FrameSlot, frameSlots> slots;
    std::size_t nextSlot = 0;
    // The window waits for a frame with something new to show: the PC thread signals wakeFd as
    // it hands one over.
    bool wakeOnChange = false;
    std::vector<std::uint8_t> copying;  // PC thread only
    std::uint64_t lastSameAs = 0;       // PC thread only: sameAs of the last frame handed over
    bool handedOver = false;            // PC thread only: a frame was handed over
    std::uint64_t lastNumber = 0;       // PC thread only: the number of the last frame handed over
    int lastWidth = 0, lastHeight = 0;  // PC thread only: its size
    std::array<std::uint32_t, 16> lastRgb{};  // PC thread only: and its colours

    // Keys from the window, drained by the PC thread.
    std::mutex keyMutex;
    std::vector<std::uint8_t> keyQueue;
    std::atomic<bool> keysWaiting{false};

    // Sound. Events are gathered by the PC and handed over in batches (see syncHook).
    bool audio = false;
    pc::Time deviceLatency = 0;
    // How far the PC runs ahead of the sound the device has taken: audioLead, or more where the
    // device's block is longer, so that each block finds its samples made.
    pc::Time lead = audioLead;
    // With a sound device the PC has no thread of its own: the device's callback runs it until
    // it has passed runUntil (`lead` past the end of the block the callback takes), then takes
    // the block. Under the device's lock: only one thread runs it at a time.
    Fiber* pcRun = nullptr;
    pc::Time runUntil = 0;
    std::mutex soundMutex;
    SampleStream stream;
    std::vector<pc::AudioEvent> gathered;  // PC thread only
    std::atomic<pc::Time> pcTime{0};       // the PC has handed over every event before this
    std::atomic<pc::Time> heardTime{0};    // the next sample the device will get
    std::atomic<std::int64_t> heardWallNs{0};  // when the device last took samples
    Fader fader;                           // audio thread, under soundMutex
    std::int64_t clockOffset = 0;          // main thread: presentation clock minus wall clock
    bool clockSteered = false;
    std::int64_t lastPresentTime = 0;
    std::int16_t lastSample = 0;           // audio thread only
    std::atomic<std::uint64_t> underruns{0};
    std::atomic<double> audioCpuSeconds{-1};  // the audio thread's own CPU time, as of its last block

    PresentClock wallClock;  // without audio; under pauseMutex
    std::mutex pauseMutex;
    std::condition_variable pauseChanged;
    std::atomic<bool> paused{false};

    std::atomic<bool> quit{false};
    std::atomic<bool> finished{false};
    int wakeFd = -1;  // an eventfd the PC thread writes once it has finished, or as wakeOnChange says
    bool stoppedByHost = false;  // PC thread
    // The PC's CPU time: its thread's, once it has finished; or what the device's callbacks have
    // spent running it so far (audio thread only).
    double pcCpuSeconds = -1;
    int exitCode = 0;
    bool programEnded = false;
    EndScreen screen;
    std::string error;

    Director director;

    std::mutex overlayMutex;
    OverlayInfo overlay;
    pc::Time loadSince = 0, loadHandlerSince = 0;  // PC thread
    pc::LoadMeter saturationMeter;                  // PC thread
    bool saidSaturated = false;                     // PC thread: the terminal has the line
    std::atomic<bool> showSaturation{false};        // the overlay comes up once to show it

    Live(const LiveOptions& o, pc::Pc& p)
        : options(o), pc(p), stream(o.authenticFilter), director({o.keys, o.sections, o.skipTo, {}, /*scriptedKeysOnly=*/false}) {}
};

// Asks the PC to stop: a PC thread held to the wall clock is woken; a PC the device's callback
// runs stops at its next sync, which runLive runs it to at once.
void requestQuit(Live& live);
// The device's callback has the PC make the sound of the `count` samples it takes next.
void runPcForBlock(Live& live, std::size_t count);

// ----- presentation clock and audio feed (live_clock.cpp) -------------------------------------

pc::Time unitsFromDuration(Clock::duration d);
// The CPU time so far of the process (CLOCK_PROCESS_CPUTIME_ID) or the calling thread
// (CLOCK_THREAD_CPUTIME_ID), in seconds.
double cpuSeconds(clockid_t clock);
std::int64_t wallNs();
// The virtual time now being seen and heard (main thread).
pc::Time presentTime(Live& live);
// Hands the sound gathered since the last sync to the audio device's stream (PC thread).
void handOverSound(Live& live, pc::Time now);
// Opens the audio device (paused) for the Live's stream; 0, with a line on stderr, when there is
// none and the run goes silent on the wall clock.
SDL_AudioDeviceID openAudio(Live& live);
// SDL's audio callback; the userdata is the Live.
void audioCallback(void* userdata, Uint8* bytes, int length);
// F3: the sound fades out and the PC, held to it (or to the wall clock), stands still.
void togglePause(Live& live);

}  // namespace vd::host::window
