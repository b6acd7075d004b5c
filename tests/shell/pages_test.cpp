// The five text pages against their tables, the stored run format, and drawTextPage.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/pages/pages.h"
#include "data/texts.h"
#include "pc/pc.h"
#include "shell/harness.h"
#include "shell/textpage.h"

namespace vd {
namespace {

struct Span {
    int first, last;
    std::uint8_t value;
};

// A page as its table gives it: blanks, then texts and runs of line characters, and the
// attribute spans of each row.
struct ExpectedPage {
    int rows;
    std::vector<std::uint8_t> characters;
    std::vector<int> attributes;

    explicit ExpectedPage(int rowCount)
        : rows(rowCount), characters(rowCount * 80, ' '), attributes(rowCount * 80, -1) {}
    void text(int row, int column, const std::string& s) {
        ASSERT_LE(column + s.size(), 80u) << s;
        std::memcpy(&characters[row * 80 + column], s.data(), s.size());
    }
    void fill(int row, int first, int last, std::uint8_t code) {
        for (int c = first; c <= last; ++c) characters[row * 80 + c] = code;
    }
    void attrs(std::initializer_list<int> rowList, std::initializer_list<Span> spans) {
        for (int row : rowList)
            for (const Span& s : spans)
                for (int c = s.first; c <= s.last; ++c) attributes[row * 80 + c] = s.value;
    }
    void attrsRange(int first, int last, std::uint8_t value) {
        for (int row = first; row <= last; ++row) attrs({row}, {{0, 79, value}});
    }
};

// The stored attribute-run list, decoded cell by cell; checks the format on the way.
std::vector<int> decodeRuns(const data::TextPage& page, std::size_t cells) {
    std::vector<int> out;
    for (const std::uint16_t* run = page.attributeRuns;; ++run) {
        const int count = *run & 0xFF, attribute = *run >> 8;
        if (count == 0) break;
        EXPECT_EQ(attribute & 0x80, 0) << "bit 7 of an attribute";
        out.insert(out.end(), count, attribute);
        if (out.size() > cells) break;
    }
    return out;
}

void expectPage(const data::TextPage& page, const ExpectedPage& want) {
    const std::size_t cells = static_cast<std::size_t>(want.rows) * 80;
    const std::vector<int> attributes = decodeRuns(page, cells);
    ASSERT_EQ(attributes.size(), cells) << "the run counts must add up to the page's cells";
    for (int row = 0; row < want.rows; ++row) {
        std::string got(reinterpret_cast<const char*>(page.characters) + row * 80, 80);
        std::string expected(reinterpret_cast<const char*>(want.characters.data()) + row * 80, 80);
        EXPECT_EQ(got, expected) << "characters of row " << row;
        for (int col = 0; col < 80; ++col) {
            ASSERT_GE(want.attributes[row * 80 + col], 0) << "test table misses row " << row << " col " << col;
            EXPECT_EQ(attributes[row * 80 + col], want.attributes[row * 80 + col]) << "attribute of row " << row << " column " << col;
        }
    }
}

constexpr std::uint8_t lowerHalf = 0xDC, upperHalf = 0xDF, line = 0xC4;

ExpectedPage menuTable() {
    ExpectedPage p(24);
    p.fill(0, 33, 45, lowerHalf);
    p.attrs({0, 4}, {{0, 32, 0x00}, {33, 46, 0x05}, {47, 79, 0x00}});
    p.fill(1, 7, 24, upperHalf);
    p.fill(1, 54, 71, upperHalf);
    p.attrs({1, 3}, {{0, 6, 0x00}, {7, 24, 0x50}, {25, 53, 0x10}, {54, 71, 0x50}, {72, 79, 0x00}});
    p.text(2, 11, data::releaseDate);
    p.text(2, 31, "THE VELDRIME DEMO");
    p.text(2, 58, "by Gorthix");
    p.attrs({2}, {{0, 6, 0x00}, {7, 24, 0x5D}, {25, 53, 0x1B}, {54, 71, 0x5D}, {72, 79, 0x00}});
    p.fill(3, 7, 24, lowerHalf);
    p.fill(3, 54, 71, lowerHalf);
    p.fill(4, 33, 45, upperHalf);
    p.attrs({5}, {{0, 79, 0x00}});
    p.text(6, 7, "WARNING:");
    p.text(6, 19, "The demo you are about to see suffers from");
    p.attrs({6}, {{0, 14, 0x05}, {15, 79, 0x09}});
    p.fill(7, 23, 55, upperHalf);
    p.text(8, 24, "SERIOUSLY BAD GRAPHICS SYNDROME");
    p.fill(9, 23, 55, lowerHalf);
    p.attrs({7, 8, 9}, {{0, 22, 0x00}, {23, 55, 0x50}, {56, 79, 0x00}});
    p.text(10, 27, "Well, it is EGA after all.");
    p.text(11, 4, "Therefore, the careful selection of musical output device is recommended.");
    p.text(12, 8, "You can also select the number of stars in the Starfield section.");
    p.attrsRange(10, 12, 0x09);
    for (int row : {13, 22})
        for (auto [a, b] : {std::pair{2, 18}, {21, 56}, {59, 77}}) p.fill(row, a, b, row == 13 ? upperHalf : lowerHalf);
    p.attrs({13, 15, 22}, {{0, 1, 0x00}, {2, 18, 0x50}, {19, 20, 0x00}, {21, 56, 0x10}, {57, 58, 0x00}, {59, 77, 0x50}, {78, 79, 0x00}});
    p.attrs({14, 16, 17, 18, 19, 20, 21},
            {{0, 1, 0x00}, {2, 18, 0x5D}, {19, 20, 0x00}, {21, 56, 0x1B}, {57, 58, 0x00}, {59, 77, 0x5D}, {78, 79, 0x00}});
    p.text(14, 3, "No. of Stars:");
    p.text(14, 22, "Output device:");
    p.text(14, 60, "Mixing Rate:");
    p.fill(15, 3, 17, line);
    p.fill(15, 22, 55, line);
    p.fill(15, 60, 76, line);
    p.text(16, 3, "1600 (486)");
    p.text(16, 22, "Soundblaster (that'll do nicely)");
    p.text(16, 60, "20 kHz (wow!)");
    p.text(17, 3, "1200 (386 DX)");
    p.text(17, 22, "D/A on LTP1  (pretty good)");
    p.text(17, 60, "16 kHz (decent)");
    p.text(18, 4, "800 (386 SX)");
    p.text(18, 22, "D/A on LTP2  (much the same)");
    p.text(18, 60, "12 kHz (hmmm..)");
    p.text(19, 4, "400 (20MHz AT)");
    p.text(19, 22, "PC Speaker   (only as last resort)");
    p.text(19, 61, "8 kHz (bearable)");
    p.text(20, 4, "200 (10MHz AT)");
    p.text(20, 61, "4 kHz (yuk!)");
    p.text(21, 4, "100 (Joke)");
    p.text(21, 22, "N.B.  D/A = Covox = Disney SS");
    p.text(21, 61, "None  (don't)");
    p.text(23, 3, "\x18/\x19 Change selection");
    p.text(23, 26, "\x1B/\x1A Change menu");
    p.text(23, 44, "ENTER - Run the Demo");
    p.text(23, 67, "ESC - Quit");
    p.attrsRange(23, 23, 0x09);
    return p;
}

// Information, warning and too-slow pages share their attributes.
ExpectedPage notePage() {
    ExpectedPage p(25);
    p.attrsRange(0, 0, 0x00);
    p.attrsRange(1, 22, 0x09);
    p.attrsRange(23, 23, 0x0B);
    p.attrsRange(24, 24, 0x09);
    return p;
}

TEST(TextPages, MenuPage) { expectPage(data::menuPage, menuTable()); }

TEST(TextPages, InformationPage) {
    ExpectedPage p = notePage();
    p.text(7, 11, "Please note that the Demo was designed for EGA machines, so if");
    p.text(8, 7, "you are running it on  a  VGA  machine,  the  increased frame rate");
    p.text(9, 7, "means that, occasionally, the demo gets ahead of the music.");
    p.text(10, 11, "If this does happen, the demo will wait for the music to catch");
    p.text(11, 7, "up, but for a while it may seem as if nothing is happening, or the");
    p.text(12, 7, "machine has crashed.");
    p.text(13, 11, "Please be patient, especially if you have selected not to have");
    p.text(14, 7, "music, in which case the  occasional  pause  will seem even longer");
    p.text(15, 7, "and more infuriating - it's usually worth it.");
    p.text(23, 5, "During the demo you can press SPACE to skip sections, and ESC to quit.");
    expectPage(data::informationPage, p);
}

TEST(TextPages, SoundBlasterWarningPage) {
    ExpectedPage p = notePage();
    p.text(6, 17, "WARNING: Could not detect a Soundblaster Card");
    p.text(10, 15, "If the base port address of your SB card is other");
    p.text(11, 14, "than 220h,  you may specify it on the command line:");
    p.text(13, 33, "VELDRIME /220");
    p.text(15, 22, "will set the base address to 220h.");
    p.text(23, 8, "Press R to Reselect,  ESC to quit,  or any other key to continue.");
    expectPage(data::soundBlasterWarningPage, p);
}

TEST(TextPages, TooSlowPage) {
    ExpectedPage p = notePage();
    p.text(4, 17, "Hi there,  this is the VELDRIME demo speaking.");
    p.text(6, 24, "Something tells me that either:");
    p.text(8, 7, "1:  Your computer isn't fast enough to run this demo.");
    p.text(9, 7, "2:  You have selected a music playback frequency which is too high.");
    p.text(10, 7, "3:  Gorthix has cocked it up again and this message is inappropriate.");
    p.text(12, 19, "Depending on which of the above is true,");
    p.text(13, 22, "you now have the following options:");
    p.text(15, 7, "1:  As your computer is too slow,  you might as well quit.");
    p.text(16, 7, "2:  You should quit, re-run the demo, and select a lower frequency.");
    p.text(17, 7, "3:  Oops, Gorthix looks a right wally now.  Sorry about that.");
    p.text(23, 19, "Press ESC to quit,  or SPACE to continue.");
    expectPage(data::tooSlowPage, p);
}

TEST(TextPages, EndPage) {
    const ExpectedPage menu = menuTable();
    ExpectedPage p(25);
    p.text(0, 35, "That was");
    p.attrsRange(0, 0, 0x09);
    for (int row = 1; row <= 5; ++row)
        for (int col = 0; col < 80; ++col) {
            p.characters[row * 80 + col] = menu.characters[(row - 1) * 80 + col];
            p.attributes[row * 80 + col] = menu.attributes[(row - 1) * 80 + col];
        }
    p.attrsRange(6, 6, 0x09);
    for (int i = 0; i < 6; ++i) p.text(7 + i, 0, data::contactLines[i]);
    p.attrsRange(7, 12, 0x09);
    p.fill(13, 0, 79, line);
    p.attrsRange(13, 13, 0x07);
    p.text(14, 0, data::noticeLines[0]);
    p.text(15, 0, data::noticeLines[1]);
    p.attrsRange(14, 15, 0x09);
    p.fill(16, 0, 79, line);
    p.attrsRange(16, 24, 0x07);
    expectPage(data::endPage, p);
}

TEST(DrawTextPage, WritesCellsFromTheTopLeftAndLeavesTheRestAlone) {
    pc::Pc pc;
    pc::powerOn(pc, {});
    // Row 24 as something other than the mode set's blanks, to see the 1920-cell menu page
    // stop at row 23.
    for (int col = 0; col < 80; ++col) {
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
    for (int i = 0; i < 300; ++i) chars[i] = static_cast<std::uint8_t>('A' + i % 26);
    const std::uint16_t runs[] = {0x1F03, 0x07FF, 0x4E02, 0x0000, 0x7020};
    pc::Pc pc;
    pc::powerOn(pc, {});
    shell::drawTextPage(pc, data::TextPage{chars.data(), runs});
    for (int cell = 0; cell < 260; ++cell) {
        EXPECT_EQ(pc.ega.text[cell * 2], chars[cell]);
        EXPECT_EQ(pc.ega.text[cell * 2 + 1], cell < 3 ? 0x1F : cell < 258 ? 0x07 : 0x4E) << cell;
    }
    EXPECT_EQ(pc.ega.text[260 * 2], ' ') << "the end word stops the page";
    EXPECT_EQ(pc.ega.text[260 * 2 + 1], 0x07);
}

}  // namespace
}  // namespace vd
