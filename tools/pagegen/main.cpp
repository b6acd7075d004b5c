// pagegen: turns the text-page descriptions (src/data/pages/*.page) into the TextPages of the data
// image: one code page 437 character per cell and the attribute-run list (count in the low byte,
// attribute in the high byte, a count of 0 ending it). The free texts come from the data image's
// texts library.
//
//   pagegen OUTPUT.cpp PAGE.page...   (a page may copy rows of a page named before it)
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/texts.h"

namespace {

constexpr int columns = 80;

struct Page {
    std::string name;
    int rows = 0;
    std::vector<std::uint8_t> characters;
    std::vector<int> attributes;  // -1 until a statement sets it
    std::vector<bool> written;    // a character statement has covered the cell
};

struct Source {
    std::string file;
    int line = 0;
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(file + ":" + std::to_string(line) + ": " + what);
    }
};

// Words of a statement; a quoted word keeps its blanks and may hold \" and \\.
std::vector<std::string> splitWords(const std::string& text, const Source& at) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
        } else if (text[i] == '#') {
            break;
        } else if (text[i] == '"') {
            std::string word = "\"";
            for (++i;; ++i) {
                if (i >= text.size()) at.fail("unterminated text");
                if (text[i] == '"') break;
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                word += text[i];
            }
            ++i;
            words.push_back(word);
        } else {
            std::size_t end = i;
            while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
            words.push_back(text.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

int parseNumber(const std::string& word, int base, const Source& at) {
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(word, &used, base);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != word.size() || word.empty() || value < 0) at.fail("not a number: " + word);
    return value;
}

std::pair<int, int> parseRange(const std::string& word, int limit, const Source& at) {
    const std::size_t dash = word.find('-');
    const int first = parseNumber(word.substr(0, dash), 10, at);
    const int last = dash == std::string::npos ? first : parseNumber(word.substr(dash + 1), 10, at);
    if (first > last || last >= limit) at.fail("range out of bounds: " + word);
    return {first, last};
}

std::vector<int> parseRows(const std::string& word, const Page& page, const Source& at) {
    std::vector<int> rows;
    std::stringstream parts(word);
    std::string part;
    while (std::getline(parts, part, ',')) {
        const auto [first, last] = parseRange(part, page.rows, at);
        for (int r = first; r <= last; ++r) rows.push_back(r);
    }
    return rows;
}

// UTF-8 text to code page 437: printable ASCII, and the arrows and line characters the pages use.
std::vector<std::uint8_t> toCodePage437(const std::string& text, const Source& at) {
    static const std::map<std::string, std::uint8_t> symbols{
        {"\u2191", 0x18}, {"\u2193", 0x19}, {"\u2192", 0x1A}, {"\u2190", 0x1B},
        {"\u2500", 0xC4}, {"\u2584", 0xDC}, {"\u2580", 0xDF}};
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(c);
            ++i;
            continue;
        }
        bool found = false;
        for (const auto& [utf8, code] : symbols) {
            if (text.compare(i, utf8.size(), utf8) == 0) {
                out.push_back(code);
                i += utf8.size();
                found = true;
                break;
            }
        }
        if (!found) at.fail("character not in the pages' set in: " + text);
    }
    return out;
}

void putCharacters(Page& page, int row, int column, const std::vector<std::uint8_t>& text, const Source& at) {
    if (column + static_cast<int>(text.size()) > columns) at.fail("text runs past column 79");
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int cell = row * columns + column + static_cast<int>(i);
        if (page.written[cell]) at.fail("cell " + std::to_string(row) + "," + std::to_string(column + i) + " written twice");
        page.written[cell] = true;
        page.characters[cell] = text[i];
    }
}

// Lines of a free text: one row each.
std::size_t freeTextLines(const std::string& name, const Source& at) {
    if (name == "releaseDate") return 1;
    if (name == "contactLines") return std::size(vd::data::contactLines);
    if (name == "noticeLines") return std::size(vd::data::noticeLines);
    at.fail("no free text " + name);
}

std::string freeText(const std::string& name, std::size_t index) {
    if (name == "releaseDate") return vd::data::releaseDate;
    if (name == "contactLines") return vd::data::contactLines[index];
    return vd::data::noticeLines[index];
}

void statement(Page& page, const std::vector<std::string>& words, const std::map<std::string, Page>& done,
               const Source& at) {
    if (words.size() < 2) at.fail("statement without rows and kind");
    const std::vector<int> rows = parseRows(words[0], page, at);
    const std::string& kind = words[1];
    const auto need = [&](std::size_t n) {
        if (words.size() != n) at.fail(kind + " takes " + std::to_string(n - 2) + " arguments");
    };
    if (kind == "fill") {
        need(4);
        const auto [first, last] = parseRange(words[2], columns, at);
        const int code = parseNumber(words[3], 16, at);
        if (code > 0xFF) at.fail("not a character code: " + words[3]);
        for (int r : rows)
            putCharacters(page, r, first, std::vector<std::uint8_t>(last - first + 1, static_cast<std::uint8_t>(code)), at);
    } else if (kind == "text") {
        need(4);
        if (words[3].empty() || words[3][0] != '"') at.fail("text wants a quoted text");
        const auto text = toCodePage437(words[3].substr(1), at);
        for (int r : rows) putCharacters(page, r, parseNumber(words[2], 10, at), text, at);
    } else if (kind == "free") {
        if (words.size() != 4 && words.size() != 5) at.fail("free takes a column, a name and an optional width");
        const int column = parseNumber(words[2], 10, at);
        const std::size_t lines = freeTextLines(words[3], at);
        if (rows.size() != lines)
            at.fail(words[3] + " has " + std::to_string(lines) + " lines for " + std::to_string(rows.size()) + " rows");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string text = freeText(words[3], i);
            if (words.size() == 5 && static_cast<int>(text.size()) != parseNumber(words[4], 10, at))
                at.fail(words[3] + " must have " + words[4] + " characters, has " + std::to_string(text.size()));
            for (char c : text)
                if (c < 0x20 || c > 0x7E) at.fail(words[3] + " holds a character outside printable ASCII");
            putCharacters(page, rows[i], column, toCodePage437(text, at), at);
        }
    } else if (kind == "attr") {
        for (int r : rows) {
            for (std::size_t w = 2; w < words.size(); ++w) {
                const std::size_t colon = words[w].find(':');
                if (colon == std::string::npos) at.fail("attr wants FIRST-LAST:HEX, not " + words[w]);
                const auto [first, last] = parseRange(words[w].substr(0, colon), columns, at);
                const int value = parseNumber(words[w].substr(colon + 1), 16, at);
                if (value > 0x7F) at.fail("attribute with bit 7 set: " + words[w]);
                for (int c = first; c <= last; ++c) {
                    int& cell = page.attributes[r * columns + c];
                    if (cell >= 0) at.fail("attribute of row " + std::to_string(r) + " column " + std::to_string(c) + " given twice");
                    cell = value;
                }
            }
        }
    } else if (kind == "copy") {
        need(4);
        const auto from = done.find(words[2]);
        if (from == done.end()) at.fail("no earlier page " + words[2]);
        const int first = parseNumber(words[3], 10, at);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const int src = first + static_cast<int>(i);
            if (src >= from->second.rows) at.fail("row " + std::to_string(src) + " not in " + words[2]);
            std::vector<std::uint8_t> text(from->second.characters.begin() + src * columns,
                                           from->second.characters.begin() + (src + 1) * columns);
            putCharacters(page, rows[i], 0, text, at);
            for (int c = 0; c < columns; ++c) {
                int& cell = page.attributes[rows[i] * columns + c];
                if (cell >= 0) at.fail("attribute of row " + std::to_string(rows[i]) + " given twice");
                cell = from->second.attributes[src * columns + c];
            }
        }
    } else {
        at.fail("unknown statement " + kind);
    }
}

Page readPage(const std::string& file, const std::map<std::string, Page>& done) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file);
    Page page;
    Source at{file, 0};
    std::string line;
    while (std::getline(in, line)) {
        ++at.line;
        const auto words = splitWords(line, at);
        if (words.empty()) continue;
        if (words[0] == "page") {
            if (words.size() != 3 || !page.name.empty()) at.fail("one 'page NAME ROWS' per file");
            page.name = words[1];
            page.rows = parseNumber(words[2], 10, at);
            if (page.rows < 1 || page.rows > 25) at.fail("a page has 1 to 25 rows");
            page.characters.assign(page.rows * columns, ' ');
            page.attributes.assign(page.rows * columns, -1);
            page.written.assign(page.rows * columns, false);
            continue;
        }
        if (page.name.empty()) at.fail("statement before 'page NAME ROWS'");
        statement(page, words, done, at);
    }
    for (int cell = 0; cell < page.rows * columns; ++cell)
        if (page.attributes[cell] < 0)
            throw std::runtime_error(file + ": no attribute for row " + std::to_string(cell / columns) + " column " +
                                     std::to_string(cell % columns));
    return page;
}

// Runs of equal attributes over the whole page, rows joined, at most 255 cells each.
std::vector<std::uint16_t> attributeRuns(const Page& page) {
    std::vector<std::uint16_t> runs;
    std::size_t cell = 0;
    while (cell < page.attributes.size()) {
        const int value = page.attributes[cell];
        std::size_t count = 0;
        while (cell < page.attributes.size() && page.attributes[cell] == value && count < 255) {
            ++cell;
            ++count;
        }
        runs.push_back(static_cast<std::uint16_t>(value << 8 | count));
    }
    runs.push_back(0);
    return runs;
}

std::string hexByte(unsigned v, int digits) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

void writeSource(const std::vector<Page>& pages, const std::string& file) {
    std::ostringstream out;
    out << "// Generated by pagegen from src/data/pages; do not edit.\n"
           "#include \"data/pages/pages.h\"\n\nnamespace vd::data {\nnamespace {\n";
    for (const Page& page : pages) {
        out << "\nconstexpr std::uint8_t " << page.name << "Characters[" << page.characters.size() << "] = {";
        for (std::size_t i = 0; i < page.characters.size(); ++i)
            out << (i % 16 ? " " : "\n    ") << hexByte(page.characters[i], 2) << ',';
        out << "\n};\nconstexpr std::uint16_t " << page.name << "Runs[] = {";
        const auto runs = attributeRuns(page);
        for (std::size_t i = 0; i < runs.size(); ++i) out << (i % 10 ? " " : "\n    ") << hexByte(runs[i], 4) << ',';
        out << "\n};\n";
    }
    out << "\n}  // namespace\n\n";
    for (const Page& page : pages)
        out << "const TextPage " << page.name << "{" << page.name << "Characters, " << page.name << "Runs};\n";
    out << "\n}  // namespace vd::data\n";
    std::ofstream f(file, std::ios::binary);
    f << out.str();
    if (!f) throw std::runtime_error("cannot write " + file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: pagegen OUTPUT.cpp PAGE.page...\n";
        return 2;
    }
    try {
        std::map<std::string, Page> done;
        std::vector<Page> pages;
        for (int i = 2; i < argc; ++i) {
            Page page = readPage(argv[i], done);
            if (done.count(page.name)) throw std::runtime_error(std::string(argv[i]) + ": page " + page.name + " twice");
            done[page.name] = page;
            pages.push_back(std::move(page));
        }
        writeSource(pages, argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "pagegen: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
