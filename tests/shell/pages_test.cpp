// The five text pages as built against their sources in src/data/pages, the stored run format,
// and drawTextPage.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data/pages/pages.h"
#include "data/texts.h"
#include "pc/pc.h"
#include "shell/harness.h"
#include "shell/textpage.h"

namespace vd {
namespace {

// Cell indexes in these tests are row * columns + column, so a page of 25 rows holds 2000 cells
// and one of 24 rows 1920.
constexpr int columns = 80;

// A page as its source describes it, read here on its own: the cells no statement writes are
// blanks; `attributes` holds -1 where no statement gives one, `statementLine` the source line
// that gave each cell's attribute.
struct SourcePage {
    // Stays 0 until a `page` statement is read, which is how a source that could not be opened
    // shows up later.
    int rows = 0;
    std::vector<std::uint8_t> characters;
    std::vector<int> attributes;
    std::vector<int> statementLine;
};

// Splits a source line at blanks and tabs. A quoted word keeps its opening quote and loses the
// closing one, so `"a b"` comes out as `"a b`; the mark leaves an empty quoted text as a word of
// its own. A `#` starts a comment only where a word could start: in `a#b` it is an ordinary
// character, and between quotes it is text.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
        } else if (line[i] == '#') {
            break;
        } else if (line[i] == '"') {
            std::string w = "\"";
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                // A backslash gives way to the character after it, so \" puts a quote into the
                // text instead of ending it.
                if (line[i] == '\\') ++i;
                w += line[i];
            }
            ++i;
            out.push_back(w);
        } else {
            const std::size_t end = line.find_first_of(" \t", i);
            // With no blank left, `end` is npos and the length is huge; substr cuts it to what the
            // line still holds.
            out.push_back(line.substr(i, end - i));
            i = end == std::string::npos ? line.size() : end;
        }
    }
    return out;
}

// "3", "3-7" -> first and last.
std::pair<int, int> range(const std::string& w) {
    const std::size_t dash = w.find('-');
    // Without a dash the length is npos, so the whole word is the number and "3" gives {3, 3}.
    const int first = std::stoi(w.substr(0, dash));
    return {first, dash == std::string::npos ? first : std::stoi(w.substr(dash + 1))};
}

// "1,4-6" gives 1, 4, 5, 6. The order as written is kept, because `free` and `copy` pair the i-th
// row of this list with the i-th line or row they take.
std::vector<int> rowList(const std::string& w) {
    std::vector<int> rows;
    std::stringstream parts(w);
    std::string part;
    while (std::getline(parts, part, ',')) {
        const auto [first, last] = range(part);
        for (int r = first; r <= last; ++r) rows.push_back(r);
    }
    return rows;
}

// The code page 437 bytes of a source text: ASCII and the few symbols the pages write in UTF-8.
std::string codePage437(const std::string& text) {
    static const std::map<std::string, char> symbols{{"\u2191", '\x18'}, {"\u2193", '\x19'}, {"\u2192", '\x1A'},
                                                     {"\u2190", '\x1B'}, {"\u2500", '\xC4'}, {"\u2584", '\xDC'},
                                                     {"\u2580", '\xDF'}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool symbol = false;
        // Each symbol takes three bytes in UTF-8 but one cell on the page, so a match adds one
        // byte and skips the whole sequence. Without this the text after an arrow would land two
        // columns too far right.
        for (const auto& [utf8, code] : symbols)
            if (text.compare(i, utf8.size(), utf8) == 0) {
                out += code;
                i += utf8.size();
                symbol = true;
                break;
            }
        // Bytes that start no known symbol pass through unchanged. That is right for ASCII; a
        // symbol missing from the table would come out as several cells and fail the comparison.
        if (!symbol) out += text[i++];
    }
    return out;
}

// Looks up a text that a page source names but does not spell out. `index` picks the line within a
// group and has no effect on the release date. An unknown name fails the test and yields an empty
// string, so nothing is written for it.
std::string freeLine(const std::string& name, std::size_t index) {
    if (name == "releaseDate") return data::releaseDate;
    if (name == "contactLines") return data::contactLines[index];
    if (name == "noticeLines") return data::noticeLines[index];
    ADD_FAILURE() << "no free text " << name;
    return {};
}

// Carries out the statements from top to bottom, so a later one overwrites the cells of an earlier
// one. The `page` statement has to come first, since it sizes the three arrays the others index.
// `earlier` holds the pages already read, for `copy` to take rows from.
SourcePage readSource(const std::string& file, const std::map<std::string, SourcePage>& earlier) {
    std::ifstream in(std::string(VD_PAGE_DIR) + "/" + file);
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void. An
    // unopened file gives a page of 0 rows, which the cell comparison refuses before it looks at
    // any cell.
    EXPECT_TRUE(in) << file;
    SourcePage page;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::vector<std::string> w = words(line);
        if (w.empty()) continue;
        if (w[0] == "page") {
            page.rows = std::stoi(w[2]);
            page.characters.assign(page.rows * columns, ' ');
            page.attributes.assign(page.rows * columns, -1);
            page.statementLine.assign(page.rows * columns, 0);
            continue;
        }
        const std::vector<int> rows = rowList(w[0]);
        // Writes characters and leaves attributes alone; colours come from `attr` and `copy`, so
        // text and colour statements can stand in either order.
        const auto put = [&](int row, int column, const std::string& text) {
            for (std::size_t i = 0; i < text.size(); ++i)
                page.characters[row * columns + column + i] = static_cast<std::uint8_t>(text[i]);
        };
        const auto giveAttribute = [&](int row, int column, int value) {
            page.attributes[row * columns + column] = value;
            page.statementLine[row * columns + column] = number;
        };
        if (w[1] == "fill") {
            const auto [first, last] = range(w[2]);
            // Both ends of the column range are filled: 2-5 makes a string of 5 - 2 + 1 = 4
            // characters. The fill byte is read as hex, the columns as decimal.
            for (int r : rows) put(r, first, std::string(last - first + 1, static_cast<char>(std::stoi(w[3], nullptr, 16))));
        } else if (w[1] == "text") {
            // substr(1) drops the opening quote that words() leaves on a quoted word.
            for (int r : rows) put(r, std::stoi(w[2]), codePage437(w[3].substr(1)));
        } else if (w[1] == "free") {
            for (std::size_t i = 0; i < rows.size(); ++i) put(rows[i], std::stoi(w[2]), freeLine(w[3], i));
        } else if (w[1] == "attr") {
            for (int r : rows)
                for (std::size_t k = 2; k < w.size(); ++k) {
                    // From the third word on, each word is columns, a colon and a hex attribute:
                    // 3-6:1F gives columns 3 to 6 the attribute 0x1F.
                    const std::size_t colon = w[k].find(':');
                    const auto [first, last] = range(w[k].substr(0, colon));
                    for (int c = first; c <= last; ++c) giveAttribute(r, c, std::stoi(w[k].substr(colon + 1), nullptr, 16));
                }
        } else if (w[1] == "copy") {
            // at() throws if the named page has not been read yet, so a page must come after the
            // ones it copies from.
            const SourcePage& from = earlier.at(w[2]);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                // Source rows are consecutive from w[3], whatever gaps the target list has:
                // targets 5,8 with a start of 2 take rows 2 and 3.
                const int source = std::stoi(w[3]) + static_cast<int>(i);
                for (int c = 0; c < columns; ++c) {
                    page.characters[rows[i] * columns + c] = from.characters[source * columns + c];
                    // The cell is credited to the `copy` line of this source, not to the line in
                    // the other page. An attribute of -1 is copied as it is, so a cell with none
                    // there has none here either.
                    giveAttribute(rows[i], c, from.attributes[source * columns + c]);
                }
            }
        } else {
            ADD_FAILURE() << file << ":" << number << ": a statement this test does not know: " << w[1];
        }
    }
    return page;
}

// The stored attribute-run list, decoded cell by cell; checks the format on the way: counts of
// 1 to 255, bit 7 clear, the counts adding up to the page's cells, then the end word.
std::vector<int> decodeRuns(const data::TextPage& page, std::size_t cells) {
    std::vector<int> out;
    for (const std::uint16_t* run = page.attributeRuns;; ++run) {
        // The low byte is the count and the high byte the attribute: 0x1F03 means 3 cells of 0x1F.
        const int count = *run & 0xFF, attribute = *run >> 8;
        if (count == 0) {
            EXPECT_EQ(attribute, 0) << "the end word is 0000h";
            break;
        }
        EXPECT_EQ(attribute & 0x80, 0) << "bit 7 of an attribute";
        out.insert(out.end(), count, attribute);
        // Ends the walk once there are more cells than the page can hold, so a list without its
        // end word is not followed on and on through memory. The size check below then reports it.
        if (out.size() > cells) break;
    }
    EXPECT_EQ(out.size(), cells) << "the run counts must add up to the page's cells";
    return out;
}

struct BuiltPage {
    const char* name;
    const data::TextPage& page;
    const char* source;
};
// The order matters twice: a page comes after those it copies from, and the row counts in
// CoverTheirRowsAndShowEveryCharacterTheyHold are matched to this table by index. The names are
// also the keys that `copy` statements look up.
const BuiltPage builtPages[] = {{"menuPage", data::menuPage, "menu.page"},
                                {"informationPage", data::informationPage, "information.page"},
                                {"soundBlasterWarningPage", data::soundBlasterWarningPage, "soundblaster.page"},
                                {"tooSlowPage", data::tooSlowPage, "tooslow.page"},
                                {"endPage", data::endPage, "end.page"}};

// Each page in the order the build converts them (the end page copies the menu's title).
std::map<std::string, SourcePage> readSources() {
    std::map<std::string, SourcePage> sources;
    // The map is passed while it is still being filled, so each source sees the pages listed
    // before it.
    for (const BuiltPage& built : builtPages) sources[built.name] = readSource(built.source, sources);
    return sources;
}

TEST(TextPages, EveryCellIsAsItsSourceSays) {
    const std::map<std::string, SourcePage> sources = readSources();
    for (const BuiltPage& built : builtPages) {
        SCOPED_TRACE(built.source);
        const SourcePage& want = sources.at(built.name);
        ASSERT_GT(want.rows, 0);
        const std::size_t cells = static_cast<std::size_t>(want.rows) * columns;
        for (int row = 0; row < want.rows; ++row) {
            // Whole rows are compared as strings, so a mismatch prints the full line of text
            // instead of single cells.
            const std::string got(reinterpret_cast<const char*>(built.page.characters) + row * columns, columns);
            const std::string expected(reinterpret_cast<const char*>(want.characters.data()) + row * columns, columns);
            EXPECT_EQ(got, expected) << "characters of row " << row;
        }
        // Attributes region by region, as the source's statements give them.
        const std::vector<int> attributes = decodeRuns(built.page, cells);
        // Has to stop the test here: the loop below indexes `attributes` up to `cells`, and a
        // short run list would be read past its end.
        ASSERT_EQ(attributes.size(), cells);
        for (std::size_t cell = 0; cell < cells; ++cell) {
            ASSERT_GE(want.attributes[cell], 0) << "the source gives no attribute to row " << cell / columns << " column "
                                                << cell % columns;
            ASSERT_EQ(attributes[cell], want.attributes[cell])
                << "row " << cell / columns << " column " << cell % columns << ", from line "
                << want.statementLine[cell] << " of the source";
        }
    }
}

TEST(TextPages, CoverTheirRowsAndShowEveryCharacterTheyHold) {
    const int rows[] = {24, 25, 25, 25, 25};  // the menu leaves row 24 to the mode set
    for (std::size_t i = 0; i < std::size(builtPages); ++i) {
        const BuiltPage& built = builtPages[i];
        SCOPED_TRACE(built.source);
        const std::size_t cells = static_cast<std::size_t>(rows[i]) * columns;
        const std::vector<int> attributes = decodeRuns(built.page, cells);
        ASSERT_EQ(attributes.size(), cells);
        for (std::size_t cell = 0; cell < cells; ++cell) {
            // A blank shows nothing but its background, so equal colours are harmless there.
            if (built.page.characters[cell] == ' ') continue;
            // The foreground is bits 0-3 and the background bits 4-6: 0x4E is colour 14 on colour
            // 4.
            const int foreground = attributes[cell] & 0x0F, background = attributes[cell] >> 4 & 0x07;
            EXPECT_NE(foreground, background) << "an unseen character at row " << cell / columns << " column "
                                              << cell % columns;
        }
    }
}

TEST(TextPages, TheMenusHighlightCellsLieInOnePanelColourEach) {
    // The menu recolours cells 3-6, 22-33 and 60-65 of the entry rows 16-21 and gives an entry
    // back the colour of the panel it stands in, which it takes to be the same on every row.
    const std::vector<int> attributes = decodeRuns(data::menuPage, 24 * columns);
    ASSERT_EQ(attributes.size(), 24u * columns);
    // Each range encloses one group of highlight cells: 3-6 lie in 2-18, 22-33 in 21-56 and 60-65
    // in 59-77.
    for (auto [panelFirst, panelLast] : {std::pair{2, 18}, {21, 56}, {59, 77}}) {
        const int panel = attributes[16 * columns + panelFirst];
        for (int row = 16; row <= 21; ++row)
            for (int col = panelFirst; col <= panelLast; ++col)
                EXPECT_EQ(attributes[row * columns + col], panel) << "row " << row << " column " << col;
    }
}

TEST(DrawTextPage, WritesCellsFromTheTopLeftAndLeavesTheRestAlone) {
    pc::Pc pc;
    pc::powerOn(pc, {});
    // Row 24 as something other than the mode set's blanks, to see the 1920-cell menu page
    // stop at row 23.
    for (int col = 0; col < 80; ++col) {
        // Text memory holds two bytes a cell, character then attribute. Row 24 starts at cell 24 *
        // 80 = 1920, which is byte 3840.
        pc.ega.text[(24 * 80 + col) * 2] = 'x';
        pc.ega.text[(24 * 80 + col) * 2 + 1] = 0x4E;
    }
    const pc::Time before = pc.now;
    shell::drawTextPage(pc, data::menuPage);
    EXPECT_GT(pc.now, before) << "writing 1920 cells takes time";
    const std::vector<int> attributes = decodeRuns(data::menuPage, 1920);
    for (int cell = 0; cell < 1920; ++cell) {
        ASSERT_EQ(pc.ega.text[cell * 2], data::menuPage.characters[cell]) << cell;
        ASSERT_EQ(pc.ega.text[cell * 2 + 1], attributes[cell]) << cell;
    }
    EXPECT_EQ(shelltest::rowText(pc.ega.text.data(), 24), std::string(80, 'x'));
    EXPECT_EQ(shelltest::rowAttributes(pc.ega.text.data(), 24), std::vector<std::uint8_t>(80, 0x4E));

    // A 2000-cell page covers row 24 too.
    shell::drawTextPage(pc, data::tooSlowPage);
    EXPECT_EQ(shelltest::rowText(pc.ega.text.data(), 24), std::string(80, ' '));
    EXPECT_EQ(shelltest::rowAttributes(pc.ega.text.data(), 24), std::vector<std::uint8_t>(80, 0x09));
}

TEST(DrawTextPage, FollowsTheRunsWhateverTheirSplit) {
    // A hand-made page: runs of 3 and 255 and 2 cells, then the end word; nothing after it is drawn.
    std::vector<std::uint8_t> chars(300);
    // Neighbouring cells get different letters, so a page drawn one cell off would not match.
    for (int i = 0; i < 300; ++i) chars[i] = static_cast<std::uint8_t>('A' + i % 26);
    // 3 + 255 + 2 = 260 cells, with 255 the largest count a run can hold. If drawing went past the
    // end word, 0x7020 would add 32 cells of 0x70.
    const std::uint16_t runs[] = {0x1F03, 0x07FF, 0x4E02, 0x0000, 0x7020};
    pc::Pc pc;
    pc::powerOn(pc, {});
    shell::drawTextPage(pc, data::TextPage{chars.data(), runs});
    for (int cell = 0; cell < 260; ++cell) {
        EXPECT_EQ(pc.ega.text[cell * 2], chars[cell]);
        EXPECT_EQ(pc.ega.text[cell * 2 + 1], cell < 3 ? 0x1F : cell < 258 ? 0x07 : 0x4E) << cell;
    }
    // chars[260] is 'A', as 260 is a multiple of 26, so a blank here shows that the cell was not
    // drawn.
    EXPECT_EQ(pc.ega.text[260 * 2], ' ') << "the end word stops the page";
    EXPECT_EQ(pc.ega.text[260 * 2 + 1], 0x07);
}

}  // namespace
}  // namespace vd
