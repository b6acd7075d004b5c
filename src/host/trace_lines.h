// The trace as JSON lines: one object per event, {"t":<virtual µs>,"frame":<retraces>,"ev":<name>,
// ...the event's own members}.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "pc/pc.h"

namespace vd::host {

std::string traceLine(const pc::Pc& pc, const pc::TraceEvent& event);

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
void write(TraceOutput& out, const pc::Pc& pc, const pc::TraceEvent& event);

}  // namespace vd::host
