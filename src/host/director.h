// The run director: what every host does the same way with a run of the program. It plays the
// keys script, presses SPACE for --skip-to, keeps the history of sections and music positions
// that moments refer to, writes the trace, and decides when the run stops (--until, a key that
// can never come). A host drives it from its PC hooks:
//
//   powerOn(director, pc)              once, before the program starts
//   atSync(director, pc)               at each sync (every sync interval and at each retrace)
//   checkStalledKeys(director, pc)     after atSync, once the host's own checks have run
//   atFrame(director, pc, number)      for each frame the host is handed or passes over
//   atEvent(director, pc, event)       for each program event (or record, then follow)
//   atWaiting(director, pc)            when the program begins to wait for a key
//
// It is plain data and calls: no threads, no host clock, nothing of a window or a file format
// but the trace lines. A stop unwinds the program's flow with pc::RunStopped, a fault with
// pc::RunError, as the PC's hooks may.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/script.h"
#include "host/trace_lines.h"
#include "pc/pc.h"

namespace vd::host {

// How far a paced host lets the PC run ahead of what is being heard: enough to ride out a late
// wake-up of its thread, little enough that a key press is answered without a felt delay.
constexpr pc::Time audioLead = pc::unitsFromMilliseconds(40);

// How long a run may go on without progress before it is taken as stuck: a key that only a
// section or a music position can bring while neither comes, a machine that cannot keep up.
constexpr pc::Time stallLimit = 60 * pc::unitsPerSecond;

struct DirectorOptions {
    std::vector<KeyPress> keys;
    SectionList sections;  // the program's
    int skipTo = -1;       // SPACE in each section before this one (an index in sections)
    Moment until;       // MomentKind::exit: the run goes on to the program's end
    // The keys script is the only keyboard: a wait for a key that none of the keys left can
    // answer is an error rather than a wait for the user.
    bool scriptedKeysOnly = false;
};

struct Director {
    DirectorOptions options;
    KeyScript keys;
    RunHistory history;
    SkipTo skip;
    TraceOutput trace;  // the host says where the lines go
    Target until;
    bool stopped = false;  // the director stopped the run (until, or a host's stop())
    int waits = 0;         // times the program began to wait for a key

    explicit Director(DirectorOptions o);
};

// Whether the run needs the program's events (pc.tracing) for what the director was asked.
bool needsEvents(const Director& director);

void powerOn(Director& director, pc::Pc& pc);
void atSync(Director& director, pc::Pc& pc);
// With scriptedKeysOnly: an error when the program waits for a key of the script whose moment
// has not come for stallLimit.
void checkStalledKeys(const Director& director, const pc::Pc& pc);
void atFrame(Director& director, const pc::Pc& pc, std::uint64_t number);
// record writes the event to the trace; follow takes it into the skip, the history, the keys
// and --until. atEvent does both.
void record(Director& director, const pc::Pc& pc, const pc::Event& event);
void follow(Director& director, pc::Pc& pc, const pc::Event& event);
void atEvent(Director& director, pc::Pc& pc, const pc::Event& event);
void atWaiting(Director& director, pc::Pc& pc);

// Stops the run now with this exit code and reason (a host's own reasons: a signal, a window
// closed).
[[noreturn]] void stop(Director& director, int code, const std::string& reason);

// "12.345 s", and that with the retrace: where in the run something happened.
std::string seconds(pc::Time t);
std::string when(const pc::Pc& pc);

}  // namespace vd::host
