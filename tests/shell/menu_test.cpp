// The configuration menu, driven through the whole program: keys for each BIOS wait, the screen
// and the choices seen at each wait, the results handed to the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "shell/harness.h"
#include "shell/menu.h"
#include "sound/sound.h"

namespace vd {
namespace {

using pc::scan::down;
using pc::scan::enter;
using pc::scan::escape;
using pc::scan::left;
using pc::scan::right;
using pc::scan::space;
using pc::scan::up;
// Keys the menu ignores. On the warning page keyA serves as the key that is neither R nor ESC.
constexpr std::uint8_t keyA = 0x1E, keyF1 = 0x3B;

// The highlighted cells as the menu's table gives them, for one state of the choices.
void expectHighlights(const std::uint8_t* text, int star, int device, int rate, int active, const std::string& when) {
    // One column of the menu: the cells from first to last are recoloured, in as many rows from 16
    // on as there are entries. The three attributes are for an entry not chosen, for the chosen
    // entry while another column is active, and for the page around the entries.
    struct Column {
        int first, last, entries, chosen;
        std::uint8_t other, inactive, panel;
    };
    // The device column has four entries where the others have six, so its rows 20 and 21 must
    // show the panel colour.
    const Column columns[] = {
        {3, 6, 6, star, 0x5D, 0x5F, 0x5D},
        {22, 33, 4, device, 0x1B, 0x1F, 0x1B},
        {60, 65, 6, rate, 0x5D, 0x5F, 0x5D},
    };
    // A failing ASSERT leaves only this function and the calling test goes on, so each message
    // carries `when` to tell which state was wrong.
    for (int c = 0; c < 3; ++c) {
        const Column& col = columns[c];
        for (int row = 16; row <= 21; ++row) {
            const auto attrs = shelltest::rowAttributes(text, row);
            const int entry = row - 16;
            std::uint8_t want = col.panel;  // outside the column's entries: the page's own colour
            // With device 3 chosen, row 19 is entry 3 and wants 0x0F while the column is active,
            // 0x1F otherwise. Row 18 is entry 2 and wants 0x1B. Row 20 would be entry 4, which is
            // not below 4, so it keeps the panel value.
            if (entry < col.entries) want = entry != col.chosen ? col.other : c == active ? 0x0F : col.inactive;
            for (int cell = col.first; cell <= col.last; ++cell)
                ASSERT_EQ(attrs[cell], want) << when << ": column " << c << " row " << row << " cell " << cell;
            // The cells beside the highlighted ones keep the panel's colour.
            ASSERT_EQ(attrs[col.first - 1], col.panel) << when << " row " << row;
            // Together with the check on the left cell this catches a highlight painted one cell
            // too wide.
            ASSERT_EQ(attrs[col.last + 1], col.panel) << when << " row " << row;
        }
    }
}

// The four numbers are indices from 0, counted from the top entry and from the left column, not
// star counts or kHz.
struct Step {
    std::uint8_t key;
    int star, device, rate, active;  // the state after the key
};

// A single run walks through all the steps, so each row starts from the state the row before it
// left. A key inserted in the middle changes what every later row must expect.
TEST(Menu, NavigationStopsAtEveryEdgeAndHighlightsFollow) {
    // The walk starts at 2, 0, 2, 0, the state checked below as "at start". A key that runs into
    // an edge repeats the previous state, since the choices stop there and do not wrap round.
    const Step steps[] = {
        {left, 2, 0, 2, 0},                                                        // left edge
        {up, 1, 0, 2, 0}, {up, 0, 0, 2, 0}, {up, 0, 0, 2, 0},                      // top of stars
        {down, 1, 0, 2, 0}, {down, 2, 0, 2, 0}, {down, 3, 0, 2, 0}, {down, 4, 0, 2, 0},
        {down, 5, 0, 2, 0}, {down, 5, 0, 2, 0},                                    // bottom of stars
        {right, 5, 0, 2, 1}, {up, 5, 0, 2, 1},                                     // top of devices
        {down, 5, 1, 2, 1}, {down, 5, 2, 2, 1}, {down, 5, 3, 2, 1}, {down, 5, 3, 2, 1},  // bottom
        {right, 5, 3, 2, 2}, {right, 5, 3, 2, 2},                                  // right edge
        {up, 5, 3, 1, 2}, {up, 5, 3, 0, 2}, {up, 5, 3, 0, 2},                      // top of rates
        {down, 5, 3, 1, 2}, {down, 5, 3, 2, 2}, {down, 5, 3, 3, 2}, {down, 5, 3, 4, 2},
        {down, 5, 3, 5, 2}, {down, 5, 3, 5, 2},                                    // bottom of rates
        {left, 5, 3, 5, 1}, {up, 5, 2, 5, 1}, {left, 5, 2, 5, 0},                  // choices kept
        {keyA, 5, 2, 5, 0}, {keyF1, 5, 2, 5, 0}, {pc::scan::r, 5, 2, 5, 0},        // no effect
    };
    shelltest::Harness h;
    for (const Step& s : steps) h.biosKeys.push_back(s.key);
    // The program asks once more after the last step. ESC answers that wait and ends the run from
    // the menu with exit code 0.
    h.biosKeys.push_back(escape);
    ASSERT_EQ(h.run(), 0);

    // There is one wait before the first key and one after each step. This has to be an ASSERT
    // because the loop below indexes waits up to std::size(steps).
    ASSERT_EQ(h.waits.size(), std::size(steps) + 1);
    const shelltest::KeyWait& first = h.waits[0];
    EXPECT_EQ(first.mode, 0x03);
    EXPECT_NE(shelltest::rowText(first.text.data(), 2).find("THE VELDRIME DEMO"), std::string::npos);
    expectHighlights(first.text.data(), 2, 0, 2, 0, "at start");
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        // Wait i took key i, so the effect of that key is first seen at wait i + 1.
        const shelltest::KeyWait& w = h.waits[i + 1];
        const std::string when = "after key " + std::to_string(i);
        EXPECT_EQ(w.menu.starChoice, s.star) << when;
        EXPECT_EQ(w.menu.deviceChoice, s.device) << when;
        EXPECT_EQ(w.menu.rateChoice, s.rate) << when;
        EXPECT_EQ(w.menu.activeColumn, s.active) << when;
        expectHighlights(w.text.data(), s.star, s.device, s.rate, s.active, when);
    }
}

// Calls the repaint directly on a PC where no menu page was drawn. Cells it leaves alone therefore
// still have the attribute 0x07 from before the call, which tells them apart from recoloured ones.
TEST(Menu, HighlightRepaintTouchesAttributesOnly) {
    pc::Pc pc;
    pc::powerOn(pc, {});
    // Even offsets hold the characters. Marking them all shows afterwards whether the repaint
    // wrote to a character byte.
    for (std::size_t i = 0; i < 4000; i += 2) pc.ega.text[i] = '#';
    MenuChoices menu;
    menu.starChoice = 0;
    menu.deviceChoice = 3;
    menu.rateChoice = 5;
    menu.activeColumn = 1;
    shell::repaintHighlights(pc, menu);
    for (std::size_t i = 0; i < 4000; i += 2) ASSERT_EQ(pc.ega.text[i], '#') << i;
    const auto row16 = shelltest::rowAttributes(pc.ega.text.data(), 16);
    const auto row19 = shelltest::rowAttributes(pc.ega.text.data(), 19);
    const auto row21 = shelltest::rowAttributes(pc.ega.text.data(), 21);
    EXPECT_EQ(row16[3], 0x5F);   // chosen star, column inactive
    EXPECT_EQ(row19[22], 0x0F);  // chosen device, column active
    EXPECT_EQ(row21[65], 0x5F);  // chosen rate, column inactive
    // Rate entry 0 is not the chosen one, 5, so it gets the colour of an ordinary entry.
    EXPECT_EQ(row16[60], 0x5D);
    EXPECT_EQ(row21[22], 0x07) << "rows 20-21 are not device entries";
    EXPECT_EQ(row16[2], 0x07) << "only the entries' cells are recoloured";
}

// A run that goes past the menu ends at the opening, where ESC is pressed.
shelltest::Harness& endAtOpening(shelltest::Harness& h) {
    // This key goes through the section trigger and not through biosKeys, so it adds no entry to
    // waits and tests can count the menu's waits exactly. Returning h lets a caller set biosKeys
    // in the same statement.
    h.onEnter["opening"] = {escape};
    return h;
}

TEST(Menu, SoundBlasterNotAnsweringAndReselect) {
    pc::PcConfig config;
    config.soundBlasterPresent = false;
    shelltest::Harness h(config);
    // 400 stars and 16 kHz, run: warning; R: the menu again; run: warning; ESC.
    h.biosKeys = {down, right, right, up, enter, pc::scan::r, enter, escape};
    ASSERT_EQ(h.run(), 0);
    // Waits 0 to 4 are the menu taking its five keys, 5 is the warning that takes R, 6 the menu
    // again, and 7 the second warning, which takes ESC.
    ASSERT_EQ(h.waits.size(), 8u);
    // Comparing with column 17 checks the place as well as the text. On a page without the warning
    // find gives npos, so the result is false.
    const auto isWarning = [](const shelltest::KeyWait& w) {
        return shelltest::rowText(w.text.data(), 6).find("WARNING: Could not detect a Soundblaster Card") == 17;
    };
    EXPECT_TRUE(isWarning(h.waits[5]));
    const shelltest::KeyWait& back = h.waits[6];
    EXPECT_FALSE(isWarning(back));
    EXPECT_EQ(shelltest::rowText(back.text.data(), 14).substr(3, 13), "No. of Stars:");
    EXPECT_EQ(back.menu.starChoice, 2) << "R resets the stars to 800";
    EXPECT_EQ(back.menu.activeColumn, 0) << "and makes the star column active";
    EXPECT_EQ(back.menu.rateChoice, 1) << "the rate chosen before is kept";
    EXPECT_EQ(back.menu.deviceChoice, 0);
    expectHighlights(back.text.data(), 2, 0, 1, 0, "after R");
    EXPECT_TRUE(isWarning(h.waits[7]));

    // Quitting from the warning must come before the results are reported, hence no MenuEvent as
    // well as no section.
    EXPECT_EQ(h.demo->quitFlag, 1);
    EXPECT_TRUE(h.all<pc::MenuEvent>().empty());
    EXPECT_TRUE(h.all<pc::SectionEvent>().empty()) << "ESC on the warning page ends the program";
}

// SPACE starts from the menu just as Enter does. The three waits are the menu, the warning and the
// information page, and going on past the warning keeps the Sound Blaster routine although no card
// answered.
TEST(Menu, SoundBlasterWarningOtherKeyGoesOn) {
    pc::PcConfig config;
    config.soundBlasterPresent = false;
    shelltest::Harness h(config);
    endAtOpening(h).biosKeys = {space, keyA, enter};
    ASSERT_EQ(h.run(), 0);
    ASSERT_EQ(h.waits.size(), 3u);
    EXPECT_EQ(shelltest::rowText(h.waits[2].text.data(), 7).substr(11, 16), "Please note that") << "information page";
    ASSERT_EQ(h.all<pc::MenuEvent>().size(), 1u);
    EXPECT_EQ(h.all<pc::MenuEvent>()[0]->device, 0) << "the Sound Blaster stays chosen";
    EXPECT_EQ(h.demo->menu.outputRoutine, &sound::soundBlasterOutput);
    EXPECT_EQ(h.demo->starCount, 800);
}

TEST(Menu, EscOnTheInformationPageQuits) {
    shelltest::Harness h;
    h.biosKeys = {right, down, down, down, enter, escape};  // PC speaker: no detection
    ASSERT_EQ(h.run(), 0);
    // Five keys are taken by the menu, the fifth being Enter, so the information page is wait 5
    // and gets the ESC.
    ASSERT_EQ(h.waits.size(), 6u);
    EXPECT_EQ(shelltest::rowText(h.waits[5].text.data(), 23).substr(5, 22), "During the demo you ca");
    EXPECT_EQ(h.demo->quitFlag, 1);
    EXPECT_TRUE(h.all<pc::SectionEvent>().empty());
}

// One configuration with its key script and the results expected from it. A port of 0 means the
// machine has none. The last two keys of each script start from the menu and leave the information
// page.
struct ResultCase {
    const char* what;
    std::uint16_t lpt1, lpt2;
    std::vector<std::uint8_t> keys;  // from the menu's start to the run
    std::uint16_t stars;
    std::uint8_t device;             // device choice after the menu
    std::uint8_t rateKhz;
    sound::OutputRoutine routine;
    std::uint16_t dacPort;           // the driver's DAC port after the menu (0: not selected)
};

TEST(Menu, ResultsHandedToTheRun) {
    // The first row, traced from the starting state: two ups take the stars from entry 2 to 0,
    // which is 1600; right and three downs reach device 3; right and two ups take the rate from
    // entry 2 to 0, which is 20 kHz. Silence arises in two ways: a DAC without a port keeps its
    // device and rate, while rate None turns the device into 4 and the rate into 2, yet leaves a
    // DAC port already selected.
    const ResultCase cases[] = {
        {"speaker at 20 kHz, 1600 stars", 0x378, 0, {up, up, right, down, down, down, right, up, up, enter, enter},
         1600, 3, 20, sound::speakerOutput, 0},
        {"DAC on LPT1 at 12 kHz", 0x378, 0x278, {right, down, enter, enter}, 800, 1, 12, sound::parallelDacOutput, 0x378},
        {"DAC on LPT2", 0x378, 0x278, {right, down, down, enter, enter}, 800, 2, 12, sound::parallelDacOutput, 0x278},
        {"DAC on LPT2 with one port drives LPT1", 0x3BC, 0, {right, down, down, enter, enter}, 800, 2, 12,
         sound::parallelDacOutput, 0x3BC},
        {"DAC without any port plays silently at its rate", 0, 0, {down, right, down, right, down, down, enter, enter},
         400, 1, 4, sound::silentOutput, 0},
        {"second DAC without any port", 0, 0, {right, down, down, space, space}, 800, 2, 12, sound::silentOutput, 0},
        {"rate None with a DAC", 0x378, 0, {right, down, right, down, down, down, enter, enter}, 800, 4, 2,
         sound::silentOutput, 0x378},
        {"rate None with the speaker", 0x378, 0, {right, down, down, down, right, down, down, down, enter, enter}, 800, 4,
         2, sound::silentOutput, 0},
    };
    for (const ResultCase& c : cases) {
        pc::PcConfig config;
        config.lpt1 = c.lpt1;
        config.lpt2 = c.lpt2;
        // A new machine for each case, so no choice or port carries over from the one before.
        shelltest::Harness h(config);
        endAtOpening(h);
        h.biosKeys.assign(c.keys.begin(), c.keys.end());
        ASSERT_EQ(h.run(), 0) << c.what;
        EXPECT_EQ(h.demo->starCount, c.stars) << c.what;
        EXPECT_EQ(h.demo->menu.deviceChoice, c.device) << c.what;
        EXPECT_EQ(h.demo->menu.rateKhz, c.rateKhz) << c.what;
        EXPECT_EQ(h.demo->menu.outputRoutine, c.routine) << c.what;
        EXPECT_EQ(h.demo->sound.lptDacPort, c.dacPort) << c.what;
        // The loop takes element 0 next, so the count must be checked fatally first.
        ASSERT_EQ(h.all<pc::MenuEvent>().size(), 1u) << c.what;
        const pc::MenuEvent& menu = *h.all<pc::MenuEvent>()[0];
        EXPECT_EQ(menu.stars, c.stars) << c.what;
        EXPECT_EQ(menu.device, c.device) << c.what;
        EXPECT_EQ(menu.rate, c.rateKhz) << c.what;
        // None of the cases ends with the Sound Blaster routine, so three names are enough. A case
        // that does would need a branch of its own here, or it would be expected as "silent".
        EXPECT_EQ(menu.output, c.routine == sound::speakerOutput       ? "speaker"
                                                    : c.routine == sound::parallelDacOutput ? "parallelDac"
                                                                                            : "silent")
            << c.what;
    }
}

// The card is absent on purpose: if detection ran, wait 6 would be the warning page. Three downs
// move the rate from entry 2 to 5, None, and the device choice goes from 0 to 4 although the
// device column was never touched.
TEST(Menu, RateNoneWithTheSoundBlasterSkipsTheDetection) {
    pc::PcConfig config;
    config.soundBlasterPresent = false;
    shelltest::Harness h(config);
    endAtOpening(h).biosKeys = {right, right, down, down, down, enter, enter};
    ASSERT_EQ(h.run(), 0);
    ASSERT_EQ(h.waits.size(), 7u);
    EXPECT_EQ(shelltest::rowText(h.waits[6].text.data(), 7).substr(11, 16), "Please note that")
        << "straight to the information page, no warning";
    EXPECT_EQ(h.demo->menu.deviceChoice, 4);
    EXPECT_EQ(h.demo->menu.rateKhz, 2);
    EXPECT_EQ(h.demo->menu.outputRoutine, &sound::silentOutput);
}

}  // namespace
}  // namespace vd

namespace vd {
namespace {

// The first two rows show that an empty tail means port 0x220. The others show that the digits are
// read as hexadecimal, in lower case too, after either a slash or a dash, and that text after them
// does no harm.
TEST(Menu, DetectionUsesTheBasePortOfTheCommandTail) {
    struct Case {
        const char* tail;
        std::uint16_t card;  // where the Sound Blaster answers
        bool warning;
    } const cases[] = {
        {"", 0x220, false},
        {"", 0x240, true},
        {" /240", 0x240, false},
        {" /240", 0x220, true},
        {" -2a0 x", 0x2A0, false},
    };
    for (const Case& c : cases) {
        pc::PcConfig config;
        config.commandTail = c.tail;
        config.soundBlasterBase = c.card;
        shelltest::Harness h(config);
        // Enter at once keeps device 0, the Sound Blaster. ESC then quits from whichever page
        // follows, so there are two waits whether or not the card was found.
        h.biosKeys = {enter, escape};
        ASSERT_EQ(h.run(), 0) << c.tail;
        ASSERT_EQ(h.waits.size(), 2u);
        const std::string row6 = shelltest::rowText(h.waits[1].text.data(), 6);
        // Comparing two truth values checks both directions: the warning must appear when the card
        // sits at another port and must be missing when it answers.
        EXPECT_EQ(row6.find("WARNING: Could not detect") == 17, c.warning) << "tail \"" << c.tail << "\" card " << c.card;
    }
}

}  // namespace
}  // namespace vd
