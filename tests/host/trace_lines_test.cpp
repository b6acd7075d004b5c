/*
 * Pins the exact text of trace lines, since a change in member order, spelling or number format
 * breaks whatever parses them. The first two tests build events by hand, pass them with a Pc to
 * traceLine and compare the whole string; the Pc supplies the time and frame, the event the rest.
 * The second also reads members back with fieldString and fieldInteger, so writer and reader are
 * held to the same format. The last goes through write, where a TraceOutput decides which events
 * become lines.
 */
#include "host/trace_lines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vd::host {
namespace {

// Each kind of event as one line, members in the order readers of old traces rely on; the
// optional members appear only when set.
TEST(TraceLines, EachEventRendersItsMembersInOrder) {
    // The two clock values differ from each other and from zero, so swapped or dropped members
    // would show: 2 ms must come out as "t":2000, in microseconds, and 7 retraces as "frame":7.
    auto pc = std::make_unique<pc::Pc>();
    pc->now = pc::unitsFromMilliseconds(2);
    pc->retraces = 7;
    struct Case {
        pc::Event event;
        // The text between the common prefix and the closing brace, both of which the loop below
        // adds.
        const char* members;
    };
    // Numbers come out in decimal, so pattern 0x16 reads 22. Some events carry a song place whose
    // order is left out of the line: the first step's {4, 1, 63} gives just pattern 1 and row 63.
    // A section's own retraces can differ from the frame, as 9 against 7 in the second case.
    const Case cases[] = {
        {pc::SectionEvent{"opening", "enter", 7, {0, 2, 5}, {}},
         R"("ev":"section","name":"opening","phase":"enter","retraces":7,"order":0,"pattern":2,"row":5)"},
        {pc::SectionEvent{"endscroller", "leave", 9, {-1, 0, 0}, 12},
         R"("ev":"section","name":"endscroller","phase":"leave","retraces":9,"order":-1,"pattern":0,"row":0,"characters":12)"},
        {pc::StepEvent{"opening", 3, "wait", pc::SongPlace{4, 1, 63}, {}},
         R"("ev":"step","section":"opening","index":3,"op":"wait","pattern":1,"row":63)"},
        {pc::StepEvent{"fakeend", 4, "handwrite", {}, 17}, R"("ev":"step","section":"fakeend","index":4,"op":"handwrite","pen":17)"},
        {pc::StepEvent{"fakeend", 5, "type", {}, {}}, R"("ev":"step","section":"fakeend","index":5,"op":"type")"},
        {pc::RowEvent{{255, 0, 0}}, R"("ev":"row","order":255,"pattern":0,"row":0)"},
        {pc::JumpEvent{{14, 3, 9}}, R"("ev":"jump","order":14,"pattern":3,"row":9)"},
        {pc::FlagEvent{"skip", 2}, R"("ev":"flag","name":"skip","value":2)"},
        {pc::SoundInitEvent{12, 99}, R"("ev":"sound_init","rate":12,"divisor":99)"},
        {pc::SoundStartEvent{"speaker"}, R"("ev":"sound_start","routine":"speaker")"},
        {pc::MenuEvent{800, 1, 8, "parallelDac"}, R"("ev":"menu","stars":800,"device":1,"rate":8,"output":"parallelDac")"},
        {pc::StageEvent{"planes", 2, {0, 0x16, 1}}, R"("ev":"stage","section":"planes","stage":2,"pattern":22,"row":1)"},
        {pc::FormationEvent{"starfield", 1, "box", {0, 1, 32}},
         R"("ev":"formation","section":"starfield","entry":1,"name":"box","pattern":1,"row":32)"},
        {pc::OpcodeEvent{"jelly", "?", 360, {0, 46, 63}},
         R"("ev":"opcode","section":"jelly","op":"?","sectionFrame":360,"pattern":46,"row":63)"},
        {pc::ScrollEvent{40}, R"("ev":"scroll","retraces":40)"},
        {pc::FadeEvent{"starfield", 3}, R"("ev":"fade","section":"starfield","step":3)"},
        {pc::UnreachableEvent{0x16, 62, 15}, R"("ev":"unreachable","pattern":22,"row":62,"order":15)"},
        {pc::ExitEvent{3}, R"("ev":"exit","code":3)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(traceLine(*pc, c.event), std::string(R"({"t":2000,"frame":7,)") + c.members + "}");
}

// The screen: every line escaped as JSON needs, the attributes as hex per row, then the cursor.
TEST(TraceLines, ScreenLinesAreEscapedAndAttributesHexPerRow) {
    auto pc = std::make_unique<pc::Pc>();
    pc::ScreenEvent screen;
    // Quote, backslash and control byte need escapes; the UTF-8 block character must pass through
    // unchanged.
    screen.lines = {"say \"hi\" \\ \x01", "\xE2\x96\x88"};
    // Two rows of 80 cells, matching the two text lines.
    screen.attributes.assign(160, 0x07);
    // Index 80 is row 1, column 0, so the second hex string starts with 1f and 79 times 07
    // follows.
    screen.attributes[80] = 0x1F;
    screen.cursorRow = 1;
    screen.cursorCol = 4;
    std::string row0, row1 = "1f";
    for (int i = 0; i < 80; ++i) row0 += "07";
    for (int i = 1; i < 80; ++i) row1 += "07";
    EXPECT_EQ(traceLine(*pc, screen), R"({"t":0,"frame":0,"ev":"screen","lines":["say \"hi\" \\ \u0001","█"],"attrs":[")" +
                                          row0 + R"(",")" + row1 + R"("],"cursor_row":1,"cursor_col":4})");
    // What readers take back out of a line.
    const std::string line = traceLine(*pc, pc::FlagEvent{"tooslow", 1});
    EXPECT_EQ(fieldString(line, "ev"), "flag");
    EXPECT_EQ(fieldString(line, "name"), "tooslow");
    EXPECT_EQ(fieldInteger(line, "value"), 1);
    // An absent member gives no value, distinct from a member that is 0.
    EXPECT_EQ(fieldInteger(line, "missing"), std::nullopt);
}

// Rows only when asked for; lines go to memory as well as to the file.
TEST(TraceLines, RowsAreWrittenOnlyWhenAskedFor) {
    auto pc = std::make_unique<pc::Pc>();
    for (const bool rows : {false, true}) {
        std::vector<std::string> lines;
        TraceOutput out;
        // The output points at this pass's own vector, so each setting starts from an empty list.
        out.lines = &lines;
        out.rows = rows;
        write(out, *pc, pc::RowEvent{{0, 1, 2}});
        write(out, *pc, pc::ExitEvent{0});
        // Stops the test on a wrong count, so back() below is not reached with an empty vector.
        ASSERT_EQ(lines.size(), rows ? 2u : 1u);
        EXPECT_EQ(fieldString(lines.back(), "ev"), "exit");
    }
}

}  // namespace
}  // namespace vd::host
