/*
 * Shows a DOS text screen on an ANSI terminal and keeps a one-line progress display. The screen is
 * first captured into an EndScreen, which can then be rendered without the machine. For progress,
 * events update a Progress, and the line is formatted from it with the virtual and the wall time.
 * endProgress belongs after the last draw, so that later output starts on a fresh line.
 */
#include "host/terminal.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "host/script.h"

namespace vd::host {
namespace {

// The text attribute's colour numbers (blue = 1, red = 4) in ANSI order (red = 1, blue = 4).
constexpr int ansiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The UTF-8 characters of a line, one per cell.
std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < line.size();) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        // The lead byte alone gives the character's length, so the text must be valid UTF-8: 0xE2,
        // for instance, starts three bytes.
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        out.push_back(line.substr(i, n));
        i += n;
    }
    return out;
}

std::string sgr(std::uint8_t attribute) {
    // Bit 7 is masked off, which leaves eight backgrounds. Attribute 0x1E has the bright
    // foreground 14, where 6 maps to 3 and gives 93; its background 1 maps to 4 and gives 44.
    const int fg = attribute & 15, bg = attribute >> 4 & 7;
    return "\x1b[" + std::to_string((fg & 8 ? 90 : 30) + ansiColour[fg & 7]) + ";" +
           std::to_string(40 + ansiColour[bg]) + "m";
}

std::string clock(double seconds) {
    if (seconds < 0) seconds = 0;
    // Rounded before it is split, so 59.6 s gives 1:00 and not 0:60.
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

EndScreen captureEndScreen(const pc::Pc& pc) {
    EndScreen s;
    s.text = pc.ega.mode <= 0x03 || pc.ega.mode == 0x07;
    if (!s.text) return s;
    for (int row = 0; row < 25; ++row) s.lines[row] = pc::textLineUtf8(pc, row);
    for (int i = 0; i < 2000; ++i) s.attributes[i] = pc.ega.text[i * 2 + 1];
    s.cursorRow = pc.biosData[pc::bda::cursorPosition + 1];
    return s;
}

std::string renderEndScreen(const EndScreen& screen, bool colour) {
    if (!screen.text) return {};
    // Down to the cursor, where DOS would have put its prompt, or the last row with text.
    int rows = screen.cursorRow;
    // rows is a count, not an index: with the cursor on row 5 and the last text on row 7 it
    // becomes 8.
    for (int row = 0; row < 25; ++row)
        if (screen.lines[row].find_first_not_of(' ') != std::string::npos && row + 1 > rows) rows = row + 1;
    std::string out;
    for (int row = 0; row < rows; ++row) {
        const std::vector<std::string> line = cells(screen.lines[row]);
        const std::uint8_t* attrs = screen.attributes.data() + row * 80;
        // Trailing blanks on black (or, without colour, any trailing blanks) are not printed.
        int width = static_cast<int>(line.size());
        while (width > 0 && line[width - 1] == " " && (!colour || (attrs[width - 1] & 0x70) == 0)) --width;
        int current = -1;
        for (int col = 0; col < width; ++col) {
            if (colour && attrs[col] != current) {
                current = attrs[col];
                out += sgr(attrs[col]);
            }
            out += line[col];
        }
        // Reset before the newline, so that the background does not run on into the next line.
        if (colour && current >= 0) out += "\x1b[0m";
        out += '\n';
    }
    return out;
}

bool isTerminal(std::FILE* stream) { return stream && isatty(fileno(stream)); }

bool wantsColour(std::FILE* stream) {
    if (!isTerminal(stream) || std::getenv("NO_COLOR")) return false;
    const char* term = std::getenv("TERM");
    return term && std::strcmp(term, "dumb") != 0;
}

pc::Time expectedRunLength(std::uint32_t refreshHz) {
    // A refresh of 0 counts as 60. At 70 Hz the 162000 retraces take 2314 s, which makes 3044 s in
    // all.
    const std::uint64_t scrollerSeconds = 45ull * 60 * 60 / (refreshHz ? refreshHz : 60);
    return pc::unitsPerSecond * (730 + scrollerSeconds);
}

void observeProgress(Progress& p, const pc::Event& event) {
    if (const auto* section = std::get_if<pc::SectionEvent>(&event)) {
        if (section->phase == "enter") p.section = section->name;
    } else if (const auto* row = std::get_if<pc::RowEvent>(&event)) {
        p.order = row->at.order;
        p.pattern = row->at.pattern;
        p.row = row->at.row;
    }
}

std::string progressLine(const Progress& p, pc::Time now, std::uint64_t frames, double wallSeconds) {
    const double virtualSeconds = static_cast<double>(now) / pc::unitsPerSecond;
    const double speed = wallSeconds > 0 ? virtualSeconds / wallSeconds : 0;
    char text[200];
    char position[48] = "";
    // The order is -1 until the first row event, and the position is left out until then.
    if (p.order >= 0) std::snprintf(position, sizeof position, " order %3d pos:%02X%02X", p.order, p.pattern & 0xFF, p.row & 0xFF);
    std::snprintf(text, sizeof text, "%s: %-11s%s  %s  frame %llu  %.0fx", p.label.c_str(), p.section.c_str(), position,
                  clock(virtualSeconds).c_str(), static_cast<unsigned long long>(frames), speed);
    std::string line = text;
    // 120 virtual seconds in 4 wall seconds make 30x, so 600 virtual seconds still to go show as
    // 0:20. Without an expected end, or once it has passed, there is no estimate.
    if (p.expectedEnd > now && speed > 0) {
        const double left = static_cast<double>(p.expectedEnd - now) / pc::unitsPerSecond / speed;
        line += "  ETA ~" + clock(left);
    }
    return line;
}

void drawProgress(Progress& p, const pc::Pc& pc, std::uint64_t frames, bool force) {
    if (!p.out) return;
    const auto now = Progress::Clock::now();
    if (!force && p.drawn && now - p.lastDrawn < std::chrono::milliseconds(100)) return;
    p.lastDrawn = now;
    p.drawn = true;
    const double wall = std::chrono::duration<double>(now - p.start).count();
    // No newline is written: the carriage return goes back over the old line, ESC[K clears what a
    // longer one left, and the flush makes it appear.
    std::fprintf(p.out, "\r%s\x1b[K", progressLine(p, pc.now, frames, wall).c_str());
    std::fflush(p.out);
}

void endProgress(Progress& p) {
    if (p.out && p.drawn) std::fputc('\n', p.out);
    // A second call then prints nothing, and the next draw does not wait its turn.
    p.drawn = false;
}

}  // namespace vd::host
