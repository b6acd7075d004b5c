// The run sequence through the whole program: the way out of the menu, the quit and skip rules
// between the sections, shutdown and the end display; and the run sequence's own logic (quit
// checks, too-slow page) on recording stand-in sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "data/pages/pages.h"
#include "display/display.h"
#include "pc/keyboard.h"
#include "sections/finale/finale.h"
#include "sections/planes/planes.h"
#include "shell/flags.h"
#include "shell/harness.h"
#include "shell/keyboard.h"
#include "shell/run.h"

namespace vd {
namespace {

using pc::scan::enter;
using pc::scan::escape;
using pc::scan::down;
using pc::scan::right;
using pc::scan::space;
// A key the too-slow page has to ignore; the tests press it ahead of the key that counts.
constexpr std::uint8_t keyA = 0x1E;

// The text screen is exactly the end page, with the cursor 16 rows below the top line.
void expectEndScreen(const shelltest::Harness& h) {
    EXPECT_EQ(h.pc->ega.mode, 0x03);
    const data::TextPage& page = data::endPage;
    const std::uint16_t* run = page.attributeRuns;
    // `left` is the number of cells the current run still covers. At 0 the next word is loaded and
    // `run` moves past it, which is why the attribute is read from run[-1]. A first run of 3
    // covers cells 0 to 2, and cell 3 loads the second.
    for (int cell = 0, left = 0; cell < 2000; ++cell, --left) {
        while (left == 0) left = *run++ & 0xFF;
        ASSERT_EQ(h.pc->ega.text[cell * 2], page.characters[cell]) << "cell " << cell;
        ASSERT_EQ(h.pc->ega.text[cell * 2 + 1], run[-1] >> 8) << "cell " << cell;
    }
    const auto screens = h.all<pc::ScreenEvent>();
    // Stops before screens.back(), which must not be called on an empty list.
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(screens.back()->cursorRow, 16);
    EXPECT_EQ(screens.back()->cursorCol, 0);
    // The program must leave exactly once; the check also keeps the index below in range.
    ASSERT_EQ(h.all<pc::ExitEvent>().size(), 1u);
    EXPECT_EQ(h.all<pc::ExitEvent>()[0]->code, 0);
}

// Leaving from the menu must skip the sections and everything set up for them, so the events for
// sound and sections have to be absent and both interrupt vectors still the BIOS ones.
TEST(Run, EscInTheMenuGoesStraightToTheEndPage) {
    shelltest::Harness h;
    h.biosKeys = {escape};
    ASSERT_EQ(h.run(), 0);
    EXPECT_TRUE(h.all<pc::SoundInitEvent>().empty()) << "no sound-driver call";
    EXPECT_TRUE(h.all<pc::SoundStartEvent>().empty());
    EXPECT_TRUE(h.all<pc::SectionEvent>().empty());
    EXPECT_EQ(h.pc->vectors[0x09], pc::biosKeyboardHandler) << "keyboard vector never touched";
    EXPECT_EQ(h.pc->vectors[0x08], pc::biosTimerHandler);
    EXPECT_FALSE(h.pc->sound.blaster.speakerOn);
    expectEndScreen(h);
}

// One way through the menu's sound choices, with what it should lead to: the speaker state while
// sections run and the name of the sound routine that is started.
struct EscCase {
    const char* what;
    std::vector<std::uint8_t> menuKeys;
    bool speakerOn;  // during the sections
    const char* routine;
};

TEST(Run, EscDuringTheSectionsPassesThroughShutdown) {
    const EscCase cases[] = {
        {"Sound Blaster at 12 kHz", {enter, enter}, true, "soundBlaster"},
        {"Sound Blaster, rate None", {right, right, down, down, down, enter, enter}, false, "silent"},
    };
    for (const EscCase& c : cases) {
        shelltest::Harness h;
        h.biosKeys.assign(c.menuKeys.begin(), c.menuKeys.end());
        // Keyed by section name: the key and its delay count from the moment that section is
        // entered. The two sections before it therefore run undisturbed, and the phase list must
        // end with the starfield.
        h.onEnter["starfield"] = {{escape, 2000}};  // seen in the starfield's timed part: it returns
        ASSERT_EQ(h.run(), 0) << c.what;
        EXPECT_EQ(h.sectionPhases(), (std::vector<std::string>{"enter opening", "leave opening", "enter planes",
                                                               "leave planes", "enter starfield", "leave starfield"}))
            << c.what;
        ASSERT_EQ(h.all<pc::SoundStartEvent>().size(), 1u) << c.what;
        EXPECT_EQ(h.all<pc::SoundStartEvent>()[0]->routine, c.routine) << c.what;
        // The first set-up, the speaker and 100 retraces, then the music.
        const std::uint64_t paused = h.retracesAtFirst<pc::SoundStartEvent>() - h.retracesAtFirst<pc::SoundInitEvent>();
        EXPECT_GE(paused, 100u) << c.what;
        EXPECT_LE(paused, 110u) << c.what;  // the mode set and the driver start take a few frames
        // The harness keeps one sample per section phase in both lists, so the handler and the
        // speaker are checked throughout the sections and not just at the end.
        for (std::size_t i = 0; i < h.keyboardVectorInSections.size(); ++i) {
            EXPECT_EQ(h.keyboardVectorInSections[i].segment, pc::programHandlerSegment) << c.what;
            EXPECT_EQ(h.speakerOnInSections[i], c.speakerOn) << c.what;
        }
        // Shutdown has to hand both vectors back and switch the speaker off, whichever routine was
        // playing.
        EXPECT_EQ(h.pc->vectors[0x09], pc::biosKeyboardHandler) << c.what;
        EXPECT_EQ(h.pc->vectors[0x08], pc::biosTimerHandler) << c.what;
        EXPECT_FALSE(h.pc->sound.blaster.speakerOn) << c.what;
        expectEndScreen(h);
    }
}

TEST(Run, SpaceInTheOpeningStartsThePlaneAnimationAtItsOwnMusic) {
    shelltest::Harness h;
    h.biosKeys = {enter, enter};
    h.onEnter["opening"] = {{space, 3000}};
    h.onEnter["starfield"] = {escape};
    ASSERT_EQ(h.run(), 0);
    const long long openingLeft = h.sectionRetraces("leave opening");
    ASSERT_GT(openingLeft, 0);
    // The bound is 3000 / 16 + 10 = 197 retraces: about the time until SPACE arrives, and a few
    // more for the opening to notice it.
    EXPECT_LT(openingLeft - h.sectionRetraces("enter opening"), 3000 / 16 + 10) << "the opening returns on SPACE";
    // The plane animation consumes the flag and moves the music to its order 14.
    bool consumed = false;
    // One pass in two stages. First it looks for the skip flag being cleared, at or after the
    // retrace where the plane animation begins, so that an earlier clearing does not count. From
    // then on the first music row reported must be in order 14; rows before that are passed over.
    for (std::size_t i = 0; i < h.events.size(); ++i) {
        const pc::Event& e = h.events[i];
        const auto* flag = std::get_if<pc::FlagEvent>(&e);
        if (flag && flag->name == "skip" && flag->value == 0 &&
            h.retracesAt[i] >= static_cast<std::uint64_t>(h.sectionRetraces("enter planes"))) {
            consumed = true;
        } else if (const auto* row = std::get_if<pc::RowEvent>(&e); consumed && row) {
            EXPECT_EQ(row->at.order, 14);
            break;
        }
    }
    // Without this the test would pass when the flag is never cleared, since the order is checked
    // only after that.
    EXPECT_TRUE(consumed);
    // Entries 0 to 3 are the enter and leave of the opening and the planes. A too-slow page would
    // run the planes again, and entry 4 would be "enter planes".
    EXPECT_EQ(h.sectionPhases()[4], "enter starfield") << "no too-slow page";
}

TEST(Run, EscInThePaletteFlashIsTakenAfterTheScroller) {
    shelltest::Harness h;
    h.biosKeys = {enter, enter};
    h.onEnter["flash"] = {{escape, 100}};
    ASSERT_EQ(h.run(), 0);
    const auto phases = h.sectionPhases();
    // Six sections up to the scroller, with an enter and a leave each, make twelve phases. It also
    // makes end() - 4 below valid.
    ASSERT_GE(phases.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(phases.end() - 4, phases.end()),
              (std::vector<std::string>{"enter flash", "leave flash", "enter scroller", "leave scroller"}));
    // The flash runs its 80 retraces whatever the flags; the scroller consumes the flag when
    // its timed part begins and plays its whole course.
    EXPECT_GE(h.sectionRetraces("leave flash") - h.sectionRetraces("enter flash"), 80);
    EXPECT_GT(h.sectionRetraces("leave scroller") - h.sectionRetraces("enter scroller"), 500);
    // The scroller clears the skip flag but not the quit flag, which is what ends the run once it
    // returns.
    EXPECT_EQ(h.demo->quitFlag, 1);
    EXPECT_EQ(h.demo->skipFlag, 0);
    expectEndScreen(h);
}

// Stand-in sections that record what the run sequence does, for its own logic.
struct Recorder {
    std::vector<std::string> calls;
    int quitInSlot = -1;    // that section sets the quit flag (as ESC during it would)
    bool planesLate = false;  // the first plane animation raises the too-slow flag
    // The skip flag as each run of the plane animation finds it, one entry a run.
    std::vector<std::uint8_t> skipAtPlanes;
    // 2000 cells of two bytes, the whole text screen.
    std::array<std::uint8_t, 4000> pageText{};
    std::uint8_t pageMode = 0;
};
Recorder* recorder = nullptr;

// The slot number is a template argument, so each slot gets a function of its own with the
// signature the table wants. `names` is indexed by it and must keep the order and spelling of
// standIns, since the quit test compares the two.
template <int slot>
void standIn(pc::Pc& pc, Demo& demo) {
    static const char* const names[] = {"opening", "planes", "starfield", "fakeend", "flash",
                                        "scroller", "jelly", "objects", "finale"};
    recorder->calls.push_back(names[slot]);
    if (slot == 1) {
        // Read before the flags are raised below, so it records what the section was given and not
        // what it did itself.
        recorder->skipAtPlanes.push_back(demo.skipFlag);
        if (recorder->planesLate) {
            // Cleared at once so that the second run is on time; otherwise the too-slow page would
            // come back after each repeat.
            recorder->planesLate = false;
            shell::raiseTooSlow(pc, demo);
            shell::raiseSkip(pc, demo);
        }
    }
    // Set while the section is still running, so the check that follows it in the sequence is the
    // first chance to act on it.
    if (slot == recorder->quitInSlot) shell::setQuit(pc, demo);
    pc::spend(pc, 100);
}
template <int slot>
void standInSetup(pc::Pc&) {
    // Set-ups are logged by slot number, apart from the section's name, so the tests can see that
    // a set-up comes before its section and is repeated with it.
    recorder->calls.push_back("setup" + std::to_string(slot));
}

// The same shape as the real table: no set-up in slots 0 and 4, no quit check after slot 4, and
// the too-slow check after slot 1 alone.
const shell::SectionSlots standIns{{
    {"opening", nullptr, standIn<0>, shell::After::quitCheck},
    {"planes", standInSetup<1>, standIn<1>, shell::After::quitAndTooSlowCheck},
    {"starfield", standInSetup<2>, standIn<2>, shell::After::quitCheck},
    {"fakeend", standInSetup<3>, standIn<3>, shell::After::quitCheck},
    {"flash", nullptr, standIn<4>, shell::After::noCheck},
    {"scroller", standInSetup<5>, standIn<5>, shell::After::quitCheck},
    {"jelly", standInSetup<6>, standIn<6>, shell::After::quitCheck},
    {"objects", standInSetup<7>, standIn<7>, shell::After::quitCheck},
    {"finale", standInSetup<8>, standIn<8>, shell::After::end},
}};

// A powered-on machine with the program's keyboard handler and a Recorder, ready for runSections.
// Keys are queued with press() before the sequence starts, because runSections does not return
// until it is over.
struct StandInRun {
    std::unique_ptr<pc::Pc> pc = std::make_unique<pc::Pc>();
    std::unique_ptr<Demo> demo = std::make_unique<Demo>();
    Recorder rec;

    StandInRun() {
        recorder = &rec;
        pc::powerOn(*pc, {});
        pc->tracing = true;
        // The event callback captures nothing and finds this object through the context pointer,
        // so the object must stay at one address while the machine is in use.
        pc->host.context = this;
        // The moment a key raises the skip flag on the too-slow page, keep what the screen shows.
        pc->host.event = [](void* context, const pc::Pc& machine, const pc::Event& e) {
            auto& run = *static_cast<StandInRun*>(context);
            const auto* flag = std::get_if<pc::FlagEvent>(&e);
            if (flag && flag->name == "skip" && flag->value == 1 && machine.ega.mode == 0x03) {
                std::copy_n(machine.ega.text.begin(), run.rec.pageText.size(), run.rec.pageText.begin());
                run.rec.pageMode = machine.ega.mode;
            }
        };
        shell::installKeyboardHandler(*pc, *demo);
    }
    // `rec` goes away with this object, so the global must not keep pointing at it.
    ~StandInRun() { recorder = nullptr; }
    // Queues the press and, 50 ms later, the release, which is the same code with bit 7 set: 0x1E
    // is released as 0x9E. Times count from the moment of the call.
    void press(std::uint8_t code, int atMs) {
        pc::queueKey(*pc, pc->now + pc::unitsFromMilliseconds(atMs), code);
        pc::queueKey(*pc, pc->now + pc::unitsFromMilliseconds(atMs + 50), static_cast<std::uint8_t>(code | 0x80));
    }
};

TEST(RunSequence, QuitChecksAfterEverySectionButTheFlash) {
    const std::vector<std::string> all{"opening", "setup1", "planes", "setup2", "starfield", "setup3", "fakeend",
                                       "flash", "setup5", "scroller", "setup6", "jelly", "setup7", "objects",
                                       "setup8", "finale"};
    // -1 matches no slot, so that round has no quit and must run through to the finale.
    for (int slot = -1; slot < 9; ++slot) {
        StandInRun run;
        run.rec.quitInSlot = slot;
        shell::runSections(*run.pc, *run.demo, standIns);
        // The quit is taken right after the section that saw it; after the flash, only after the scroller.
        const int lastSlot = slot < 0 ? 8 : slot == 4 ? 5 : slot;
        const std::string last = standIns[lastSlot].name;
        // The expected calls are the full list up to and including the last section. A quit in
        // slot 2 gives opening, setup1, planes, setup2, starfield, and no setup3.
        std::vector<std::string> want;
        for (const std::string& call : all) {
            want.push_back(call);
            if (call == last) break;
        }
        EXPECT_EQ(run.rec.calls, want) << "quit in slot " << slot;
    }
}

TEST(RunSequence, TooSlowPageWaitsForSpaceThenRunsThePlaneAnimationAgain) {
    StandInRun run;
    run.rec.planesLate = true;
    run.press(keyA, 100);
    run.press(enter, 200);
    run.press(pc::scan::r, 300);
    run.press(space, 500);
    const pc::Time start = run.pc->now;
    shell::runSections(*run.pc, *run.demo, standIns);
    // The set-up is repeated along with the section, and the starfield's set-up follows only after
    // the second run.
    EXPECT_EQ(std::vector<std::string>(run.rec.calls.begin(), run.rec.calls.begin() + 6),
              (std::vector<std::string>{"opening", "setup1", "planes", "setup1", "planes", "setup2"}));
    EXPECT_EQ(run.rec.calls.back(), "finale");
    EXPECT_GE(run.pc->now - start, pc::unitsFromMilliseconds(500)) << "other keys do nothing on the page";
    EXPECT_EQ(run.rec.skipAtPlanes, (std::vector<std::uint8_t>{0, 1})) << "the second run finds SPACE's skip flag";
    EXPECT_EQ(run.demo->tooSlowFlag, 0);
    // The page as the key found it: mode 03h and every cell of the too-slow page.
    EXPECT_EQ(run.rec.pageMode, 0x03);
    // The same walk through the runs as in expectEndScreen, here over the copy taken when the skip
    // flag went up, since the live screen has moved on by now.
    const std::uint16_t* runs = data::tooSlowPage.attributeRuns;
    for (int cell = 0, left = 0; cell < 2000; ++cell, --left) {
        while (left == 0) left = *runs++ & 0xFF;
        ASSERT_EQ(run.rec.pageText[cell * 2], data::tooSlowPage.characters[cell]) << cell;
        ASSERT_EQ(run.rec.pageText[cell * 2 + 1], runs[-1] >> 8) << cell;
    }
}

TEST(RunSequence, EscOnTheTooSlowPageQuits) {
    StandInRun run;
    run.rec.planesLate = true;
    run.press(keyA, 100);
    run.press(escape, 300);
    shell::runSections(*run.pc, *run.demo, standIns);
    // Neither setup1 nor planes appears a second time: the quit is taken on the page, before the
    // repeat begins.
    EXPECT_EQ(run.rec.calls, (std::vector<std::string>{"opening", "setup1", "planes"}));
    EXPECT_EQ(run.demo->quitFlag, 1);
}

TEST(RunSequence, SlotsHoldTheSetUpsInRunOrder) {
    using SetupRoutine = void (*)(pc::Pc&);
    // In slot order, with nullptr for the opening and the flash. The finale in slot 8 uses the
    // opening's set-up routine.
    const SetupRoutine setups[] = {nullptr, display::setupPlaneAnimation, display::setupStarfield, display::setupFakeEnding,
                            nullptr, display::setupScroller, display::setupJellyGrid, display::setupObjects,
                            display::setupOpening};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(shell::sectionSlots[i].setup, setups[i]) << shell::sectionSlots[i].name;
    EXPECT_EQ(shell::sectionSlots[1].section, sections::planeAnimation);
    EXPECT_EQ(shell::sectionSlots[8].section, sections::finale);
}

}  // namespace
}  // namespace vd
