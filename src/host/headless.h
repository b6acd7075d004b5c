// The headless host: the emulated PC on the calling thread, unthrottled, keys from a script,
// frames to PNG files or a callback, the trace to a file or to memory, the sound to a WAV file.
//
// In-process use (integration tests):
//
//   vd::host::HeadlessOptions options;                 // the demo, default machine
//   options.keys = vd::host::keysFrom("ENTER@wait,ENTER@wait,SPACE@section:planes+10f");
//   options.until = vd::host::momentFrom("section:starfield+60f");   // or the program's exit
//   options.collectTrace = true;                       // result.trace holds the JSON lines
//   options.frameList = {vd::host::momentFrom("section:starfield+30f")};
//   options.onFrame = [&](const vd::pc::Frame& f) { ... };  // each listed frame, in order
//   vd::host::HeadlessResult r = vd::host::runHeadless(options);   // needs vd_shell linked
//   EXPECT_EQ(r.exitCode, 0) << r.error;
//
// runHeadless(options) runs the demo (heap-allocated Demo, loadDemo, demoMain) and is defined
// with the demo in host/demo_program.cpp, so link vd_shell to use it. runProgramHeadless runs any
// entry routine instead (the host's own tests use small programs of their own).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/script.h"
#include "host/terminal.h"
#include "pc/pc.h"

namespace vd::host {

// What runs on the emulated PC: an entry routine and its context.
struct Program {
    pc::ProgramEntry entry = nullptr;
    void* context = nullptr;
};

// The exit status of a run whose program ended before its `until` moment came.
constexpr int untilNotReachedStatus = 4;

struct HeadlessOptions {
    pc::PcConfig machine;                      // processor, adapter, ports, command tail

    // Keys, delivered in order. The default presses ENTER at the menu and ENTER on the
    // information page. When the program waits for a key and none is left: exit code 3.
    std::vector<KeyPress> keys = defaultKeys();

    // Stop here (the run then ends with exit code 0); MomentKind::exit runs to the program's end.
    // A program that ends before the moment comes: untilNotReachedStatus, with the error.
    Moment until;

    // Trace: to a file (JSON lines), and/or into HeadlessResult::trace.
    std::string traceFile;
    bool collectTrace = false;
    bool traceRows = false;  // include the "row" events (one per row of music)

    // Frames: those named in frameList, plus every framesEvery-th (0: none). Written as
    // framesDir/frame-NNNNNN.png when framesDir is set, handed to onFrame when that is set.
    // Only these frames are scanned.
    std::vector<Moment> frameList;
    std::uint64_t framesEvery = 0;
    std::string framesDir;
    bool aspect = false;  // also write frame-NNNNNN-4x3.png stretched to 4:3
    std::function<void(const pc::Frame&)> onFrame;

    // The run's sound as 48 kHz 16-bit mono.
    std::string wavFile;
    bool authenticFilter = true;  // the devices' own output stages (false: raw levels)

    // Picture and sound through the encoder (checked before the run starts).
    std::string videoFile;
    std::string encoder = "ffmpeg";

    // SPACE in each section before this one (an index in sections; -1: none). runHeadless takes
    // the demo's sections when none are given.
    SectionList sections;
    int skipTo = -1;

    // The PC's shortcuts (skipped polls, routines charged in one step, fast-forwarded loops and
    // the host's syncs let pass). Off only to check that they change nothing.
    bool shortcuts = true;

    // A machine that stays saturated for 60 s of virtual time ends the run (saturatedExitStatus).
    // The music alone needs no time of the main program and leaves this off.
    bool saturationEnds = true;

    // Where the progress line goes (a terminal); null for none.
    std::FILE* progress = nullptr;
    std::string progressLabel;

    // Set from elsewhere (a signal handler) to the signal's number to stop the run; it then
    // ends with code 128 + that number (130 for SIGINT, 143 for SIGTERM).
    const std::atomic<int>* interrupt = nullptr;
};

// The exit status of a run ended because the machine stayed saturated (its timer interrupt left
// the demo almost no time) for stallLimit of virtual time.
constexpr int saturatedExitStatus = 5;

struct HeadlessResult {
    int exitCode = 0;        // the program's exit code, 0 when stopped at `until`, or the error's code
    std::string error;       // empty unless the run failed (RunError, a file that could not be written)
    std::string warning;     // the machine was saturated for a while: what it spent its time on
    bool stopped = false;    // ended at `until` (or by `interrupt`) rather than by the program
    std::vector<std::string> trace;  // with collectTrace
    std::uint64_t retraces = 0;      // pc.retraces at the end
    pc::Time end = 0;                // pc.now at the end
    std::uint64_t framesWritten = 0; // listed frames handed out (files or onFrame)
    std::uint64_t videoFrames = 0;   // frames sent to the video encoder
    EndScreen screen;                // the text screen at the end
    double wallSeconds = 0;          // host time of the run
    double encoderSeconds = 0;       // of which waiting for the video encoder
};

// The demo. Defined in host/demo_program.cpp (needs vd_shell).
HeadlessResult runHeadless(const HeadlessOptions& options);
// The demo's sections: its shell's slots, then the end scroller that the finale runs.
SectionList demoSections();

// Any program. Errors are in the result; nothing is printed.
HeadlessResult runProgramHeadless(const HeadlessOptions& options, Program program);

}  // namespace vd::host
