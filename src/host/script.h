// The host's scripted moments and keys: when a scripted key is pressed, when a headless run
// stops, which frames are written. A moment is written as text on the command line:
//
//   wait                   the next time the program waits for a key through the BIOS
//   <N>f                   retrace N (the picture displayed after the N-th vertical retrace)
//   <N>ms                  virtual time N milliseconds after power-on
//   section:<name>+<N>f    N retraces after that section is entered (from the "section" trace
//                          event with phase "enter"); "section:<name>" alone is +0f
//   pos:<PPRR>             when the music first reaches pattern PP, row RR (hexadecimal), from
//                          the "row" trace event
//   exit                   the program's own end (only where a stop is asked for)
//
// A key press is KEY@WHEN: ENTER SPACE ESC UP DOWN LEFT RIGHT R, or a scan code such as 0x13.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pc/pc.h"

namespace vd::host {

enum class MomentKind : std::uint8_t { wait, retrace, time, section, position, exit };

struct Moment {
    MomentKind kind = MomentKind::exit;
    std::uint64_t count = 0;    // retrace number, milliseconds, or retraces after a section
    std::string section;        // section name for MomentKind::section
    std::uint16_t position = 0; // pattern << 8 | row for MomentKind::position

    friend bool operator==(const Moment&, const Moment&) = default;
};

struct KeyPress {
    std::uint8_t code = 0;  // make code; the break code follows keyReleaseMs later
    Moment when;

    friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

// How long a scripted key is held.
constexpr std::uint64_t keyReleaseMs = 50;

// The section names that the program reports in its "section" events.
const std::vector<std::string_view>& sectionNames();

// Parsing. On failure `error` says what was expected; the value is empty.
template <typename T>
struct Parsed {
    std::optional<T> value;
    std::string error;
};

Parsed<Moment> parseMoment(std::string_view text, bool allowExit);
Parsed<std::uint8_t> parseKeyName(std::string_view text);
// A comma-separated list of KEY@WHEN; errors name the entry ("entry 2 (\"X@wait\"): ...").
Parsed<std::vector<KeyPress>> parseKeys(std::string_view list);
// A comma-separated list of moments (no "exit"), for the frames to write.
Parsed<std::vector<Moment>> parseMoments(std::string_view list);

// The same, for tests and in-process callers: throws std::invalid_argument with the error.
std::vector<KeyPress> keysFrom(std::string_view list);
Moment momentFrom(std::string_view text);

// What a headless run presses without a script: the menu's defaults, then past the
// information page.
std::vector<KeyPress> defaultKeys();

std::string describe(const Moment& moment);
std::string describe(const KeyPress& key);

// Whether any of these needs the trace events (section or music position).
bool needsTrace(const Moment& moment);

// What the host has seen of the run so far, for moments that refer to it.
struct RunHistory {
    std::map<std::string, std::uint64_t, std::less<>> sectionEntered;  // latest retrace of entry
    std::map<std::uint16_t, pc::Time> positionReached;                 // first time reached
    pc::Time lastProgress = 0;  // time of the latest section or row event
};

// Records a trace event in the history; returns true for the events moments refer to.
bool observe(RunHistory& history, const pc::Pc& pc, const pc::TraceEvent& event);

// Integer and string members of a trace event's rendered fields (",\"key\":value,...").
std::optional<std::int64_t> fieldInteger(std::string_view fields, std::string_view key);
std::optional<std::string> fieldString(std::string_view fields, std::string_view key);

// The keys script as a run plays it: keys are delivered in order, each one no earlier than the
// one before it; a key whose moment has already passed goes at once.
struct KeyScript {
    std::vector<KeyPress> keys;
    std::size_t next = 0;     // the first key not yet queued
    pc::Time floor = 0;       // when the key before `next` was pressed
    pc::Time waitBegan = 0;   // when the program last began to wait for a key
};

enum class Trigger : std::uint8_t { none, waiting, traceEvent };

// Queues every key whose moment is now known. Call at power-on (Trigger::none), when the
// program begins to wait for a key, and after each trace event that observe() took.
void advanceKeys(KeyScript& script, pc::Pc& pc, const RunHistory& history, Trigger trigger);

// Whether a make code is still on its way to the program (queued or in the controller).
bool keyPending(const pc::Pc& pc);

// A moment resolved against the run: a frame number, a virtual time, or not known yet.
struct Target {
    enum class Kind : std::uint8_t { unknown, frame, time } kind = Kind::unknown;
    std::uint64_t frame = 0;
    pc::Time time = 0;
};

// Resolves a moment that can be known now. `trigger` says what just happened.
Target resolve(const Moment& moment, const pc::Pc& pc, const RunHistory& history, Trigger trigger);

}  // namespace vd::host
