#include "shell/run.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

#include "data/art.h"
#include "data/module.h"
#include "data/pages/pages.h"
#include "display/display.h"
#include "display/random.h"
#include "pc/bios.h"
#include "shell/flags.h"
#include "shell/keyboard.h"
#include "shell/menu.h"
#include "shell/startup.h"
#include "shell/textpage.h"
#include "sound/sound.h"

namespace vd::shell {
namespace {

constexpr std::uint8_t textMode = 0x03;
constexpr std::uint8_t graphicsMode350 = 0x10;
constexpr std::uint8_t soundBlasterDevice = 0;
constexpr int pauseBeforeMusic = 100;  // retraces between the first set-up and the music
constexpr int endPageLineFeeds = 16;
constexpr std::uint8_t lineFeed = 0x0A;

void reportSection(pc::Pc& pc, const Demo& demo, const char* name, const char* phase) {
    if (!pc.tracing) return;
    pc::report(pc, pc::SectionEvent{name, phase, pc.retraces, demo.sound.player.place(), {}});
}

void runSlot(pc::Pc& pc, Demo& demo, const SectionSlot& slot) {
    reportSection(pc, demo, slot.name, "enter");
    slot.section(pc, demo);
    reportSection(pc, demo, slot.name, "leave");
}

// The flag test between two slots: a compare and a branch.
bool quitRequested(pc::Pc& pc, const Demo& demo) {
    pc::spend(pc, 4);
    return demo.quitFlag != 0;
}

}  // namespace

const SectionSlots sectionSlots{{
    {"opening", nullptr, sections::opening, After::quitCheck},
    {"planes", display::setupPlaneAnimation, sections::planeAnimation, After::quitAndTooSlowCheck},
    {"starfield", display::setupStarfield, sections::starfield, After::quitCheck},
    {"fakeend", display::setupFakeEnding, sections::fakeEnding, After::quitCheck},
    {"flash", nullptr, sections::paletteFlash, After::noCheck},
    {"scroller", display::setupScroller, sections::scroller, After::quitCheck},
    {"jelly", display::setupJellyGrid, sections::jellyGrid, After::quitCheck},
    {"objects", display::setupObjects, sections::twelveObjects, After::quitCheck},
    {"finale", display::setupOpening, sections::finale, After::end},
}};

void runSections(pc::Pc& pc, Demo& demo, const SectionSlots& slots) {
    for (const SectionSlot& slot : slots) {
        if (slot.setup) slot.setup(pc);
        runSlot(pc, demo, slot);
        switch (slot.after) {
            case After::quitCheck:
                if (quitRequested(pc, demo)) return;
                break;
            case After::quitAndTooSlowCheck:
                if (quitRequested(pc, demo) || !tooSlowCheck(pc, demo, slot)) return;
                break;
            case After::noCheck: break;  // the palette flash runs to its end, ESC or not
            case After::end: return;
        }
    }
}

bool tooSlowCheck(pc::Pc& pc, Demo& demo, const SectionSlot& planeAnimation) {
    // The plane animation's second run finds the skip flag raised and jumps the music instead
    // of testing for lateness, so the page comes at most once; the loop is the table's
    // "go on from its quit check".
    while (demo.tooSlowFlag != 0) {
        tooSlowPage(pc, demo);
        if (quitRequested(pc, demo)) return false;
        planeAnimation.setup(pc);
        runSlot(pc, demo, planeAnimation);
        if (quitRequested(pc, demo)) return false;
    }
    return true;
}

void tooSlowPage(pc::Pc& pc, Demo& demo) {
    pc::bios::setMode(pc, textMode);
    drawTextPage(pc, data::tooSlowPage);
    clearSkip(pc, demo);
    clearTooSlow(pc, demo);
    // Only the keyboard handler can end this: SPACE or ESC raise the skip flag, nothing else
    // reaches the program while its handler is installed.
    waitForSkipKey(pc, demo);
}

void shutdown(pc::Pc& pc, Demo& demo) {
    sound::stopSound(pc, demo.sound);
    restoreKeyboardHandler(pc, demo);
    if (demo.menu.deviceChoice == soundBlasterDevice) sound::sbSpeakerOff(pc, demo.sound);
}

void endDisplay(pc::Pc& pc) {
    pc::bios::setMode(pc, graphicsMode350);
    pc::bios::setMode(pc, textMode);
    drawTextPage(pc, data::endPage);
    // The DOS prompt then appears 16 rows below the top line.
    for (int i = 0; i < endPageLineFeeds; ++i) pc::bios::teletype(pc, lineFeed, 0);
    pc::dos::terminate(pc, 0);
}

}  // namespace vd::shell

namespace vd {

void loadDemo(Demo& demo) {
    display::resetRandom(demo.random);
    if (data::ringFramesSize > demo.scratch.size())
        throw std::length_error("the ring-frame stream does not fit the scratch memory");
    std::copy_n(data::ringFrames, data::ringFramesSize, demo.scratch.begin());
    demo.sound.module.assign(data::moduleImage, data::moduleImage + data::moduleSize);
}

void demoMain(pc::Pc& pc, void* context) {
    Demo& demo = *static_cast<Demo*>(context);
    shell::discoverParallelPorts(pc, demo);
    shell::parseCommandTail(pc, demo);
    const shell::MenuResult chosen = shell::runMenu(pc, demo);
    demo.starCount = chosen.starCount;
    if (!shell::quitRequested(pc, demo)) {
        sound::initSound(pc, demo.sound, chosen.rateKhz);
        display::setupOpening(pc);
        if (demo.menu.deviceChoice == shell::soundBlasterDevice) sound::sbSpeakerOn(pc, demo.sound);
        for (int i = 0; i < shell::pauseBeforeMusic; ++i) display::waitVerticalRetrace(pc);
        shell::installKeyboardHandler(pc, demo);
        sound::startSound(pc, demo.sound, demo.menu.outputRoutine);
        shell::runSections(pc, demo);
        shell::shutdown(pc, demo);
    }
    shell::endDisplay(pc);
}

}  // namespace vd
