// The texts of the data image: the facts the opening, the finale, the end scroller and the text
// pages rely on, checked on the built image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/fonts.h"
#include "data/texts.h"

namespace vd::data {
namespace {

// Blanks and '!' have no glyph but are allowed in the texts; any other character without a glyph
// is refused. The cast keeps codes from 80h up from becoming negative indices where char is
// signed.
bool drawable(char c) {
    return characterMap[static_cast<unsigned char>(c)] != noGlyph || c == ' ' || c == '!';
}

// A character counts as many frames as its glyph is bytes wide, and one without a glyph counts 2.
// "W " gives 5 + 2 = 7.
int frameWidth(char c) {
    const std::uint8_t glyph = characterMap[static_cast<unsigned char>(c)];
    return glyph == noGlyph ? 2 : glyphTable[glyph].width;
}

// Returns the runs from left to right, a closing run included: "A  B " gives 2, 1.
std::vector<std::size_t> blankRunLengths(const std::string& text) {
    std::vector<std::size_t> runs;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t j = i;
        while (j < text.size() && text[j] == ' ') ++j;
        if (j > i) runs.push_back(j - i);
        // Jumps behind a run, or steps over one other character, so i grows on each pass and the
        // loop ends.
        i = j == i ? i + 1 : j;
    }
    return runs;
}

TEST(MarqueeTexts, LengthsBlankRunsAndQuotedSentences) {
    const struct {
        std::size_t length, closing;
        std::vector<std::string> sentences;
    } wanted[3] = {
        {824, 44, {}},
        {229, 41, {"NO OTHER DEMO LOOKS LIKE IT OR SOUNDS LIKE IT.", "FORTUNATELY."}},
        {175, 41, {"AND IT MIGHT JUST WORK . . . ."}},
    };
    for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE(m + 1);
        const std::string text = marqueeTexts[m];
        EXPECT_EQ(text.size(), wanted[m].length);
        for (char c : text) EXPECT_TRUE(drawable(c)) << c;
        for (char c : text) EXPECT_FALSE(c >= 'a' && c <= 'z') << "marquees are in upper case";
        // One leading blank exactly. It also makes sure that runs is not empty, which runs.back()
        // below requires.
        ASSERT_EQ(text[0], ' ');
        EXPECT_NE(text[1], ' ');
        const auto runs = blankRunLengths(text);
        EXPECT_EQ(runs.back(), wanted[m].closing);
        // With 229 characters and 41 closing blanks, the last other character must be at index
        // 187.
        EXPECT_EQ(text.find_last_not_of(' '), text.size() - wanted[m].closing - 1);
        // Every run but the joins inside sentences is long enough to empty the band (82 bytes).
        int separators = 0;
        for (std::size_t run : runs) {
            if (run > 2) {
                // A blank is 2 bytes wide in frameWidth, so 41 blanks cover just the 82 bytes of
                // the band.
                EXPECT_GE(run, 41u);
                EXPECT_LE(run, 44u);
                ++separators;
            }
        }
        // The closing run counts as one separator, so at least one more must lie inside the text.
        EXPECT_GE(separators, 2) << "the sentences leave view one by one";
        for (const auto& s : wanted[m].sentences) EXPECT_NE(text.find(s), std::string::npos) << s;
    }
    // The third ends with its quoted sentence just before the closing run.
    const std::string third = marqueeTexts[2];
    // The sentence has 30 characters; in a text of 175 it starts at 175 - 41 - 30 = 104.
    EXPECT_EQ(third.substr(third.size() - 41 - 30, 30), "AND IT MIGHT JUST WORK . . . .");
}

TEST(StoryTexts, EveryEntryHasItsLengthAndLineCount) {
    // Entry: length in bytes before the 0 (line breaks included), number of lines; 0 = no text.
    const int wanted[62][2] = {
        {0, 0},  {0, 0},   {17, 1}, {18, 1}, {15, 1}, {30, 2}, {32, 2},  {36, 2}, {41, 2}, {9, 1},
        {3, 1},  {2, 1},   {8, 1},  {20, 1}, {38, 2}, {0, 0},  {28, 2},  {0, 0},  {35, 2}, {0, 0},
        {20, 1}, {50, 2},  {139, 6}, {15, 1}, {79, 3}, {30, 2}, {22, 1}, {27, 1}, {27, 1}, {34, 2},
        {52, 2}, {4, 1},   {58, 3}, {52, 2}, {34, 2}, {18, 1}, {64, 3},  {36, 2}, {55, 3}, {31, 2},
        {56, 3}, {0, 0},   {11, 1}, {0, 0},  {18, 1}, {38, 2}, {5, 1},   {82, 3}, {86, 4}, {0, 0},
        {78, 3}, {0, 0},   {69, 3}, {0, 0},  {43, 2}, {29, 2}, {18, 1},  {8, 1},  {0, 0},  {7, 1},
        {0, 0},  {0, 0},
    };
    for (int entry = 0; entry < 62; ++entry) {
        SCOPED_TRACE(entry);
        // An entry without text must be a null pointer; an empty string would fail here.
        if (wanted[entry][0] == 0) {
            EXPECT_EQ(storyTexts[entry], nullptr);
            continue;
        }
        // Has to stop the test, since a std::string must not be built from a null pointer.
        ASSERT_NE(storyTexts[entry], nullptr);
        const std::string text = storyTexts[entry];
        EXPECT_EQ(int(text.size()), wanted[entry][0]);
        // Breaks stand between lines, so the count starts at 1. Entry 5 has 14 characters, one
        // break and 15 more: 30 bytes, 2 lines.
        int lines = 1;
        for (char c : text) {
            if (c == '\r') ++lines;
            else EXPECT_TRUE(drawable(c) && !(c >= 'a' && c <= 'z')) << c;
        }
        EXPECT_EQ(lines, wanted[entry][1]);
    }
}

TEST(StoryTexts, QuotedPagesStandAsWritten) {
    const std::pair<int, const char*> quoted[] = {
        {2, "ONCE UPON A TIME,"}, {3, "THERE WAS NOTHING."}, {5, "TIME AND SPACE\rHAD NO MEANING."},
        {10, "OUT"},           {11, "OF"},           {12, "NOTHING,"},
        {46, "BANG."},         {56, "FOR IT HAD BECOME:"}, {57, "GORTHIX."},
        {59, "THE END"},
    };
    for (const auto& [entry, text] : quoted) EXPECT_STREQ(storyTexts[entry], text) << entry;
}

TEST(EndScrollText, LengthFramesOpeningAndEnding) {
    const std::string text(endScrollText, endScrollTextLength);
    // The string above was cut by the stated length, so an early 0 would show only in this
    // comparison.
    EXPECT_EQ(std::strlen(endScrollText), endScrollTextLength) << "no 0 inside the text";
    std::size_t frames = 0;
    for (char c : text) {
        ASSERT_TRUE(drawable(c)) << "'" << c << "' at " << (&c - text.data());
        frames += std::size_t(frameWidth(c));
    }
    EXPECT_EQ(text[0], ' ');
    EXPECT_NE(text[1], ' ');
    // Keeps the subtractions from size() below from wrapping round.
    ASSERT_GT(text.size(), 20u);
    EXPECT_EQ(text.substr(text.size() - 7), "  NOW. ");
    // Position size() - 6 is the second blank before "NOW.", so the search back ends on the last
    // character of the sentence before it. Starting the next search one earlier skips that
    // sentence's own full stop and finds the mark that ends the sentence before. In "A. IN DOS.
    // NOW. " the two positions are 9 and 1, and the part searched is ". IN DOS".
    const std::size_t sentenceEnd = text.find_last_not_of(' ', text.size() - 6);
    const std::size_t sentenceStart = text.find_last_of(".?", sentenceEnd - 1);
    EXPECT_NE(text.substr(sentenceStart, sentenceEnd - sentenceStart).find("DOS"), std::string::npos);
    // Quotation marks come in pairs: an opening one before each closing one.
    int open = 0;
    for (char c : text) {
        if (c == '"') {
            // Here '"' opens and '#' closes. The old value is compared, so a second opening mark
            // finds 1 and fails: quotations cannot nest.
            EXPECT_EQ(open++, 0);
        } else if (c == '#') {
            EXPECT_EQ(open--, 1);
        }
    }
    EXPECT_EQ(open, 0);
    EXPECT_EQ(text.size(), 63011u);
    // Three quarters of an hour at 60 retraces a second.
    EXPECT_EQ(frames, 162510u);
}

TEST(FreeTexts, FitTheirPlacesOnTheTextPages) {
    EXPECT_EQ(std::strlen(releaseDate), 10u);
    for (const char* const* lines : {contactLines, noticeLines}) {
        // The arrays carry no length through the pointer, so the count is chosen by comparing
        // addresses. A change to either array's size must be repeated here.
        const int count = lines == contactLines ? 6 : 2;
        for (int i = 0; i < count; ++i) {
            ASSERT_NE(lines[i], nullptr);
            EXPECT_LE(std::strlen(lines[i]), 80u) << lines[i];
            // Printable ASCII only; bytes from 80h up fail whether char is signed or not.
            for (const char* c = lines[i]; *c; ++c) EXPECT_TRUE(*c >= 0x20 && *c < 0x7F) << lines[i];
        }
    }
}

}  // namespace
}  // namespace vd::data
