// Events that the demo and the PC report for the trace: a name and JSON fields. Building one
// costs no virtual time; the host decides whether it is written anywhere.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vd::pc {

struct TraceEvent {
    std::string name;
    std::string fields;  // rendered JSON members, each starting with a comma

    explicit TraceEvent(std::string_view eventName) : name(eventName) {}
    TraceEvent& add(std::string_view key, std::int64_t value);
    TraceEvent& add(std::string_view key, std::string_view value);
    TraceEvent& add(std::string_view key, const char* value) { return add(key, std::string_view(value)); }
    TraceEvent& add(std::string_view key, bool value);
    TraceEvent& addRaw(std::string_view key, std::string_view json);  // value already JSON
};

// JSON string literal of UTF-8 text, with the escapes JSON needs.
std::string jsonString(std::string_view text);

}  // namespace vd::pc
