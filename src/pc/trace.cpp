#include "pc/trace.h"

#include <cstdio>

namespace vd::pc {

std::string jsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

TraceEvent& TraceEvent::add(std::string_view key, std::int64_t value) {
    return addRaw(key, std::to_string(value));
}
TraceEvent& TraceEvent::add(std::string_view key, std::string_view value) {
    return addRaw(key, jsonString(value));
}
TraceEvent& TraceEvent::add(std::string_view key, bool value) { return addRaw(key, value ? "true" : "false"); }
TraceEvent& TraceEvent::addRaw(std::string_view key, std::string_view json) {
    fields += ',';
    fields += jsonString(key);
    fields += ':';
    fields += json;
    return *this;
}

}  // namespace vd::pc
