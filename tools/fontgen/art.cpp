// The two pictures drawn as text: the BlockFont sheet and the logo picture.
#include "builders.h"
#include "data/fonts.h"

#include <array>
#include <sstream>

namespace vd::fontgen {
namespace {

// BlockFont letters are drawn 7 pixels wide and 9 high; they go to lines 2 to 10 of the
// 8 x 14 glyph, leaving lines 0, 1 and 11 to 13 and the rightmost column blank.
constexpr int blockArtWidth = 7;
constexpr int blockArtHeight = 9;
constexpr int blockFirstLine = 2;

// Splits on any run of white space, so cells may be lined up with extra blanks.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Indices count from 0, while messages count lines from 1.
std::string where(std::size_t lineIndex) { return "line " + std::to_string(lineIndex + 1) + ": "; }

}  // namespace

// Parses the bands into glyph bitmaps, then writes them out as source. cpp is assigned only after
// all checks have passed; a false return leaves it alone and puts the reason in error.
bool buildBlockFont(const std::string& art, std::string& cpp, std::string& error) {
    std::array<std::array<std::uint8_t, 14>, data::blockGlyphCount> glyphs{};
    std::array<bool, data::blockGlyphCount> seen{};
    const std::vector<std::string> lines = splitLines(art);
    std::size_t i = 0;
    while (i < lines.size()) {
        if (isCommentOrBlank(lines[i])) {
            ++i;
            continue;
        }
        // A band: ": A B C" names the glyphs, then nine lines of art, one 7-pixel cell per glyph.
        if (lines[i][0] != ':') {
            error = where(i) + "expected a ':' line naming the glyphs of a band";
            return false;
        }
        const std::vector<std::string> names = words(lines[i].substr(1));
        std::vector<int> indices;
        for (const std::string& name : names) {
            // Names are single bytes. The cast keeps a byte of 0x80 or above from becoming a
            // negative index where char is signed.
            const int index = name.size() == 1 ? data::characterMap[std::uint8_t(name[0])] : data::noGlyph;
            // This must come before seen is read, because the index is used there and later in
            // glyphs without another check.
            if (index >= data::blockGlyphCount) {
                error = where(i) + "'" + name + "' has no BlockFont glyph";
                return false;
            }
            if (seen[std::size_t(index)]) {
                error = where(i) + "'" + name + "' is drawn twice";
                return false;
            }
            seen[std::size_t(index)] = true;
            indices.push_back(index);
        }
        // Keeps the line of the ':' header for the message about a short band, while i moves on to
        // the first line of art.
        const std::size_t header = i++;
        // i advances together with row, so after nine rows it stands on the line after the band,
        // where the outer loop expects a header, a comment or a blank.
        for (int row = 0; row < blockArtHeight; ++row, ++i) {
            if (i >= lines.size() || isCommentOrBlank(lines[i])) {
                error = where(header) + "band needs " + std::to_string(blockArtHeight) + " lines of art";
                return false;
            }
            const std::vector<std::string> cells = words(lines[i]);
            // Cells are matched to names by position, so a missing or extra cell would leave some
            // glyph without its column.
            if (cells.size() != indices.size()) {
                error = where(i) + "expected " + std::to_string(indices.size()) + " cells";
                return false;
            }
            for (std::size_t c = 0; c < cells.size(); ++c) {
                if (cells[c].size() != std::size_t(blockArtWidth)) {
                    error = where(i) + "cell " + std::to_string(c + 1) + " is not 7 pixels wide";
                    return false;
                }
                std::uint8_t bits = 0;
                for (int x = 0; x < blockArtWidth; ++x) {
                    const char p = cells[c][std::size_t(x)];
                    if (p != '#' && p != '.') {
                        error = where(i) + "pixels are '#' or '.'";
                        return false;
                    }
                    // The leftmost pixel is the top bit. "#.....#" gives 0x80 | 0x02 = 0x82; x
                    // stops at 6, so bit 0, the blank right column, stays clear.
                    if (p == '#') bits |= std::uint8_t(0x80 >> x);
                }
                glyphs[std::size_t(indices[c])][std::size_t(blockFirstLine + row)] = bits;
            }
        }
    }
    // Duplicates were refused above, so passing this loop means that each glyph was drawn exactly
    // once.
    for (int g = 0; g < data::blockGlyphCount; ++g) {
        if (!seen[std::size_t(g)]) {
            error = "glyph " + std::to_string(g) + " is not drawn";
            return false;
        }
    }
    cpp = generatedHeader("src/data/blockfont.txt");
    cpp += "#include \"data/fonts.h\"\n\nnamespace vd::data {\n\n";
    cpp += "const std::array<std::array<std::uint8_t, 14>, blockGlyphCount> blockFont{{\n";
    // Output follows the glyph index, whatever order the bands had in the text.
    for (int g = 0; g < data::blockGlyphCount; ++g) {
        cpp += "    {{\n" + hexBytes(glyphs[std::size_t(g)].data(), 14, "        ") + "    }},\n";
    }
    cpp += "}};\n\n}  // namespace vd::data\n";
    return true;
}

// Flattens the picture into one byte per cell, row after row in file order. As with the block
// font, cpp is assigned only once the whole input has been accepted.
bool buildLogoPicture(const std::string& art, std::string& cpp, std::string& error) {
    std::vector<std::uint8_t> cells;
    const std::vector<std::string> lines = splitLines(art);
    int rows = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (isCommentOrBlank(lines[i])) continue;
        // The length is compared exactly, so a trailing blank also makes a row wrong.
        if (lines[i].size() != std::size_t(data::logoColumns)) {
            error = where(i) + "a row has " + std::to_string(data::logoColumns) + " cells";
            return false;
        }
        for (char c : lines[i]) {
            switch (c) {
                case '#': cells.push_back(1); break;  // face
                case '+': cells.push_back(2); break;  // shade
                case '.': cells.push_back(3); break;  // field
                default:
                    error = where(i) + "cells are '#', '+' or '.'";
                    return false;
            }
        }
        ++rows;
    }
    // With each row's width already checked, the right row count means that cells holds exactly
    // logoColumns * logoRows bytes.
    if (rows != data::logoRows) {
        error = "the picture has " + std::to_string(rows) + " rows, not " + std::to_string(data::logoRows);
        return false;
    }
    // Cells are 1 to 3, so 0 cannot be mistaken for part of the picture. This byte is the + 1 in
    // the array size written below.
    cells.push_back(0);  // a row that begins with 0 ends the picture
    cpp = generatedHeader("src/data/logo.txt");
    cpp += "#include \"data/fonts.h\"\n\nnamespace vd::data {\n\n";
    cpp += "const std::array<std::uint8_t, logoColumns * logoRows + 1> logoPicture{{\n";
    cpp += hexBytes(cells.data(), cells.size(), "    ");
    cpp += "}};\n\n}  // namespace vd::data\n";
    return true;
}

}  // namespace vd::fontgen
