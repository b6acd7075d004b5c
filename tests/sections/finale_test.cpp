// The finale and its end scroller run in-process on a fresh machine: the story from the music's
// jump to its first order, the dot cloud step by step, the scroller's timing on a small text.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/fonts.h"
#include "data/texts.h"
#include "display/display.h"
#include "host/headless.h"
#include "host/trace_lines.h"
#include "pc/ega.h"
#include "sections/machine.h"
#include "sections/finale/finale.h"
#include "sections/finale/script.h"
#include "shell/demo.h"
#include "sound/sound.h"

namespace vd {
namespace {

namespace fs = sections::finale_script;

using Entry = sectiontest::ScriptStep;

using Planes = std::array<std::array<std::uint8_t, 0x10000>, 4>;

using sectiontest::Machine;

// The rate of "None" (the player runs, nothing is mixed), the finale's mode set-up, and a limit:
// a wait that never ends fails the test.
std::unique_ptr<Machine> machine() {
    auto m = sectiontest::machine({.rateKhz = 2, .beforeMusic = display::setupOpening});
    m->retraceLimit = 60ull * 60 * 10;
    return m;
}

// The section's register set-up, for calling its operations alone.
void selectRegisters(Machine& m) {
    pc::out16(m.pc, pc::port::graphicsIndex, std::uint16_t(2 << 8 | pc::gc::readMapSelect));
    pc::out8(m.pc, pc::port::sequencerIndex, pc::seq::mapMask);
}

std::vector<Entry> entries(const Machine& m) { return sectiontest::stepsOf(m, "finale"); }
std::optional<Entry> entryAt(const Machine& m, int index) { return sectiontest::stepAt(m, index, "finale"); }
// Calls `f` with each entry of the finale's script as it is reported.
std::function<void(Machine&, const sectiontest::Seen&)> onEntry(std::function<void(Machine&, const Entry&)> f) {
    return sectiontest::onStep(std::move(f), "finale");
}

// Bytes of planes 0 and 1 that differ from `text`'s glyphs drawn from `offset` (one line).
int misdrawn(const Planes& planes, const char* text, std::uint16_t offset) {
    int wrong = 0;
    for (; *text; ++text) {
        const std::uint8_t glyph = data::characterMap[static_cast<std::uint8_t>(*text)];
        if (glyph == data::noGlyph) {
            offset = static_cast<std::uint16_t>(offset + 2);
            continue;
        }
        const data::GlyphEntry& g = data::glyphTable[glyph];
        const std::uint8_t* bits = data::glyphBitmaps.data() + g.offset;
        for (int plane = 0; plane < 2; ++plane)
            for (int line = 0; line < g.height; ++line)
                for (int b = 0; b < g.width; ++b)
                    wrong += planes[std::size_t(plane)][std::uint16_t(offset + line * 160 + b)] != *bits++;
        offset = static_cast<std::uint16_t>(offset + g.width);
    }
    return wrong;
}

int inkedTextBytes(const Planes& planes) {
    int inked = 0;
    for (int plane = 0; plane < 2; ++plane)
        for (std::uint8_t b : planes[std::size_t(plane)]) inked += b != 0;
    return inked;
}

// The story from the jump to its first order up to the end scroller, whose music wait the skip
// flag cuts short. Run once; the tests read what it recorded.
struct StoryRun {
    std::vector<Entry> entries;
    std::map<int, Planes> planesAt;                       // display memory as entry n began
    std::map<int, std::array<std::uint8_t, 17>> paletteAt;  // attribute registers 0-15, overscan
    std::uint8_t skipAfter = 0;
    std::uint64_t scrollerRetraces = 0;
};

const StoryRun& storyRun() {
    static const StoryRun run = [] {
        StoryRun r;
        auto m = machine();
        m->demo->skipFlag = 1;  // SPACE held into the section: the music jumps to its first order
        m->onEvent = onEntry([&r](Machine& self, const Entry& e) {
            if (e.index == 2 || e.index == 6 || e.index == 13 || e.index == 30 || e.index == 47 ||
                e.index == 49 || e.index == 58)
                r.planesAt[e.index] = pc::egaPlanes(self.pc.ega);
            std::array<std::uint8_t, 17> palette{};
            for (int i = 0; i < 16; ++i) palette[std::size_t(i)] = self.pc.ega.attribute[std::size_t(i)];
            palette[16] = self.pc.ega.attribute[0x11];
            r.paletteAt[e.index] = palette;
            if (e.index == 60) self.demo->skipFlag = 1;
        });
        sections::finale(m->pc, *m->demo);
        r.entries = entries(*m);
        r.skipAfter = m->demo->skipFlag;
        if (const auto scroller = entryAt(*m, 60)) r.scrollerRetraces = m->pc.retraces - scroller->retrace;
        return r;
    }();
    return run;
}

TEST(Finale, EntriesRunInScriptOrderEachOnItsRowOfTheMusic) {
    const StoryRun& run = storyRun();
    const std::array<const char*, 60> ops{
        "showBigLetter", "clearAndWrite", "clearAndWrite", "clearAndWrite", "clearAndWrite", "clearAndWrite",
        "clearAndWrite", "clearAndWrite", "clearAndWrite", "clearAndWrite", "writeMore", "writeMore",
        "clearAndWrite", "clearAndWrite", "setPalette1", "clearAndWrite", "showMediumLetter", "clearAndWrite",
        "showSmallLetter", "clearAndWrite", "clearAndWrite", "clearAndWrite", "clearAndWrite", "clearAndWrite",
        "clearAndWrite", "clearAndWrite", "clearAndWrite", "clearAndWrite", "clearAndWrite", "clearAndWrite",
        "clearAndWrite", "clearAndWrite", "clearAndWrite", "clearAndWrite", "clearAndWrite", "clearAndWrite",
        "clearAndWrite", "clearAndWrite", "clearAndWrite", "clearAndWrite", "addTwoSmallLetters", "clearAndWrite",
        "setPalette2", "clearAndWrite", "clearAndWrite", "clearAndWrite", "writeWithCloud", "writeWithCloud",
        "paletteStepsWithCloud", "clearAndWrite", "clearBackground", "clearAndWrite", "showLogoPicture",
        "clearAndWrite", "clearAndWrite", "clearAndWrite", "clearAndWrite", "paletteSteps", "clearAndWrite",
        "endScroller"};
    ASSERT_EQ(run.entries.size(), ops.size()) << "the skip flag ends the section after the scroller";
    for (std::size_t i = 0; i < ops.size(); ++i) {
        EXPECT_EQ(run.entries[i].index, int(i + 1));
        EXPECT_EQ(run.entries[i].op, ops[i]) << "entry " << i + 1;
    }

    // An entry that waits for its position and then works without a retrace: the next entry
    // begins on the row waited for.
    std::size_t word = 0;
    for (int n = 1; n <= 60; ++n) {
        const std::uint16_t op = fs::script[word++];
        const bool positioned = op != fs::showBigLetter && op != fs::addTwoSmallLetters && op != fs::clearBackground &&
                                op != fs::showLogoPicture && op != fs::endFinale;
        const std::uint16_t position = positioned ? fs::script[word] : 0;
        word += op == fs::clearAndWrite || op == fs::writeMore || op == fs::writeWithCloud ? 3
                : op == fs::endScroller                                                   ? 2
                                                                                          : positioned;
        const bool quick = op == fs::clearAndWrite || op == fs::writeMore || op == fs::writeWithCloud ||
                           op == fs::showMediumLetter || op == fs::showSmallLetter;
        if (!quick || n == 60) continue;
        const Entry& after = run.entries[std::size_t(n)];
        EXPECT_EQ(after.pattern << 8 | after.row, position) << "entry " << n;
    }
    // The scroller's wait ended on the flag: one frame, then the section returned.
    EXPECT_EQ(run.scrollerRetraces, 1u);
    EXPECT_EQ(run.skipAfter, 1);
}

TEST(Finale, PagesAreLaidOutLineUnderLineAndWriteMoreAddsWithoutClearing) {
    const StoryRun& run = storyRun();
    // Entry 5, two lines: the second starts 1400h (32 lines) below the first, same column.
    const Planes& five = run.planesAt.at(6);
    EXPECT_EQ(misdrawn(five, "TIME AND SPACE", 0x6EDB), 0);
    EXPECT_EQ(misdrawn(five, "HAD NO MEANING.", 0x6EDB + 0x1400), 0);
    // Entries 10 to 12: three words on one line, the first two still there.
    const Planes& words = run.planesAt.at(13);
    EXPECT_EQ(misdrawn(words, "OUT", 0x783C), 0);
    EXPECT_EQ(misdrawn(words, "OF", 0x7847), 0);
    EXPECT_EQ(misdrawn(words, "NOTHING,", 0x784F), 0);
    // Entry 29: a line that starts with blanks is indented by 2 bytes (16 pixels) per blank, and
    // nothing of the pages before it is left.
    const Planes& indented = run.planesAt.at(30);
    const std::string text = data::storyTexts[29];
    const std::size_t br = text.find('\r');
    ASSERT_NE(br, std::string::npos);
    const std::string second = text.substr(br + 1);
    const std::size_t blanks = second.find_first_not_of(' ');
    ASSERT_GT(blanks, 0u) << "entry 29's second line is the indented one";
    EXPECT_EQ(misdrawn(indented, text.substr(0, br).c_str(), 0x6ED8), 0);
    EXPECT_EQ(misdrawn(indented, second.c_str() + blanks, std::uint16_t(0x6ED8 + 0x1400 + 2 * blanks)), 0);
    // Nothing else is inked in planes 0 and 1 than the glyphs of this page.
    int inkedPage = 0;
    for (const char* c = data::storyTexts[29]; *c; ++c) {
        const std::uint8_t glyph = data::characterMap[static_cast<std::uint8_t>(*c)];
        if (glyph == data::noGlyph) continue;
        const data::GlyphEntry& g = data::glyphTable[glyph];
        const std::uint8_t* bits = data::glyphBitmaps.data() + g.offset;
        for (int n = 0; n < 2 * g.width * g.height; ++n) inkedPage += bits[n] != 0;
    }
    EXPECT_EQ(inkedTextBytes(indented), inkedPage) << "clearAndWrite leaves only its own page in planes 0-1";
}

TEST(Finale, PalettesAndBackgroundPictures) {
    const auto& p = fs::finalePalettes;
    const std::uint8_t background[9][4] = {{0x00, 0x00, 0x00, 0x00}, {0x00, 0x01, 0x01, 0x09}, {0x00, 0x24, 0x09, 0x09},
                                           {0x20, 0x24, 0x3F, 0x3F}, {0x04, 0x24, 0x24, 0x24}, {0x24, 0x24, 0x24, 0x24},
                                           {0x04, 0x05, 0x0C, 0x20}, {0x24, 0x29, 0x21, 0x28}, {0x00, 0x09, 0x01, 0x08}};
    for (int n = 0; n < 9; ++n) {
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t text[4] = {background[n][i / 4], 0x38, 0x07, 0x3F};
            EXPECT_EQ(p[std::size_t(n)][std::size_t(i)], i % 4 == 0 ? background[n][i / 4] : text[i % 4])
                << "palette " << n << " entry " << i;
        }
        EXPECT_EQ(p[std::size_t(n)][16], 0x00);
    }

    const StoryRun& run = storyRun();
    // Which palette is in force as an entry begins.
    const std::pair<int, int> inForce[] = {{16, 1}, {44, 2}, {50, 5}, {59, 8}};
    for (const auto& [entry, palette] : inForce)
        EXPECT_EQ(run.paletteAt.at(entry), p[std::size_t(palette)]) << "entry " << entry;

    // The big letter: each pixel of BlockFont lines 2-12 of 'G' is 8 bytes x 32 lines of plane 2.
    const Planes& big = run.planesAt.at(2);
    const auto& g = data::blockFont[data::characterMap['G']];
    int wrong = 0;
    for (int j = 0; j < 11; ++j)
        for (int k = 0; k < 8; ++k)
            for (int line = 0; line < 32; ++line)
                for (int b = 0; b < 8; ++b) {
                    const std::uint8_t want = (g[std::size_t(2 + j)] << k & 0x80) ? 0xFF : 0x00;
                    wrong += big[2][std::uint16_t(0x2334 + j * 0x1400 + k * 8 + line * 160 + b)] != want;
                }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(std::count(big[2].begin(), big[2].end(), 0xFF), 0);

    // The cloud grows through the two pages written with it and the palette steps.
    auto dots = [](const Planes& planes) { return 0x10000 - std::count(planes[2].begin(), planes[2].end(), 0); };
    EXPECT_LT(dots(run.planesAt.at(47)), dots(run.planesAt.at(49)));
    // The logo picture: 8 x 6 cells of colour 4 x v from visible (72, 80), drawn under palette 5.
    const Planes& logo = run.planesAt.at(58);
    wrong = 0;
    for (int row = 0; row < data::logoRows; ++row)
        for (int column = 0; column < data::logoColumns; ++column) {
            const int v = data::logoPicture[std::size_t(row * data::logoColumns + column)];
            for (int line = 0; line < 6; ++line) {
                const std::uint16_t at = std::uint16_t(0x4631 + (row * 6 + line) * 160 + column);
                wrong += logo[2][at] != ((v & 1) ? 0xFF : 0) || logo[3][at] != ((v & 2) ? 0xFF : 0);
            }
        }
    EXPECT_EQ(wrong, 0);
}

TEST(Finale, SkipDuringAPageWaitWritesThePageAndReturns) {
    auto m = machine();
    m->demo->skipFlag = 1;
    std::uint64_t raisedAt = 0;
    m->onSync = [&](Machine& self) {
        const auto page = entryAt(self, 20);
        if (!raisedAt && page && self.pc.retraces > page->retrace + 5) {
            self.demo->skipFlag = 1;
            raisedAt = self.pc.retraces;
        }
    };
    sections::finale(m->pc, *m->demo);
    ASSERT_NE(raisedAt, 0u);
    EXPECT_EQ(entries(*m).back().index, 20);
    // Clearing 64 KB of two planes takes a few frames' time on the adapter's bus; nothing waits.
    EXPECT_LT(m->pc.retraces - raisedAt, 8u);
    EXPECT_EQ(m->demo->skipFlag, 1);
    EXPECT_EQ(misdrawn(pc::egaPlanes(m->pc.ega), data::storyTexts[20], 0x7835), 0);
}

TEST(Finale, SkipDuringTheCloudWaitLetsTheCloudGrowToItsRow) {
    auto m = machine();
    m->demo->skipFlag = 1;
    std::uint64_t raisedAt = 0;
    std::uint16_t widthAtRaise = 0;
    m->onSync = [&](Machine& self) {
        const auto cloud = entryAt(self, 47);
        if (!raisedAt && cloud && self.pc.retraces > cloud->retrace + 5) {
            self.demo->skipFlag = 1;
            raisedAt = self.pc.retraces;
            widthAtRaise = self.demo->finale.cloudWidth;
        }
    };
    sections::finale(m->pc, *m->demo);
    ASSERT_NE(raisedAt, 0u);
    EXPECT_EQ(entries(*m).back().index, 47);
    // The wait ran on to (26, 33), half a pattern, growing the cloud once a retrace.
    EXPECT_GT(m->pc.retraces - raisedAt, 100u);
    EXPECT_GE(m->demo->finale.cloudWidth - widthAtRaise, 4 * (m->pc.retraces - raisedAt));
    const sound::PlayerState& player = m->demo->sound.player;
    EXPECT_EQ(player.currentPattern, 26);
    const std::string text = data::storyTexts[47];
    const std::string first = text.substr(0, text.find('\r'));
    const std::size_t blanks = first.find_first_not_of(' ');
    EXPECT_EQ(misdrawn(pc::egaPlanes(m->pc.ega), first.c_str() + blanks, std::uint16_t(0x656A + 2 * blanks)), 0);
}

// Every story page fits the visible window at its script offset.
TEST(Finale, StoryPagesFitTheScreenAtTheirOffsets) {
    std::size_t word = 0;
    int pages = 0;
    for (int n = 1; n <= fs::scriptEntries; ++n) {
        const std::uint16_t op = fs::script[word++];
        if (op == fs::clearAndWrite || op == fs::writeMore || op == fs::writeWithCloud) {
            const std::uint16_t offset = fs::script[word + 1];
            const std::uint16_t text = fs::script[word + 2];
            word += 3;
            ASSERT_EQ(text, n) << "each page names its own entry's text";
            ASSERT_NE(data::storyTexts[text], nullptr) << n;
            const int x = (offset % 160 - 40) * 8, y = offset / 160 - 32;
            int line = 0, width = 0;
            for (const char* c = data::storyTexts[text];; ++c) {
                if (*c == '\r' || *c == 0) {
                    EXPECT_LE(x + 8 * width, 640) << "entry " << n << " line " << line;
                    if (*c == 0) break;
                    ++line;
                    width = 0;
                    continue;
                }
                const std::uint8_t glyph = data::characterMap[static_cast<std::uint8_t>(*c)];
                width += glyph == data::noGlyph ? 2 : data::glyphTable[glyph].width;
            }
            EXPECT_GE(x, 0);
            EXPECT_LE(y + 32 * line + 25, 350) << "entry " << n;
            ++pages;
        } else if (op == fs::endScroller) {
            word += 2;
        } else if (op != fs::showBigLetter && op != fs::addTwoSmallLetters && op != fs::clearBackground &&
                   op != fs::showLogoPicture && op != fs::endFinale) {
            word += 1;
        }
    }
    EXPECT_EQ(word, fs::scriptWords);
    EXPECT_EQ(pages, 49);
}

// Pixels set in plane 2, as (x, y) of the virtual screen.
std::vector<std::pair<int, int>> cloudPixels(const pc::Pc& pc) {
    std::vector<std::pair<int, int>> pixels;
    for (int offset = 0; offset < 0x10000; ++offset)
        for (int bit = 0; bit < 8; ++bit)
            if (pc::egaPlaneByte(pc.ega, 2, std::size_t(offset)) & (0x80 >> bit))
                pixels.push_back({offset % 160 * 8 + bit, offset / 160});
    return pixels;
}

TEST(DotCloud, StartsOnTheCentrePixelAndSpreadsSidewaysThenUpAndDown) {
    auto m = machine();
    selectRegisters(*m);
    const std::pair<int, int> centre{640, 207};  // visible (320, 175)
    for (int step = 1; step <= 8; ++step) {
        sections::dotCloudStep(m->pc, *m->demo);
        const auto pixels = cloudPixels(m->pc);
        // Radii below limits of n / 4 after n earlier steps: at most (limit - 1) x 255 / 64 pixels.
        const int widest = std::max(0, (4 * (step - 1) + 1) / 4 - 1) * 255 / 64;
        bool offCentre = false, offLine = false;
        for (const auto& p : pixels) {
            offCentre |= p != centre;
            offLine |= p.second != centre.second;
            EXPECT_LE(std::abs(p.first - centre.first), widest + 1) << "step " << step;
            EXPECT_LE(std::abs(p.second - centre.second), 4) << "step " << step;
        }
        EXPECT_EQ(offCentre, step >= 3) << "step " << step;
        EXPECT_EQ(offLine, step >= 8) << "step " << step;
    }
    EXPECT_EQ(m->demo->finale.cloudWidth, 1 + 8 * 4);
    EXPECT_EQ(m->demo->finale.cloudHeight, 1 + 8);
    // Nothing but plane 2 was touched.
    const pc::PlaneBytes planes = pc::egaPlanes(m->pc.ega);
    for (int plane : {0, 1, 3})
        EXPECT_EQ(std::count(planes[std::size_t(plane)].begin(), planes[std::size_t(plane)].end(), 0), 0x10000);
}

TEST(DotCloud, ProductsWrapAtSixteenBitsFromThe131stStep) {
    // r x 255 fits 16 signed bits up to r = 128; at 129 it wraps and the dot lands on the far side.
    const struct {
        std::uint16_t r1, r2, angle;
        int x, y;
    } cases[] = {
        {0, 0, 0, 640, 207},
        {128, 0, 90, 640 + 510, 207},   // 32,640 / 64
        {129, 0, 90, 640 - 511, 207},   // 32,895 wraps to -32,641
        {128, 0, 270, 640 - 510, 207},
        {129, 0, 270, 640 + 510, 207},  // -32,895 wraps to +32,641
        {0, 129, 0, 640, 0x10000 + 207 - 511},
        {0, 1, 180, 640, 207 - 4},      // -255 / 64 rounds down
    };
    for (const auto& c : cases) {
        const sections::CloudDot d = sections::cloudDot(c.r1, c.r2, c.angle);
        EXPECT_EQ(d.x, std::uint16_t(c.x)) << c.r1 << " " << c.angle;
        EXPECT_EQ(d.y, std::uint16_t(c.y)) << c.r2 << " " << c.angle;
    }
    // The 131st step is the first whose horizontal limit lets r1 reach 129.
    auto m = machine();
    selectRegisters(*m);
    for (int step = 1; step <= 130; ++step) sections::dotCloudStep(m->pc, *m->demo);
    EXPECT_EQ(m->demo->finale.cloudWidth / 4, 130);
    for (const auto& p : cloudPixels(m->pc)) EXPECT_LE(std::abs(p.first - 640), 510);
}

TEST(EndScroller, TakesCharactersOnTimeAndStopsOnTheZeroWithoutARetrace) {
    auto m = machine();
    selectRegisters(*m);
    for (int i = 0; i < 10; ++i) display::waitVerticalRetrace(m->pc);  // the player is under way
    const sound::PlayerState& player = m->demo->sound.player;
    // Frame by frame: how far into the text the scroller is after each retrace.
    std::vector<int> indexAtRetrace;
    std::uint64_t started = 0, last = 0;
    m->onSync = [&](Machine& self) {
        if (started && self.pc.retraces != last) {
            last = self.pc.retraces;
            indexAtRetrace.push_back(self.demo->finale.textIndex);
        }
    };
    const std::uint16_t edge = 0xDF98;
    const std::uint16_t here = sound::musicPosition(player.currentPattern, 64 - player.rowsLeft);
    started = last = m->pc.retraces;
    // ' ' (2 frames, one less as the first), 'A' (4), 'W' (5), '.' (1), then the 0.
    sections::endScroller(m->pc, *m->demo, here, edge, " AW.");
    const std::vector<int> want{1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4};
    EXPECT_EQ(indexAtRetrace, want);
    EXPECT_EQ(m->demo->finale.textIndex, 5) << "the 0 is read in the twelfth frame, which has no retrace";

    // The glyphs abut: 'A' has moved 10 bytes left of the edge, 'W' 6, '.' 1.
    Planes planes = pc::egaPlanes(m->pc.ega);
    EXPECT_EQ(misdrawn(planes, "AW.", std::uint16_t(edge - 10)), 0);
    // Planes 2 and 3 are never written.
    for (int plane : {2, 3})
        EXPECT_EQ(std::count(planes[std::size_t(plane)].begin(), planes[std::size_t(plane)].end(), 0), 0x10000);
}

TEST(EndScroller, SkipFlagEndsItAfterTheFrame) {
    auto m = machine();
    selectRegisters(*m);
    for (int i = 0; i < 10; ++i) display::waitVerticalRetrace(m->pc);
    int frames = 0;
    std::uint64_t last = m->pc.retraces;
    m->onSync = [&](Machine& self) {
        if (self.pc.retraces == last) return;
        last = self.pc.retraces;
        if (++frames == 20) self.demo->skipFlag = 1;
    };
    const sound::PlayerState& player = m->demo->sound.player;
    sections::endScroller(m->pc, *m->demo, sound::musicPosition(player.currentPattern, 64 - player.rowsLeft), 0xDF98);
    EXPECT_EQ(frames, 20);
    EXPECT_EQ(m->demo->skipFlag, 1);
    EXPECT_GT(m->demo->finale.textIndex, 5);
}


// ---- The whole demo, headless, from the menu to DOS ----

struct TraceLine {
    std::string ev, name, phase, op;
    std::int64_t frame, index, pattern, row, order;
};

std::vector<TraceLine> parse(const std::vector<std::string>& trace) {
    std::vector<TraceLine> lines;
    for (const std::string& l : trace) {
        auto text = [&](const char* key) { return host::fieldString(l, key).value_or(""); };
        auto number = [&](const char* key) { return host::fieldInteger(l, key).value_or(-1); };
        lines.push_back({text("ev"), text("name"), text("phase"), text("op"), number("frame"), number("index"),
                         number("pattern"), number("row"), number("order")});
    }
    return lines;
}

std::vector<std::string> sectionsEntered(const std::vector<TraceLine>& lines) {
    std::vector<std::string> names;
    for (const TraceLine& l : lines)
        if (l.ev == "section" && l.phase == "enter" && l.name != "endscroller") names.push_back(l.name);
    return names;
}

host::HeadlessResult runDemo(const std::string& keys) {
    host::HeadlessOptions options;
    if (!keys.empty()) {
        options.keys = host::defaultKeys();
        const auto more = host::keysFrom(keys);
        options.keys.insert(options.keys.end(), more.begin(), more.end());
    }
    options.collectTrace = true;
    return host::runHeadless(options);
}

const std::vector<std::string> nineSections{"opening", "planes",   "starfield", "fakeend", "flash",
                                             "scroller", "jelly", "objects",   "finale"};

TEST(WholeRun, FromTheMenusDefaultsToTheEndPageWithoutKeys) {
    const host::HeadlessResult r = runDemo("");
    ASSERT_EQ(r.exitCode, 0) << r.error;
    EXPECT_FALSE(r.stopped);
    const auto lines = parse(r.trace);
    EXPECT_EQ(sectionsEntered(lines), nineSections);

    // The story begins on its row at the finale's first order, and every page comes.
    const TraceLine* firstPage = nullptr;
    int finaleEntries = 0;
    for (const TraceLine& l : lines) {
        if (l.ev != "step" || l.op.empty() || host::fieldString(r.trace[std::size_t(&l - lines.data())], "section") != "finale")
            continue;
        ++finaleEntries;
        if (l.index == 3) firstPage = &l;
    }
    EXPECT_EQ(finaleEntries, 61);
    ASSERT_NE(firstPage, nullptr);
    EXPECT_EQ(firstPage->pattern << 8 | firstPage->row, 0x2220);

    // The end scroller starts at order 78 and takes the text's full length: one frame per byte
    // of glyph width, two per gap, the first character one frame short, and no retrace after
    // the 0.
    std::int64_t frames = 0;
    for (const char* c = data::endScrollText; *c; ++c) {
        const std::uint8_t glyph = data::characterMap[static_cast<std::uint8_t>(*c)];
        frames += glyph == data::noGlyph ? 2 : data::glyphTable[glyph].width;
    }
    const TraceLine *enter = nullptr, *start = nullptr, *leave = nullptr;
    for (const TraceLine& l : lines) {
        if (l.ev == "section" && l.name == "endscroller") (l.phase == "enter" ? enter : leave) = &l;
        if (l.ev == "scroll") start = &l;
    }
    ASSERT_TRUE(enter && start && leave);
    EXPECT_EQ(enter->order, 78);
    EXPECT_EQ(leave->frame - start->frame, frames - 1);
    EXPECT_EQ(host::fieldInteger(r.trace[std::size_t(leave - lines.data())], "characters"),
              std::int64_t(data::endScrollTextLength + 1));

    // The end page, and DOS.
    ASSERT_TRUE(r.screen.text);
    EXPECT_NE(r.screen.lines[0].find("That was"), std::string::npos);
    EXPECT_EQ(lines.back().ev, "exit");
}

TEST(WholeRun, SpaceInEverySectionSkipsEachToTheNext) {
    std::string keys;
    for (const std::string& name : nineSections) keys += (keys.empty() ? "" : ",") + ("SPACE@section:" + name + "+30f");
    const host::HeadlessResult r = runDemo(keys);
    ASSERT_EQ(r.exitCode, 0) << r.error;
    const auto lines = parse(r.trace);
    EXPECT_EQ(sectionsEntered(lines), nineSections);
    // The finale found the flag left by the twelve objects and jumped the music to its first
    // order, 56; the SPACE during the first page's wait ended the story there.
    std::vector<const TraceLine*> finale;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].ev == "step" && host::fieldString(r.trace[i], "section") == "finale") finale.push_back(&lines[i]);
    ASSERT_EQ(finale.size(), 2u);
    EXPECT_EQ(finale[1]->op, "clearAndWrite");
    for (const TraceLine& l : lines) {
        if (l.ev == "section" && l.name == "finale" && l.phase == "leave") {
            EXPECT_EQ(l.order, 56);
        }
    }
    EXPECT_LT(r.retraces, 40000u) << "the end scroller did not run its 45 minutes";
    EXPECT_NE(r.screen.lines[0].find("That was"), std::string::npos);
}

TEST(WholeRun, EscInAnySectionEndsTheRun) {
    for (std::size_t s = 0; s < nineSections.size(); ++s) {
        const std::string& name = nineSections[s];
        const host::HeadlessResult r = runDemo("ESC@section:" + name + "+40f");
        ASSERT_EQ(r.exitCode, 0) << name << ": " << r.error;
        const auto entered = sectionsEntered(parse(r.trace));
        // The run sequence stops after the section, except after the palette flash, which has
        // no quit check of its own: the scroller runs before it stops.
        const std::size_t last = name == "flash" ? s + 1 : s;
        ASSERT_FALSE(entered.empty()) << name;
        EXPECT_EQ(entered.back(), nineSections[last]) << name;
        EXPECT_EQ(entered.size(), last + 1) << name;
        EXPECT_NE(r.screen.lines[0].find("That was"), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace vd
