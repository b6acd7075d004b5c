#include "host/trace_lines.h"

#include <cerrno>

namespace vd::host {

std::string traceLine(const pc::Pc& pc, const pc::TraceEvent& event) {
    std::string line = "{\"t\":";
    line += std::to_string(pc::microsecondsFromUnits(pc.now));
    line += ",\"frame\":";
    line += std::to_string(pc.retraces);
    line += ",\"ev\":";
    line += pc::jsonString(event.name);
    line += event.fields;
    line += '}';
    return line;
}

bool wanted(const TraceOutput& out) { return out.file || out.lines; }

void write(TraceOutput& out, const pc::Pc& pc, const pc::TraceEvent& event) {
    if (!wanted(out) || (!out.rows && event.name == "row")) return;
    std::string line = traceLine(pc, event);
    if (out.file) {
        line += '\n';
        if (!out.failed && std::fwrite(line.data(), 1, line.size(), out.file) != line.size()) {
            out.failed = true;
            out.error = errno ? errno : EIO;
        }
        line.pop_back();
    }
    if (out.lines) out.lines->push_back(std::move(line));
}

}  // namespace vd::host
