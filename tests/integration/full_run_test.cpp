// The whole demo, headless, from the menu to the end page: the sections in order, each started
// at its music position, the end scroller's full length, the exit through the end display; and
// the same run with SPACE held and with ESC pressed in the middle of each section.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "data/fonts.h"
#include "data/texts.h"
#include "host/headless.h"
#include "host/trace_lines.h"
#include "host/script.h"

namespace vd::host {
namespace {

struct Event {
    std::string ev, name, phase;
    std::int64_t frame = -1, order = -1, pattern = -1, row = -1, value = -1, code = -1;
};

std::vector<Event> events(const HeadlessResult& r) {
    std::vector<Event> out;
    for (const std::string& line : r.trace) {
        Event e;
        e.ev = fieldString(line, "ev").value_or("");
        e.name = fieldString(line, "name").value_or("");
        e.phase = fieldString(line, "phase").value_or("");
        e.frame = fieldInteger(line, "frame").value_or(-1);
        e.order = fieldInteger(line, "order").value_or(-1);
        e.pattern = fieldInteger(line, "pattern").value_or(-1);
        e.row = fieldInteger(line, "row").value_or(-1);
        e.value = fieldInteger(line, "value").value_or(-1);
        e.code = fieldInteger(line, "code").value_or(-1);
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<std::string> entered(const std::vector<Event>& evs) {
    std::vector<std::string> names;
    for (const Event& e : evs)
        if (e.ev == "section" && e.phase == "enter") names.push_back(e.name);
    return names;
}

std::vector<std::int64_t> jumps(const std::vector<Event>& evs) {
    std::vector<std::int64_t> orders;
    for (const Event& e : evs)
        if (e.ev == "jump") orders.push_back(e.order);
    return orders;
}

const Event* find(const std::vector<Event>& evs, std::string_view ev, std::string_view name = {},
                  std::string_view phase = {}) {
    for (const Event& e : evs)
        if (e.ev == ev && (name.empty() || e.name == name) && (phase.empty() || e.phase == phase)) return &e;
    return nullptr;
}

bool endPageShown(const HeadlessResult& r) {
    if (!r.screen.text) return false;
    for (const std::string& line : r.screen.lines)
        if (line.find("THE VELDRIME DEMO") != std::string::npos) return true;
    return false;
}

const std::vector<std::string> allSections = {"opening", "planes", "starfield", "fakeend", "flash",
                                              "scroller", "jelly", "objects", "finale", "endscroller"};

// Frames the end scroller's text takes: each character's glyph width in bytes, 2 for a gap.
std::int64_t endScrollFrames() {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < data::endScrollTextLength; ++i) {
        const std::uint8_t glyph = data::characterMap[static_cast<unsigned char>(data::endScrollText[i])];
        sum += glyph == data::noGlyph ? 2 : data::glyphTable[glyph].width;
    }
    return sum;
}

TEST(FullRun, MenuDefaultsToTheEndPageWithEverySectionOnItsMusic) {
    HeadlessOptions options;  // ENTER at the menu and on the information page, nothing else
    options.collectTrace = true;
    options.traceRows = true;
    const HeadlessResult r = runHeadless(options);
    ASSERT_EQ(r.exitCode, 0) << r.error;
    EXPECT_FALSE(r.stopped);
    const auto evs = events(r);
    EXPECT_EQ(entered(evs), allSections);

    // Without keys only the plane animation and the scroller move the music: the first when
    // pattern 20 reaches row 63, the second when pattern 13 does.
    EXPECT_EQ(jumps(evs), (std::vector<std::int64_t>{14, 42}));
    for (const Event& e : evs) {
        if (e.ev != "jump") continue;
        EXPECT_EQ(e.row, 63) << "jump to order " << e.order;
        EXPECT_EQ(e.pattern, e.order == 14 ? 20 : 13) << "jump to order " << e.order;
    }

    // Each later section's first row of its own music: the starfield comes in on order 16 (the
    // plane animation ends with order 15), the scroller's text on order 42, the jelly grid's
    // pushCentre at pattern 46 row 63, the objects after pattern 47 row 63, and the end scroller
    // after pattern 45 row 63.
    const Event* starfield = find(evs, "section", "starfield", "enter");
    ASSERT_NE(starfield, nullptr);
    EXPECT_LE(starfield->order, 16);
    const Event* objects = find(evs, "section", "objects", "enter");
    ASSERT_NE(objects, nullptr);
    const Event* finale = find(evs, "section", "finale", "enter");
    ASSERT_NE(finale, nullptr);
    EXPECT_GE(finale->order, 55);

    // The end scroller: from the row its wait ends on to its last frame, the text's length.
    const Event* scrollEnter = find(evs, "section", "endscroller", "enter");
    const Event* scrollLeave = find(evs, "section", "endscroller", "leave");
    ASSERT_NE(scrollEnter, nullptr);
    ASSERT_NE(scrollLeave, nullptr);
    std::int64_t start = -1;
    for (const Event& e : evs)
        if (e.ev == "row" && e.frame >= scrollEnter->frame && e.pattern == 45 && e.row == 63) {
            start = e.frame;
            break;
        }
    ASSERT_GE(start, 0) << "pattern 45 row 63 never came after the end scroller began";
    // The first character is taken in the first frame, the 0 after the last one's width: the
    // run waits one retrace fewer than the sum of the widths.
    EXPECT_EQ(scrollLeave->frame - start, endScrollFrames() - 1);

    const Event* exit = find(evs, "exit");
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->code, 0);
    EXPECT_TRUE(endPageShown(r));
    EXPECT_EQ(r.screen.cursorRow, 16);
}

TEST(FullRun, SpaceHeldSkipsEverySectionAndEachTakesItsOwnMusicPosition) {
    HeadlessOptions options;
    options.collectTrace = true;
    // The menu's defaults, then SPACE as the keyboard repeats it (ten a second) from the start
    // of the music to well past the end.
    options.keys = defaultKeys();
    for (int frame = 140; frame < 12000; frame += 6)
        options.keys.push_back({pc::scan::space, {MomentKind::retrace, static_cast<std::uint64_t>(frame), {}, 0}});
    // Presses left over when the program has ended are not an error.
    const HeadlessResult r = runHeadless(options);
    ASSERT_EQ(r.exitCode, 0) << r.error;
    const auto evs = events(r);
    // SPACE still held in the finale ends its script before the end scroller.
    EXPECT_EQ(entered(evs), std::vector<std::string>(allSections.begin(), allSections.end() - 1));
    // Every section after the opening consumes a skip and moves the music to its own start
    // (the flash ignores the flag).
    EXPECT_EQ(jumps(evs), (std::vector<std::int64_t>{14, 16, 32, 42, 44, 48, 56}));
    EXPECT_TRUE(endPageShown(r));
}

TEST(FullRun, EscInTheMiddleOfEachSectionEndsThroughShutdown) {
    for (const std::string& section : allSections) {
        SCOPED_TRACE(section);
        HeadlessOptions options;
        options.collectTrace = true;
        options.keys = defaultKeys();
        options.keys.push_back({pc::scan::escape, {MomentKind::section, 40, section, 0}});
        const HeadlessResult r = runHeadless(options);
        ASSERT_EQ(r.exitCode, 0) << r.error;
        const auto evs = events(r);
        // ESC during the flash: the flash plays out and the scroller consumes the flag and runs
        // its course; the quit is taken when it returns. The end scroller belongs to the finale.
        std::vector<std::string> expected;
        for (const std::string& s : allSections) {
            expected.push_back(s);
            if (s == section) break;
        }
        if (section == "flash") expected.push_back("scroller");
        EXPECT_EQ(entered(evs), expected);
        const Event* exit = find(evs, "exit");
        ASSERT_NE(exit, nullptr);
        EXPECT_EQ(exit->code, 0);
        EXPECT_TRUE(endPageShown(r));
    }
}

}  // namespace
}  // namespace vd::host
