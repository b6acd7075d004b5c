// What the demo and the PC report while they run: a few plain event structs, handed to the
// host's one observer (HostHooks::event) as they happen. Building one costs no virtual time;
// callers build them only when `pc.tracing` says a host listens. Names are static strings.
// Nothing here is text for a file: the host's trace writer renders each event as one JSON line.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vd::pc {

// Where the music is: order, pattern, row.
struct SongPlace {
    int order = 0;
    int pattern = 0;
    int row = 0;
};

// A section of the run begins ("enter") or ends ("leave").
struct SectionEvent {
    std::string_view name;
    std::string_view phase;
    std::uint64_t retraces = 0;
    SongPlace at;                        // order counted from the start of the song
    std::optional<int> characters;       // the end scroller: text characters shown so far
};

// A section's script performs its next entry.
struct StepEvent {
    std::string_view section;
    int index = 0;
    std::string_view op;
    std::optional<SongPlace> at;         // pattern and row (the order is not reported)
    std::optional<int> pen;              // the handwriting's pen cursor
};

// The player reads a new row; the order is the one it is playing.
struct RowEvent {
    SongPlace at;
};

// The program jumps the song to an order; pattern and row where it was.
struct JumpEvent {
    SongPlace at;
};

// A shared flag of the program changes.
struct FlagEvent {
    std::string_view name;
    int value = 0;
};

// The text screen as the user sees it: 25 lines decoded to UTF-8, the attribute bytes row by
// row, and the cursor.
struct ScreenEvent {
    std::vector<std::string> lines;
    std::vector<std::uint8_t> attributes;  // 25 x 80
    int cursorRow = 0;
    int cursorCol = 0;
};

struct SoundInitEvent {
    int rate = 0;
    int divisor = 0;
};

struct SoundStartEvent {
    std::string_view routine;
};

// The menu's choices as the program leaves it.
struct MenuEvent {
    int stars = 0;
    int device = 0;
    int rate = 0;
    std::string_view output;
};

// Section-specific moments with the music's pattern and row.
struct StageEvent {
    std::string_view section;
    int stage = 0;
    SongPlace at;
};
struct FormationEvent {
    std::string_view section;
    int entry = 0;
    std::string_view name;
    SongPlace at;
};
struct OpcodeEvent {
    std::string_view section;
    std::string_view op;
    int sectionFrame = 0;
    SongPlace at;
};
struct ScrollEvent {
    std::uint64_t retraces = 0;
};
// A step of a section's palette fade.
struct FadeEvent {
    std::string_view section;
    int step = 0;
};

// A music wait for a position the song can no longer come to: the position waited for, and the
// order playing when that became known.
struct UnreachableEvent {
    int pattern = 0;
    int row = 0;
    int order = 0;
};

// The program called DOS terminate.
struct ExitEvent {
    int code = 0;
};

using Event = std::variant<SectionEvent, StepEvent, RowEvent, JumpEvent, FlagEvent, ScreenEvent, SoundInitEvent,
                           SoundStartEvent, MenuEvent, StageEvent, FormationEvent, OpcodeEvent, ScrollEvent, FadeEvent,
                           UnreachableEvent, ExitEvent>;

// The name an event goes by in the trace ("section", "row", ...).
std::string_view eventName(const Event& event);

}  // namespace vd::pc
