// The program's last text screen for the terminal, as a DOS user saw it when the demo returned,
// and the progress line of a long headless run.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/pc.h"

namespace vd::host {

struct EndScreen {
    bool text = false;                        // the program ended in a text mode
    std::array<std::string, 25> lines;        // UTF-8, 80 characters each
    std::array<std::uint8_t, 2000> attributes{};
    int cursorRow = 0;
};

EndScreen captureEndScreen(const pc::Pc& pc);

// The screen's rows down to the cursor (or the last row with text), trailing blanks dropped
// where nothing is coloured; with `colour`, each run of cells in its attribute's ANSI colours.
std::string renderEndScreen(const EndScreen& screen, bool colour);

// Whether a stream is a terminal, and one that takes ANSI colours (TERM not "dumb", no NO_COLOR).
bool isTerminal(std::FILE* stream);
bool wantsColour(std::FILE* stream);

// The progress of a headless run, one line redrawn in place on a terminal at most ten times a
// second: section, music position, frames, speed against real time, and the time left.
struct Progress {
    using Clock = std::chrono::steady_clock;
    std::FILE* out = nullptr;  // null: no progress shown
    Clock::time_point start = Clock::now();
    Clock::time_point lastDrawn{};
    std::string section = "menu";
    int order = -1, pattern = -1, row = -1;
    pc::Time expectedEnd = 0;  // virtual time the run is expected to end; 0: not known
    std::string label;         // what is being made ("veldrime.mp4")
    bool drawn = false;
};

// Takes section and row events into account.
void observeProgress(Progress& progress, const pc::Event& event);
// Redraws the line when it is due (or always with `force`).
void drawProgress(Progress& progress, const pc::Pc& pc, std::uint64_t frames, bool force = false);
// Ends the line.
void endProgress(Progress& progress);

// The progress line itself, for the given wall seconds since the start.
std::string progressLine(const Progress& progress, pc::Time now, std::uint64_t frames, double wallSeconds);

// The virtual length of a whole run to its end page, for the estimate of the time left: the
// sections and the finale's story take about twelve minutes, the end scroller 45 at 60 Hz.
pc::Time expectedRunLength(std::uint32_t refreshHz);

}  // namespace vd::host
