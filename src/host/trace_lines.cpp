/*
 * Turns events into JSON text and reads single members back out of it. traceLine writes the
 * opening members, then std::visit picks the render overload for the event's type, which appends
 * that event's members through Line. write sends the finished text to the file, the list or both.
 * The field readers search the text rather than parse JSON, so they rely on the spacing and
 * escapes produced here.
 */
#include "host/trace_lines.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <type_traits>

namespace vd::host {
namespace {

// Members are appended in the order the trace has always had them.
struct Line {
    std::string text;

    void member(std::string_view key) {
        // Begins with a comma in every case, so a member must already stand in the text: traceLine
        // puts t, frame and ev there first.
        text += ',';
        text += jsonString(key);
        text += ':';
    }
    Line& add(std::string_view key, std::int64_t value) {
        member(key);
        text += std::to_string(value);
        return *this;
    }
    Line& add(std::string_view key, std::string_view value) {
        member(key);
        text += jsonString(value);
        return *this;
    }
    // These return the Line so that calls chain, and the order of the chain is the order in the
    // trace: song gives order, pattern, row.
    Line& place(const pc::SongPlace& at) { return add("pattern", at.pattern).add("row", at.row); }
    Line& song(const pc::SongPlace& at) { return add("order", at.order).place(at); }
};

void render(Line& l, const pc::SectionEvent& e) {
    l.add("name", e.name).add("phase", e.phase).add("retraces", static_cast<std::int64_t>(e.retraces)).song(e.at);
    if (e.characters) l.add("characters", *e.characters);
}
void render(Line& l, const pc::StepEvent& e) {
    l.add("section", e.section).add("index", e.index).add("op", e.op);
    if (e.at) l.place(*e.at);
    if (e.pen) l.add("pen", *e.pen);
}
void render(Line& l, const pc::RowEvent& e) { l.song(e.at); }
void render(Line& l, const pc::JumpEvent& e) { l.song(e.at); }
void render(Line& l, const pc::FlagEvent& e) { l.add("name", e.name).add("value", e.value); }
void render(Line& l, const pc::ScreenEvent& e) {
    static constexpr char hex[] = "0123456789abcdef";
    l.member("lines");
    l.text += '[';
    for (std::size_t row = 0; row < e.lines.size(); ++row) {
        if (row) l.text += ',';
        l.text += jsonString(e.lines[row]);
    }
    l.text += ']';
    l.member("attrs");
    l.text += '[';
    for (std::size_t row = 0; row * 80 < e.attributes.size(); ++row) {
        if (row) l.text += ',';
        std::string a;
        // One string per row, two hex digits a cell: attribute 0x1E becomes 1e, and a full row has
        // 160 digits. The size check lets the last row be shorter.
        for (std::size_t col = 0; col < 80 && row * 80 + col < e.attributes.size(); ++col) {
            const std::uint8_t v = e.attributes[row * 80 + col];
            a += hex[v >> 4];
            a += hex[v & 15];
        }
        l.text += jsonString(a);
    }
    l.text += ']';
    l.add("cursor_row", e.cursorRow).add("cursor_col", e.cursorCol);
}
void render(Line& l, const pc::SoundInitEvent& e) { l.add("rate", e.rate).add("divisor", e.divisor); }
void render(Line& l, const pc::SoundStartEvent& e) { l.add("routine", e.routine); }
void render(Line& l, const pc::MenuEvent& e) {
    l.add("stars", e.stars).add("device", e.device).add("rate", e.rate).add("output", e.output);
}
void render(Line& l, const pc::StageEvent& e) { l.add("section", e.section).add("stage", e.stage).place(e.at); }
void render(Line& l, const pc::FormationEvent& e) {
    l.add("section", e.section).add("entry", e.entry).add("name", e.name).place(e.at);
}
void render(Line& l, const pc::OpcodeEvent& e) {
    l.add("section", e.section).add("op", e.op).add("sectionFrame", e.sectionFrame).place(e.at);
}
void render(Line& l, const pc::ScrollEvent& e) { l.add("retraces", static_cast<std::int64_t>(e.retraces)); }
void render(Line& l, const pc::FadeEvent& e) { l.add("section", e.section).add("step", e.step); }
void render(Line& l, const pc::UnreachableEvent& e) { l.add("pattern", e.pattern).add("row", e.row).add("order", e.order); }
void render(Line& l, const pc::ExitEvent& e) { l.add("code", e.code); }

// The value text after ,"key": in a rendered line.
std::optional<std::string_view> fieldValue(std::string_view fields, std::string_view key) {
    // The comma and the quotes tie the match to a whole key, so row does not find cursor_row. Text
    // inside a string value cannot match, as jsonString puts a backslash before its quotes.
    const std::string pattern = ",\"" + std::string(key) + "\":";
    const std::size_t at = fields.find(pattern);
    if (at == std::string_view::npos) return std::nullopt;
    return fields.substr(at + pattern.size());
}


}  // namespace

std::string jsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        // Where char is signed, the bytes of a UTF-8 character would be negative and pass for
        // control characters; as unsigned they go through unchanged.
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

std::string traceLine(const pc::Pc& pc, const pc::Event& event) {
    Line l;
    l.text = "{\"t\":";
    l.text += std::to_string(pc::microsecondsFromUnits(pc.now));
    l.text += ",\"frame\":";
    l.text += std::to_string(pc.retraces);
    l.text += ",\"ev\":";
    l.text += jsonString(pc::eventName(event));
    std::visit([&l](const auto& e) { render(l, e); }, event);
    l.text += '}';
    // A plain return would copy the text, since it is a member of a local and not the local
    // itself.
    return std::move(l.text);
}

bool wanted(const TraceOutput& out) { return out.file || out.lines; }

void write(TraceOutput& out, const pc::Pc& pc, const pc::Event& event) {
    if (!wanted(out) || (!out.rows && std::holds_alternative<pc::RowEvent>(event))) return;
    std::string line = traceLine(pc, event);
    if (out.file) {
        line += '\n';
        // After one failure the file gets nothing more, while the list goes on. The error stays
        // that of the first failure, with EIO standing in when errno is 0.
        if (!out.failed && std::fwrite(line.data(), 1, line.size(), out.file) != line.size()) {
            out.failed = true;
            out.error = errno ? errno : EIO;
        }
        // The newline is for the file alone; lines in the list have none.
        line.pop_back();
    }
    if (out.lines) out.lines->push_back(std::move(line));
}

std::optional<std::int64_t> fieldInteger(std::string_view fields, std::string_view key) {
    const auto text = fieldValue(fields, key);
    if (!text) return std::nullopt;
    std::int64_t value = 0;
    // Parsing stops at the first character that is not part of the number, so 12,"row":3 gives 12.
    // A string value, or a number that does not fit 64 bits, gives no result.
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value, 10);
    if (ec != std::errc{} || end == text->data()) return std::nullopt;
    return value;
}

std::optional<std::string> fieldString(std::string_view fields, std::string_view key) {
    const auto text = fieldValue(fields, key);
    if (!text || text->empty() || text->front() != '"') return std::nullopt;
    std::string value;
    for (std::size_t i = 1; i < text->size(); ++i) {
        const char c = (*text)[i];
        if (c == '"') return value;
        // Taking the next character along with the backslash keeps an escaped quote from ending
        // the text: a\"b reads back as a"b.
        if (c == '\\' && i + 1 < text->size()) {
            const char e = (*text)[++i];
            if (e == 'u') return std::nullopt;  // names never need control characters
            value += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
            value += c;
        }
    }
    return std::nullopt;  // unterminated
}

}  // namespace vd::host
