// Note names: tracker notes (C-1 .. B-3, the ProTracker period table) and concert pitches
// (C4 = middle C, A4 = 440 Hz) for tuning instruments.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vd::modgen {

// ProTracker periods, octaves 1 to 3, C to B. Period 428 is C-2.
inline constexpr int kPeriods[36] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// The Amiga's PAL sample clock: a sample plays at this divided by its period, in Hz.
inline constexpr double kPaulaClock = 3546895.0;

// Semitone index 0..35 of a tracker note written "C-2", "C#2"; empty if not one.
std::optional<int> parseTrackerNote(std::string_view text);
std::string trackerNoteName(int index);
// Index of a period in the table, or -1.
int periodIndex(int period);

// Frequency in Hz of a concert pitch written "C4", "F#3", "Bb2"; empty if not one.
std::optional<double> parseConcertPitch(std::string_view text);

}  // namespace vd::modgen
