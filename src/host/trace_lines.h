// The trace as JSON lines: one object per event, {"t":<virtual µs>,"frame":<retraces>,"ev":<name>,
// ...the event's own members}. This is the one place where the program's events become text.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/pc.h"

namespace vd::host {

std::string traceLine(const pc::Pc& pc, const pc::Event& event);

// JSON string literal of UTF-8 text, with the escapes JSON needs.
std::string jsonString(std::string_view text);

// Where trace lines go: a file, a list in memory, or both. Row events (one per row of music,
// about ten a second) are written only when asked for.
struct TraceOutput {
    std::FILE* file = nullptr;               // not owned
    std::vector<std::string>* lines = nullptr;
    bool rows = false;
    bool failed = false;                     // a write to the file failed
    int error = 0;                           // and its errno
};

bool wanted(const TraceOutput& out);
void write(TraceOutput& out, const pc::Pc& pc, const pc::Event& event);

// Reading a written line back (tools and tests that take a trace file): the integer or string
// member `key` of one JSON line, as this writer renders them.
std::optional<std::int64_t> fieldInteger(std::string_view line, std::string_view key);
std::optional<std::string> fieldString(std::string_view line, std::string_view key);

}  // namespace vd::host
