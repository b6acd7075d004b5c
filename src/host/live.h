// The live host: an SDL2 window showing each frame in 4:3 as an EGA monitor did, the keyboard
// as scan codes, the sound through the audio device, the PC held to the audio clock: run by the
// device's callback a block at a time (or, with no audio device, on a thread of its own held to
// the wall clock). Host keys: F1 overlay, F3 pause, F11 and Alt+Enter fullscreen, F12
// screenshot; they never reach the emulated keyboard.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/frame_choice.h"
#include "host/headless.h"
#include "host/script.h"
#include "host/sound_output.h"
#include "host/terminal.h"
#include "pc/pc.h"

namespace vd::host {

// How the window is filled with the 4:3 picture.
enum class Scale : std::uint8_t {
    fit,      // the largest 4:3 picture that fits, pixels kept sharp (the default)
    integer,  // whole multiples of the 4:3 picture's base size (640x480, 720x540 for VGA text)
    stretch,  // the whole window, aspect ignored
};

struct LiveOptions {
    pc::PcConfig machine;
    std::vector<KeyPress> keys;  // scripted keys in addition to the keyboard (none by default)
    SectionList sections;        // the program's (runLiveDemo: the demo's when none are given)
    int skipTo = -1;             // SPACE in each section before this one (an index in sections)
    std::string traceFile;
    bool traceRows = false;
    bool authenticFilter = true;
    Scale scale = Scale::fit;
    bool fullscreen = false;
    std::string capturesDir = "captures";
    bool rawScreenshots = false;
    // After the program ends, keep its last screen with a DOS prompt until a key or window close.
    bool promptAtEnd = true;
    bool stats = false;  // print what the run cost and whether it kept time, at the end
    bool overlay = false;  // the F1 overlay shown from the start
    // Set from elsewhere (a signal handler) to the signal's number: the window closes and the
    // run ends with 128 + that number.
    const std::atomic<int>* interrupt = nullptr;
};

struct LiveResult {
    int exitCode = 0;
    bool noDisplay = false;      // nothing was started: exit code 2
    std::string noDisplayReason;  // what SDL said
    bool programEnded = false;   // the program returned (not the window closed)
    EndScreen screen;            // the text screen when the program returned
    // How the run kept time.
    std::uint64_t framesShown = 0;     // distinct emulated frames presented
    std::uint64_t framesSkipped = 0;   // emulated frames never presented (a later one was due)
    std::uint64_t framesLate = 0;      // of those presented, the ones presented after the next fell due
    std::uint64_t underruns = 0;       // audio callbacks the PC had not rendered far enough for
    double firstPictureMs = 0;         // from the start to the first picture on screen
    // From the program's exec to the first picture, where the environment says when that was
    // (VELDRIME_EXEC_NS: the monotonic clock's nanoseconds just before the exec, as a benchmark
    // sets it); negative otherwise.
    double firstPictureFromExecMs = -1;
    double cpuSeconds = 0, wallSeconds = 0;  // the process's CPU time over the run
    // Of it, the threads' own: the window's (the main thread's over the run), the PC's, and the
    // audio device's (as of the last block it took); negative where not known.
    double windowCpuSeconds = -1, pcCpuSeconds = -1, audioCpuSeconds = -1;
};

// Runs the program in a window. Errors are printed, except that there is no display (see
// LiveResult::noDisplay).
LiveResult runLive(const LiveOptions& options, Program program);

// The demo in a window. Defined in host/demo_program.cpp (needs vd_shell).
LiveResult runLiveDemo(const LiveOptions& options);

// PC keyboard scan code (set 1, make code) of an SDL scancode; 0 for keys the PC has not.
int pcScanCode(int sdlScancode);

// ----- pieces of the live host, for its tests ------------------------------------------------

// The rectangle the picture takes in an output of this size.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};
Rect pictureRect(Scale scale, int outputWidth, int outputHeight, int frameWidth, int frameHeight);

// Draws a frame of palette indices at another size into 32-bit pixels, nearest-neighbour: each
// source pixel becomes a block of whole output pixels, the blocks of one row or column differing
// by at most one pixel. The maps are built once per size; an output row that repeats the one
// above is copied.
struct PixelScaler {
    int sourceWidth = 0, sourceHeight = 0, width = 0, height = 0;
    std::vector<std::uint16_t> columns;  // the source column of each output column
    std::vector<std::uint16_t> rows;     // the source row of each output row (never decreasing)
    // Where each run of 16 output columns from the left takes its pixels from a run of at most 16
    // source columns (enlarging, or one to one): the run's first source column, and each output
    // column's place in it. Such runs are drawn 16 pixels at a time where the processor can.
    std::vector<std::uint32_t> chunkStarts;
    std::vector<std::uint8_t> chunkPlaces;
    std::vector<std::uint64_t> chunkBlocks;  // the blocks (see changedBlocks) each run takes from
    std::uint64_t tailBlocks = 0;            // and the columns after the last run
    // Such runs one at a time even where the processor could draw two at once (to test that way).
    bool oneRunAtATime = false;

    // False (and empty) when either size is not positive or too large to map.
    bool setSize(int sourceWidth, int sourceHeight, int width, int height);
    // The output rows [first, last) drawn from source rows [from, to).
    void outputRows(int from, int to, int& first, int& last) const;
    // Draws the output rows of source rows [from, to). `out` is the picture's top left pixel and
    // `pitch` the distance between output rows in pixels; `pixels` is sourceWidth x sourceHeight
    // indices, each looked up (mod 16) in `colours`. With `blocks` (one for each source row), over
    // the picture before in the same colours: only runs that take a source column of a changed
    // block (see changedBlocks) are drawn.
    void draw(const std::uint8_t* pixels, const std::uint32_t* colours, std::uint32_t* out, std::size_t pitch,
              int from, int to, const std::uint64_t* blocks = nullptr) const;
};

// Where a row of w pixels differs from another: a bit for each block of 16 pixels (bit b for
// pixels 16b to 16b + 15); a row wider than 64 blocks differs in all of them when it differs.
std::uint64_t changedBlocks(const std::uint8_t* a, const std::uint8_t* b, std::size_t w);

// The virtual time being shown when there is no audio clock: the wall clock since the start,
// stopped while paused.
struct PresentClock {
    using Clock = std::chrono::steady_clock;
    Clock::time_point start{};
    Clock::duration pausedFor{};
    std::optional<Clock::time_point> pausedAt;

    void pause(Clock::time_point now);
    void resume(Clock::time_point now);
    pc::Time at(Clock::time_point now) const;
    // When virtual time `t` is due on the wall clock (while running).
    Clock::time_point due(pc::Time t) const;
    // A host that stood still (suspended, stopped with Ctrl-Z) finds `t` long overdue: the clock
    // takes the gap as a pause, so the PC goes on from now instead of racing to catch up.
    // Returns true when it did.
    bool skipStall(pc::Time t, Clock::time_point now, Clock::duration longest = std::chrono::milliseconds(250));
};

// The audio device's side of pausing: the sound fades out over fadeSamples and the stream then
// stands still (so the PC, held to what has been heard, stops too); on resuming it fades back.
struct Fader {
    static constexpr int fadeSamples = 1440;  // 30 ms at 48 kHz
    bool paused = false;
    int level = fadeSamples;  // fadeSamples: full volume; 0: silent
};
// Fills `count` samples from the stream, none at or after `limit`; missing samples hold the last
// level. Returns how many were taken from the stream.
std::size_t fillAudio(SampleStream& stream, Fader& fader, pc::Time limit, std::int16_t* out,
                      std::size_t count, std::int16_t& lastSample);

}  // namespace vd::host
