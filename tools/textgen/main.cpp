// textgen: turns the readable texts of src/data/texts into the data image's texts (data/texts.h).
// It checks every fact the demo relies on — lengths, line counts, blank runs, the GlyphFont's
// character set, that a story page fits the screen — and stops with FILE:LINE: and the reason
// when one does not hold.
//
//   textgen OUTPUT.cpp FREE.txt MARQUEE.txt STORY.txt ENDSCROLL.txt...
//
// File formats (a line beginning with '#' is a comment everywhere):
//
// free texts:  "@releaseDate", "@contactLines", "@noticeLines", each followed by its lines as they
//              stand (leading blanks kept; a line of just "." stands for an empty line).
// flowing text (marquees, end scroll): one thought per line; two blanks join one line to the
//              next, unless the break is replaced by "{n}" (exactly n blanks) at the end of the
//              first line, the start of the second, or on a line of its own. Double quotes
//              alternate: the first of a pair is the opening mark (22h), the second the closing
//              one ('#').
//              The marquee file starts each text with "@marquee N LENGTH CLOSINGBLANKS".
// story:       "@N LENGTH/LINES X,Y" starts the text of script entry N, drawn with its top-left
//              corner at visible (X, Y); the lines that follow are its text lines, joined by 0Dh.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/fonts.h"

namespace {

// The end scroller's text: its length, and its length in frames (one per byte of glyph width,
// two for a character without a glyph), 45 minutes at 60 retraces a second.
constexpr std::size_t endScrollLength = 63011;
constexpr std::size_t endScrollFrames = 162510;

constexpr int screenWidth = 640;   // visible pixels per line
constexpr int screenHeight = 350;  // visible lines
constexpr int storyLinePitch = 32;
constexpr int glyphHeight = 23;
constexpr int blankWidth = 2;  // bytes left by a character without a glyph

struct Where {
    std::string file;
    int line = 0;
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(file + ":" + std::to_string(line) + ": " + what);
    }
};

struct Line {
    Where at;
    std::string text;
};

std::vector<Line> readLines(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(file + ": cannot open");
    std::vector<Line> lines;
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (!text.empty() && text[0] == '#') continue;
        for (char c : text) {
            if (c == '\t') Where{file, number}.fail("tab character (use blanks)");
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                Where{file, number}.fail("character outside printable ASCII");
        }
        lines.push_back({{file, number}, text});
    }
    return lines;
}

bool hasGlyph(char c) { return vd::data::characterMap[static_cast<unsigned char>(c)] != vd::data::noGlyph; }

// Width in bytes of one character as the glyph step advances over it.
int advance(char c) {
    if (!hasGlyph(c)) return blankWidth;
    return vd::data::glyphTable[vd::data::characterMap[static_cast<unsigned char>(c)]].width;
}

int widthInBytes(const std::string& text) {
    int width = 0;
    for (char c : text) width += advance(c);
    return width;
}

// Every character of a GlyphFont text: a glyph, or the blank or '!' which leave a gap.
void checkGlyphCharacters(const std::string& text, const Where& at) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!hasGlyph(c) && c != ' ' && c != '!')
            at.fail("column " + std::to_string(i + 1) + ": '" + std::string(1, c) +
                    "' is not in the GlyphFont's character set (capitals, digits, ' - , . : ? ( ) "
                    "quotes, blank, !)");
    }
}

// Replaces each pair of double quotes by the opening (22h) and closing ('#') marks.
std::string pairQuotes(const std::string& text, const Where& at) {
    std::string out = text;
    bool open = false;
    for (char& c : out) {
        if (c == '#') at.fail("write a closing quotation mark as the second '\"' of a pair");
        if (c == '"') {
            if (open) c = '#';
            open = !open;
        }
    }
    if (open) at.fail("unpaired double quote on this line");
    return out;
}

bool endsWithBlank(const std::string& s) { return !s.empty() && s.back() == ' '; }

// A "{n}" marker: n blanks.
std::optional<std::size_t> parseRun(const std::string& s, std::size_t& pos, const Where& at) {
    if (pos >= s.size() || s[pos] != '{') return std::nullopt;
    const std::size_t close = s.find('}', pos);
    if (close == std::string::npos) at.fail("'{' without '}'");
    const std::string digits = s.substr(pos + 1, close - pos - 1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        at.fail("a blank run is written {n} with n a number");
    pos = close + 1;
    const std::size_t n = std::stoul(digits);
    if (n == 0) at.fail("a blank run of 0");
    return n;
}

// Flowing text: see the file header. Returns the text; `runs` receives each explicit run.
struct Flow {
    std::string text;
    bool pendingJoin = false;  // a body ended; two blanks go in unless a run follows

    void addRun(std::size_t n) {
        text.append(n, ' ');
        pendingJoin = false;
    }
    void addBody(const std::string& body) {
        if (pendingJoin) text += "  ";
        text += body;
        pendingJoin = true;
    }
    void addLine(const Line& line) {
        const std::string& s = line.text;
        if (s.empty()) return;  // blank lines only separate paragraphs in the source
        std::size_t pos = 0;
        if (auto run = parseRun(s, pos, line.at)) addRun(*run);
        std::size_t end = s.size();
        std::optional<std::size_t> trailing;
        if (end > pos && s.back() == '}') {
            const std::size_t open = s.rfind('{');
            if (open == std::string::npos || open < pos) line.at.fail("'}' without '{'");
            std::size_t p = open;
            trailing = parseRun(s, p, line.at);
            end = open;
        }
        const std::string body = s.substr(pos, end - pos);
        if (!body.empty()) {
            if (body.front() == ' ' || body.back() == ' ')
                line.at.fail("blanks at the start or end of a line; write them as {n}");
            if (body.find('{') != std::string::npos || body.find('}') != std::string::npos)
                line.at.fail("a blank run {n} may stand only at the start or end of a line");
            const std::string marked = pairQuotes(body, line.at);
            checkGlyphCharacters(marked, line.at);
            addBody(marked);
        }
        if (trailing) addRun(*trailing);
    }
};

// The runs of blanks of a text: (start, length).
std::vector<std::pair<std::size_t, std::size_t>> blankRuns(const std::string& text) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != ' ') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && text[j] == ' ') ++j;
        runs.push_back({i, j - i});
        i = j;
    }
    return runs;
}

// ---- free texts ----

struct FreeTexts {
    std::string releaseDate;
    std::vector<std::string> contactLines;
    std::vector<std::string> noticeLines;
};

FreeTexts readFreeTexts(const std::string& file) {
    FreeTexts texts;
    std::vector<std::string>* target = nullptr;
    std::vector<std::string> date;
    Where last{file, 0};
    for (const Line& line : readLines(file)) {
        last = line.at;
        if (line.text.empty()) continue;
        if (line.text[0] == '@') {
            if (line.text == "@releaseDate") target = &date;
            else if (line.text == "@contactLines") target = &texts.contactLines;
            else if (line.text == "@noticeLines") target = &texts.noticeLines;
            else line.at.fail("unknown free text " + line.text);
            if (!target->empty()) line.at.fail(line.text + " given twice");
            continue;
        }
        if (!target) line.at.fail("text before the first @name");
        if (line.text.size() > 80) line.at.fail("longer than the 80 columns of a text row");
        if (endsWithBlank(line.text)) line.at.fail("blanks at the end of a line");
        target->push_back(line.text == "." ? std::string() : line.text);
    }
    if (date.size() != 1 || date[0].size() != 10)
        last.fail("the release date must be one line of exactly 10 characters");
    texts.releaseDate = date[0];
    if (texts.contactLines.size() != 6) last.fail("the end page needs exactly 6 contact lines");
    if (texts.noticeLines.size() != 2) last.fail("the end page needs exactly 2 notice lines");
    return texts;
}

// ---- marquees ----

struct MarqueeSpec {
    Where at;
    std::size_t length = 0;
    std::size_t closing = 0;
    Flow flow;
};

std::vector<std::string> readMarquees(const std::string& file) {
    std::vector<MarqueeSpec> specs;
    for (const Line& line : readLines(file)) {
        if (line.text.rfind("@marquee", 0) == 0) {
            MarqueeSpec spec;
            spec.at = line.at;
            int number = 0;
            std::istringstream in(line.text.substr(8));
            if (!(in >> number >> spec.length >> spec.closing))
                line.at.fail("expected @marquee N LENGTH CLOSINGBLANKS");
            if (number != int(specs.size()) + 1) line.at.fail("marquees must be numbered 1, 2, 3 in order");
            specs.push_back(spec);
            continue;
        }
        if (specs.empty()) {
            if (!line.text.empty()) line.at.fail("text before the first @marquee");
            continue;
        }
        specs.back().flow.addLine(line);
    }
    if (specs.size() != 3) throw std::runtime_error(file + ": expected 3 marquee texts");
    std::vector<std::string> texts;
    for (const MarqueeSpec& spec : specs) {
        const std::string& t = spec.flow.text;
        const std::string name = "marquee text " + std::to_string(texts.size() + 1);
        if (t.size() != spec.length)
            spec.at.fail(name + " is " + std::to_string(t.size()) + " characters, wanted " +
                         std::to_string(spec.length));
        const auto runs = blankRuns(t);
        if (runs.empty() || runs.front() != std::pair<std::size_t, std::size_t>{0, 1})
            spec.at.fail(name + " must begin with exactly one blank");
        if (runs.back().first + runs.back().second != t.size() || runs.back().second != spec.closing)
            spec.at.fail(name + " must end with a run of exactly " + std::to_string(spec.closing) + " blanks");
        // A long run must empty the 82-byte band before the next sentence comes in.
        for (const auto& run : runs)
            if (run.second > 2 && (run.second < 41 || run.second > 44))
                spec.at.fail(name + ": a run of " + std::to_string(run.second) +
                             " blanks; sentences are separated by one or two blanks or by 41 to 44");
        texts.push_back(t);
    }
    return texts;
}

// ---- story ----

struct StoryEntry {
    Where at;
    int entry = 0;
    std::size_t length = 0;
    int lines = 0;
    int x = 0, y = 0;
    std::vector<std::string> textLines;
};

std::vector<std::string> readStory(const std::string& file) {
    std::vector<StoryEntry> entries;
    for (const Line& line : readLines(file)) {
        if (!line.text.empty() && line.text[0] == '@') {
            StoryEntry e;
            e.at = line.at;
            char slash = 0, comma = 0;
            std::istringstream in(line.text.substr(1));
            if (!(in >> e.entry >> e.length >> slash >> e.lines >> e.x >> comma >> e.y) || slash != '/' || comma != ',')
                line.at.fail("expected @ENTRY LENGTH/LINES X,Y");
            if (e.entry < 1 || e.entry > 61) line.at.fail("script entries are numbered 1 to 61");
            if (!entries.empty() && e.entry <= entries.back().entry) line.at.fail("entries out of order");
            entries.push_back(e);
            continue;
        }
        if (entries.empty()) {
            if (!line.text.empty()) line.at.fail("text before the first @entry");
            continue;
        }
        if (line.text.empty()) continue;
        if (endsWithBlank(line.text)) line.at.fail("blanks at the end of a line");
        checkGlyphCharacters(line.text, line.at);
        StoryEntry& e = entries.back();
        const int width = e.x + 8 * widthInBytes(line.text);
        if (width > screenWidth)
            line.at.fail("the line reaches x = " + std::to_string(width) + ", past the screen's 640 pixels");
        e.textLines.push_back(line.text);
    }
    std::vector<std::string> texts(62);
    for (const StoryEntry& e : entries) {
        std::string text;
        for (std::size_t i = 0; i < e.textLines.size(); ++i) {
            if (i) text += '\r';
            text += e.textLines[i];
        }
        if (int(e.textLines.size()) != e.lines)
            e.at.fail("entry " + std::to_string(e.entry) + " has " + std::to_string(e.textLines.size()) +
                      " lines, wanted " + std::to_string(e.lines));
        if (text.size() != e.length)
            e.at.fail("entry " + std::to_string(e.entry) + " is " + std::to_string(text.size()) +
                      " characters, wanted " + std::to_string(e.length));
        if (e.y + storyLinePitch * (e.lines - 1) + glyphHeight > screenHeight)
            e.at.fail("entry " + std::to_string(e.entry) + " runs below the screen");
        texts[std::size_t(e.entry)] = text;
    }
    return texts;
}

// ---- end scroll ----

std::string readEndScroll(const std::vector<std::string>& files) {
    Flow flow;
    Where last;
    for (const std::string& file : files)
        for (const Line& line : readLines(file)) {
            flow.addLine(line);
            last = line.at;
        }
    const std::string& t = flow.text;
    std::size_t frames = 0;
    for (char c : t) frames += std::size_t(advance(c));
    if (t.empty() || t[0] != ' ' || (t.size() > 1 && t[1] == ' '))
        last.fail("the end scroll text must open with exactly one blank");
    const std::string ending = "NOW. ";
    if (t.size() < ending.size() + 2 || t.compare(t.size() - ending.size(), ending.size(), ending) != 0 ||
        t[t.size() - ending.size() - 1] != ' ' || t[t.size() - ending.size() - 2] != ' ')
        last.fail("the end scroll text must end with a run of blanks, \"NOW.\" and one blank");
    std::size_t sentenceEnd = t.size() - ending.size();
    while (sentenceEnd > 0 && t[sentenceEnd - 1] == ' ') --sentenceEnd;
    const std::size_t sentenceStart = t.find_last_of(".?", sentenceEnd - 2);
    const std::size_t from = sentenceStart == std::string::npos ? 0 : sentenceStart;
    if (t.substr(from, sentenceEnd - from).find("DOS") == std::string::npos)
        last.fail("the sentence before \"NOW.\" must announce the return to DOS");
    if (t.size() != endScrollLength)
        last.fail("the end scroll text is " + std::to_string(t.size()) + " characters, wanted " +
                  std::to_string(endScrollLength) + " (the run of blanks before \"NOW.\" is the place to adjust)");
    // With the length fixed, only the characters other than blanks move the frame total: each
    // adds its width less the 2 frames of the blank it stands in for.
    if (frames != endScrollFrames)
        last.fail("the end scroll text takes " + std::to_string(frames) + " frames, wanted " +
                  std::to_string(endScrollFrames) + " (blanks do not change that at a fixed length: " +
                  "wider or narrower letters do)");
    return t;
}

// ---- output ----

std::string literal(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\r') out += "\\r";
        else if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out + "\"";
}

// A long text as adjacent literals of at most 96 characters.
std::string longLiteral(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); i += 96) out += "\n    " + literal(s.substr(i, 96));
    return out.empty() ? "\"\"" : out;
}

void write(const std::string& path, const FreeTexts& free, const std::vector<std::string>& marquees,
           const std::vector<std::string>& story, const std::string& endScroll) {
    std::ostringstream out;
    out << "// Generated by textgen from src/data/texts. Do not edit.\n"
        << "#include \"data/texts.h\"\n\nnamespace vd::data {\n\n";
    out << "const char releaseDate[11] = " << literal(free.releaseDate) << ";\n\n";
    out << "const char* const contactLines[6] = {\n";
    for (const auto& l : free.contactLines) out << "    " << literal(l) << ",\n";
    out << "};\n\nconst char* const noticeLines[2] = {\n";
    for (const auto& l : free.noticeLines) out << "    " << literal(l) << ",\n";
    out << "};\n\nconst char* const marqueeTexts[3] = {";
    for (const auto& m : marquees) out << longLiteral(m) << ",\n";
    out << "};\n\nconst char* const storyTexts[62] = {\n";
    for (std::size_t i = 0; i < story.size(); ++i)
        out << "    /* " << i << " */ " << (story[i].empty() ? std::string("nullptr") : literal(story[i])) << ",\n";
    out << "};\n\nconst char endScrollText[] = " << longLiteral(endScroll) << ";\n"
        << "const std::size_t endScrollTextLength = sizeof endScrollText - 1;\n\n}  // namespace vd::data\n";
    std::ofstream file(path, std::ios::binary);
    file << out.str();
    if (!file) throw std::runtime_error(path + ": cannot write");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::cerr << "usage: textgen OUTPUT.cpp FREE.txt MARQUEE.txt STORY.txt ENDSCROLL.txt...\n";
        return 2;
    }
    try {
        const FreeTexts free = readFreeTexts(argv[2]);
        const auto marquees = readMarquees(argv[3]);
        const auto story = readStory(argv[4]);
        const std::string endScroll = readEndScroll(std::vector<std::string>(argv + 5, argv + argc));
        write(argv[1], free, marquees, story, endScroll);
    } catch (const std::exception& e) {
        std::cerr << "textgen: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
