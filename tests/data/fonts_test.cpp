/*
 * Checks the tables behind the two fonts and the logo against figures written out here, then runs
 * the exporter into a temporary folder. A character leads through characterMap to a glyph number,
 * and that number leads through glyphTable to a size and an offset in glyphBitmaps. The first test
 * fixes the numbering, which later tests use as bare numbers, such as 30 for the comma. The export
 * test works on real files and clears its folder before and after.
 */
#include "data/fonts.h"
#include "host/assets_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using namespace vd::data;

TEST(CharacterMap, GlyphIndicesAndGaps) {
    std::array<int, 256> expected;
    expected.fill(noGlyph);
    for (int c = 'A'; c <= 'Z'; ++c) expected[std::size_t(c)] = c - 'A';
    const std::pair<char, int> signs[] = {{'\'', 26}, {'-', 27}, {'"', 28}, {'#', 29}, {',', 30},
                                          {'.', 31},  {':', 32}, {'?', 33}, {'(', 34}, {')', 35}};
    for (auto [c, g] : signs) expected[std::uint8_t(c)] = g;
    for (int c = '0'; c <= '9'; ++c) expected[std::size_t(c)] = 36 + c - '0';
    int mapped = 0;
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(characterMap[std::size_t(c)], expected[std::size_t(c)]) << "code " << c;
        mapped += characterMap[std::size_t(c)] != noGlyph;
    }
    // When all entries match, 26 capitals, 10 signs and 10 digits make 46 mapped codes, so
    // glyphCount must be 46 and no glyph is left without a character.
    EXPECT_EQ(mapped, glyphCount);  // blank, '!', lower case, 80h and up have none
}

// Width counts bytes of eight pixels, height counts lines; all characters in chars share the size.
struct Size {
    const char* chars;
    int width;
    int height;
};
const Size glyphSizes[] = {
    {"AMQV", 4, 23}, {"W", 5, 23}, {"I15689-", 2, 23}, {".:()", 1, 23}, {",", 1, 25},
    {"'", 1, 6},     {"\"#", 2, 6}, {"BCDEFGHJKLNOPRSTUXYZ02347?", 3, 23},
};

TEST(GlyphFont, TableMatchesSizesAndBitmapsFollowEachOther) {
    std::array<bool, glyphCount> checked{};
    for (const Size& s : glyphSizes) {
        for (const char* c = s.chars; *c != 0; ++c) {
            const int g = characterMap[std::uint8_t(*c)];
            ASSERT_LT(g, glyphCount) << *c;
            EXPECT_EQ(glyphTable[std::size_t(g)].width, s.width) << *c;
            EXPECT_EQ(glyphTable[std::size_t(g)].height, s.height) << *c;
            checked[std::size_t(g)] = true;
        }
    }
    // Guards the list of sizes: a glyph that none of its strings names would otherwise go
    // unmeasured.
    for (int g = 0; g < glyphCount; ++g) EXPECT_TRUE(checked[std::size_t(g)]) << g;
    std::size_t offset = 0;
    // Bitmaps must follow in glyph order without gap or overlap. 'A' takes 2 * 4 * 23 = 184 bytes,
    // so 'B' starts at 184; the sizes listed above add up to 5492 bytes.
    for (const GlyphEntry& e : glyphTable) {
        EXPECT_EQ(e.offset, offset);
        offset += 2u * e.width * e.height;  // plane 0, then plane 1
    }
    EXPECT_EQ(offset, std::size_t(glyphBitmapBytes));
}

// Joins the two planes into a shade from 0 to 3: plane 0 adds 1, plane 1 adds 2. Bit 7 is the
// leftmost pixel of a byte. In a glyph 3 bytes wide and 23 lines high, x = 10, y = 2 reads bit 5
// of byte 2 * 3 + 1 = 7, then the same bit 69 bytes further on. x and y are not checked and must
// lie inside the glyph's box.
int level(int glyph, int x, int y) {
    const GlyphEntry& e = glyphTable[std::size_t(glyph)];
    const std::size_t at = e.offset + std::size_t(y) * e.width + std::size_t(x / 8);
    const int bit = 7 - x % 8;
    return ((glyphBitmaps[at] >> bit) & 1) | (((glyphBitmaps[at + std::size_t(e.width) * e.height] >> bit) & 1) << 1);
}

// The drawers copy whole boxes side by side: every glyph must carry ink, reach its top or
// bottom line as its shape says, and keep its right column clear so neighbours never touch; the
// font as a whole smooths its edges with both shades.
TEST(GlyphFont, GlyphsHangFromTheTopKeepTheirRightColumnClearAndUseBothShades) {
    std::array<int, 4> fontCount{};
    for (int g = 0; g < glyphCount; ++g) {
        const GlyphEntry& e = glyphTable[std::size_t(g)];
        std::array<int, 4> count{};
        int rightColumn = 0;
        int topRow = 0;
        int lowestInk = -1;
        for (int y = 0; y < e.height; ++y) {
            for (int x = 0; x < e.width * 8; ++x) {
                const int v = level(g, x, y);
                ++count[std::size_t(v)];
                // Shades are never negative, so a sum of 0 proves the whole column clear.
                if (x == e.width * 8 - 1) rightColumn += v;
                if (y == 0) topRow += v;
                // Lines are visited downwards, so the last assignment wins; a glyph without ink
                // would leave -1.
                if (v != 0) lowestInk = y;
            }
        }
        EXPECT_GT(count[3], 0) << g;
        for (int v = 0; v < 4; ++v) fontCount[std::size_t(v)] += count[std::size_t(v)];
        EXPECT_EQ(rightColumn, 0) << g;
        // This leaves out 26 to 30: the apostrophe, the hyphen, both quotation marks and the
        // comma.
        const bool onBaseline = g < 26 || g >= 36 || g == 31 || g == 32 || g == 33 || g == 34 || g == 35;
        if (onBaseline) {
            EXPECT_EQ(lowestInk, 22) << g;  // capitals, digits, . : ? ( ) sit on the baseline
        }
        if (g == 30) {
            EXPECT_EQ(lowestInk, 24) << "the comma reaches two lines below";
        }
        if (g < 26 || g == 26 || g == 28 || g == 29) {
            EXPECT_GT(topRow, 0) << g;  // and from the top line
        }
    }
    // The two middle shades are judged over the whole font only, so a single glyph may lack one of
    // them.
    EXPECT_GT(fontCount[1], 200);
    EXPECT_GT(fontCount[2], 200);
}

TEST(BlockFont, LettersOnLinesTwoToTenWithBlankRightColumn) {
    for (int g = 0; g < blockGlyphCount; ++g) {
        const auto& glyph = blockFont[std::size_t(g)];
        for (int line : {0, 1, 11, 12, 13}) {
            EXPECT_EQ(glyph[std::size_t(line)], 0) << g << " line " << line;
        }
        int ink = 0;
        for (int line = 2; line <= 10; ++line) {
            // Bit 0 is the rightmost pixel of the line.
            EXPECT_EQ(glyph[std::size_t(line)] & 1, 0) << g << " line " << line;
            ink += glyph[std::size_t(line)] != 0;
        }
        if (g != 33) {
            EXPECT_GT(ink, 0) << g;
        }
    }
    for (std::uint8_t line : blockFont[33]) EXPECT_EQ(line, 0) << "'?' is the blank letter";
    EXPECT_EQ(blockFont[29], blockFont[28]) << "both double quotes share one shape";
    // Letters stand on line 10 and reach line 2, as the jelly grid's nine-line band expects.
    for (int g = 0; g < 26; ++g) {
        EXPECT_NE(blockFont[std::size_t(g)][2], 0) << g;
        EXPECT_NE(blockFont[std::size_t(g)][10], 0) << g;
    }
}

TEST(LogoPicture, CellsAreOneToThreeThenZero) {
    std::array<int, 4> count{};
    for (int i = 0; i < logoColumns * logoRows; ++i) {
        const std::uint8_t v = logoPicture[std::size_t(i)];
        // These two must stop the test, because v indexes the four counters below.
        ASSERT_GE(v, 1) << i;
        ASSERT_LE(v, 3) << i;
        ++count[v];
    }
    // The array holds one byte more than its cells, and that byte is the 0.
    EXPECT_EQ(logoPicture[logoColumns * logoRows], 0);
    for (int v = 1; v <= 3; ++v) EXPECT_GT(count[std::size_t(v)], 0) << "value " << v;
}

TEST(AssetExport, WritesThreePngsOrReportsFailure) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vd_fonts_export_test";
    // A picture left by an earlier run would satisfy the exists check even if nothing were
    // written.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ASSERT_EQ(vd::host::exportAssets(dir.string()), 0);
    for (const char* name : {"glyphfont.png", "blockfont.png", "logo.png"}) {
        const std::filesystem::path p = dir / name;
        ASSERT_TRUE(std::filesystem::exists(p)) << name;
        std::FILE* f = std::fopen(p.string().c_str(), "rb");
        ASSERT_NE(f, nullptr);
        unsigned char magic[8] = {};
        EXPECT_EQ(std::fread(magic, 1, 8, f), 8u);
        std::fclose(f);
        EXPECT_EQ(magic[1], 'P');
        EXPECT_EQ(magic[2], 'N');
        EXPECT_EQ(magic[3], 'G');
    }
    std::filesystem::remove_all(dir);
    // A folder that does not exist yet is made; one that cannot be made (under a plain file) is
    // reported as a failure.
    EXPECT_EQ(vd::host::exportAssets((dir / "missing" / "deeper").string()), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "missing" / "deeper" / "logo.png"));
    // The folder was removed above and exists again only because the last export made it; fopen
    // creates no folders.
    std::FILE* plain = std::fopen((dir / "plain").string().c_str(), "wb");
    ASSERT_NE(plain, nullptr);
    std::fclose(plain);
    EXPECT_NE(vd::host::exportAssets((dir / "plain" / "deeper").string()), 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
