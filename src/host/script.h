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
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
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

// Every name and keyword of the command line is taken in any case: this is the one folding.
std::string lowerCase(std::string_view text);

// The program's sections as its "section" events name them, in run order, and the choices its
// menu starts with. The host learns them from the program (the demo's from its shell's slot table
// and menu state, demoSections()), never from a list of its own. A SPACE in the last slot ends
// the run: the sections after it are run by it.
struct SectionList {
    std::vector<std::string_view> names;
    int lastSlot = -1;  // index in names; -1: every section is a slot of its own
    std::array<int, 3> menuStart{-1, -1, -1};  // stars, device, rate; -1: no menu

    int index(std::string_view name) const;  // any case; -1 for none
    std::string list() const;                // "opening, planes, ..."
};

// Parsing. On failure `error` says what was expected; the value is empty. A section: moment must
// name one of `sections` when they are given (the command line gives the program's).
template <typename T>
struct Parsed {
    std::optional<T> value;
    std::string error;
};

Parsed<Moment> parseMoment(std::string_view text, bool allowExit, const SectionList& sections = {});
Parsed<std::uint8_t> parseKeyName(std::string_view text);
// A comma-separated list of KEY@WHEN; errors name the entry ("entry 2 (\"X@wait\"): ...").
Parsed<std::vector<KeyPress>> parseKeys(std::string_view list, const SectionList& sections = {});
// A comma-separated list of moments (no "exit"), for the frames to write.
Parsed<std::vector<Moment>> parseMoments(std::string_view list, const SectionList& sections = {});

// The same, for tests and in-process callers: throws std::invalid_argument with the error.
std::vector<KeyPress> keysFrom(std::string_view list);
Moment momentFrom(std::string_view text);

// What a headless run presses without a script: the menu's defaults, then past the
// information page.
std::vector<KeyPress> defaultKeys();

// The menu's choices from the command line, as the keys a user would press at the menu: cursor
// up and down in each column from the choices the menu starts with (`start`, the program's
// SectionList::menuStart), cursor right between columns. Each is pressed at the program's next
// key wait. A choice of -1 leaves that column as it is. Indices as the menu counts them: stars
// 0-5 (1600 down to 100), device 0-3 (Sound Blaster, DAC on LPT1, DAC on LPT2, PC speaker), rate
// 0-5 (20, 16, 12, 8, 4 kHz, None).
struct MenuPreselection {
    int stars = -1;
    int device = -1;
    int rate = -1;
    std::array<int, 3> start{-1, -1, -1};  // a column to move needs its start (else logic_error)
    bool any() const { return stars >= 0 || device >= 0 || rate >= 0; }
};
std::vector<KeyPress> menuKeys(const MenuPreselection& choices);

// The values the command line names the choices by; -1 for a name that is not one of them.
int starChoiceIndex(std::string_view count);   // "1600" ... "100"
int deviceChoiceIndex(std::string_view name);  // "sb", "lpt1", "lpt2", "speaker"
int rateChoiceIndex(std::string_view rate);    // "20" ... "4", "none"

// The preselection keys, then the keys of the script; the skip keys come from SkipTo.
std::vector<KeyPress> withPreselection(const MenuPreselection& choices, std::vector<KeyPress> keys);

// The music positions a song plays, read from its module: from order 0 through the order list,
// following each position jump (the rows after a jump in its pattern never play), until an order
// comes round again.
struct SongPositions {
    std::array<std::uint64_t, 256> rows{};  // bit r of entry p: row r of pattern p plays
    bool plays(std::uint16_t position) const {
        return (position & 0xFF) < 64 && (rows[position >> 8] >> (position & 0xFF) & 1);
    }
};
SongPositions songPositions(std::span<const std::uint8_t> module);
// Empty when a pos: moment can come in this song (and for every other moment); else why not.
std::string unreachablePosition(const Moment& moment, const SongPositions& song);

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
bool observe(RunHistory& history, const pc::Pc& pc, const pc::Event& event);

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

// --skip-to: SPACE pressed in each section before the named one, as a user would press it:
// a few frames after the section is entered, and again whenever the section took the press
// for its own start (cleared the skip flag and went on) rather than ending. The finale runs
// the end scroller itself, so the end scroller is reached by skipping up to the finale.
struct SkipTo {
    SectionList sections;
    int target = -1;         // index in sections; -1: no skipping
    int current = -1;        // the section now running
    bool skipFlag = false;   // from the "flag" events
    pc::Time since = 0;      // section entered, or the flag last cleared
    pc::Time pressed = 0;    // the last SPACE
    bool waitingForFlag = false;
    bool arrived = false;    // the section it stops at (or one after) has been entered
};
// Frames after entering (or after the flag was cleared) before SPACE is pressed.
constexpr std::uint64_t skipDelayFrames = 3;
// Takes the section and flag events into account.
void observeSkip(SkipTo& skip, const pc::Pc& pc, const pc::Event& event);
// Presses SPACE when it is time. Call at each sync and after each event.
void advanceSkip(SkipTo& skip, pc::Pc& pc);
// Whether skipping needs the trace.
inline bool skipping(const SkipTo& skip) { return skip.target >= 0; }
// Whether a press may still come: skipping, and the section it stops at not yet entered. Until
// then advanceSkip looks at the clock at every sync.
inline bool skipPressing(const SkipTo& skip) { return skipping(skip) && !skip.arrived; }

// A moment resolved against the run: a frame number, a virtual time, or not known yet.
struct Target {
    enum class Kind : std::uint8_t { unknown, frame, time } kind = Kind::unknown;
    std::uint64_t frame = 0;
    pc::Time time = 0;
};

// Resolves a moment that can be known now. `trigger` says what just happened.
Target resolve(const Moment& moment, const pc::Pc& pc, const RunHistory& history, Trigger trigger);

}  // namespace vd::host
