#include "shell/menu.h"

#include <array>

#include "data/pages/pages.h"
#include "pc/bios.h"
#include "pc/keyboard.h"
#include "shell/flags.h"
#include "shell/textpage.h"
#include "sound/sound.h"

namespace vd::shell {
namespace {

constexpr std::uint8_t textMode = 0x03;

constexpr std::array<std::uint16_t, 6> starCounts{1600, 1200, 800, 400, 200, 100};
constexpr std::array<sound::OutputRoutine, 4> outputRoutines{
    sound::soundBlasterOutput, sound::parallelDacOutput, sound::parallelDacOutput, sound::speakerOutput};
constexpr std::array<std::uint8_t, 6> mixingRates{20, 16, 12, 8, 4, 2};

constexpr std::uint8_t soundBlaster = 0, dacOnLpt1 = 1, dacOnLpt2 = 2, noOutput = 4;
constexpr std::uint8_t rateNone = 5;
constexpr std::uint8_t rateNoneKhz = 2;

// The cells of each column's entries that the highlight recolours, and their attributes.
struct ColumnCells {
    std::uint8_t first, last;
    std::uint8_t other;           // entries not chosen: the panel's own text colour
    std::uint8_t chosenInactive;  // white on the panel
};
constexpr std::array<ColumnCells, 3> columnCells{{
    {3, 6, 0x5D, 0x5F},    // stars, magenta panel
    {22, 33, 0x1B, 0x1F},  // output device, blue panel
    {60, 65, 0x5D, 0x5F},  // mixing rate, magenta panel
}};
constexpr std::uint8_t chosenActive = 0x0F;  // white on black
constexpr int firstEntryRow = 16;

std::uint8_t& choiceOf(MenuChoices& menu, int column) {
    return column == 0 ? menu.starChoice : column == 1 ? menu.deviceChoice : menu.rateChoice;
}

const char* outputName(sound::OutputRoutine routine) {
    if (routine == sound::soundBlasterOutput) return "soundBlaster";
    if (routine == sound::parallelDacOutput) return "parallelDac";
    if (routine == sound::speakerOutput) return "speaker";
    return "silent";
}

std::uint8_t readScanCode(pc::Pc& pc) { return static_cast<std::uint8_t>(pc::bios::readKey(pc) >> 8); }

enum class RunStep { start, reselect, quit };

// SPACE or ENTER in the menu: the warning page when a chosen Sound Blaster does not answer,
// the information page, then the results.
RunStep startRun(pc::Pc& pc, Demo& demo, MenuResult& result) {
    MenuChoices& menu = demo.menu;
    if (menu.rateChoice != rateNone && menu.deviceChoice == soundBlaster &&
        sound::detectSoundBlaster(pc, demo.sound) == 0) {
        drawTextPage(pc, data::soundBlasterWarningPage);
        const std::uint8_t key = readScanCode(pc);
        if (key == pc::scan::escape) {
            setQuit(pc, demo);
            return RunStep::quit;
        }
        if (key == pc::scan::r) return RunStep::reselect;
        // Any other key goes on with the Sound Blaster that did not answer.
    }
    drawTextPage(pc, data::informationPage);
    if (readScanCode(pc) == pc::scan::escape) {
        setQuit(pc, demo);
        return RunStep::quit;
    }
    result.starCount = starCounts[menu.starChoice];
    if (menu.deviceChoice == dacOnLpt1 || menu.deviceChoice == dacOnLpt2)
        sound::selectLptPort(pc, demo.sound, static_cast<std::uint16_t>(menu.deviceChoice - 1));
    menu.outputRoutine = outputRoutines[menu.deviceChoice];
    if ((menu.deviceChoice == dacOnLpt1 || menu.deviceChoice == dacOnLpt2) &&
        demo.sound.lptPorts[menu.deviceChoice - 1] == 0) {
        // The BIOS found no parallel port: the DAC routine would write its samples to port 0
        // (the DMA controller). Play silently at the chosen rate instead, so that the sections
        // keep their timing.
        menu.outputRoutine = sound::silentOutput;
    }
    result.rateKhz = mixingRates[menu.rateChoice];
    if (result.rateKhz == rateNoneKhz) {
        menu.outputRoutine = sound::silentOutput;
        menu.deviceChoice = noOutput;  // no Sound Blaster speaker on or off
    }
    menu.rateKhz = result.rateKhz;
    return RunStep::start;
}

// Keys until the run starts, the user quits, or R on the warning page asks for the menu again.
RunStep menuKeys(pc::Pc& pc, Demo& demo, MenuResult& result) {
    MenuChoices& menu = demo.menu;
    for (;;) {
        repaintHighlights(pc, menu);
        std::uint8_t& choice = choiceOf(menu, menu.activeColumn);
        switch (readScanCode(pc)) {
            case pc::scan::escape: setQuit(pc, demo); return RunStep::quit;
            case pc::scan::space:
            case pc::scan::enter: return startRun(pc, demo, result);
            case pc::scan::left:
                if (menu.activeColumn != 0) --menu.activeColumn;
                break;
            case pc::scan::right:
                if (menu.activeColumn != 2) ++menu.activeColumn;
                break;
            case pc::scan::up:
                if (choice != 0) --choice;
                break;
            case pc::scan::down:
                if (choice != menu.largestIndex[menu.activeColumn]) ++choice;
                break;
            default: break;  // no wrap-around, and every other key does nothing
        }
    }
}

}  // namespace

void repaintHighlights(pc::Pc& pc, const MenuChoices& menu) {
    for (int column = 0; column < 3; ++column) {
        const ColumnCells& cells = columnCells[column];
        const std::uint8_t chosen = column == 0 ? menu.starChoice : column == 1 ? menu.deviceChoice : menu.rateChoice;
        for (int entry = 0; entry <= menu.largestIndex[column]; ++entry) {
            const std::uint8_t attribute = entry != chosen              ? cells.other
                                           : column == menu.activeColumn ? chosenActive
                                                                         : cells.chosenInactive;
            for (int cell = cells.first; cell <= cells.last; ++cell) {
                pc::spend(pc, 3);
                pc::textWrite(pc, static_cast<std::uint16_t>(((firstEntryRow + entry) * 80 + cell) * 2 + 1), attribute);
            }
        }
    }
}

MenuResult runMenu(pc::Pc& pc, Demo& demo) {
    MenuChoices& menu = demo.menu;
    MenuResult result;
    pc::bios::setMode(pc, textMode);
    RunStep step;
    do {
        // R on the warning page comes back here: the device and rate keep their choices.
        drawTextPage(pc, data::menuPage);
        menu.activeColumn = 0;
        menu.starChoice = 2;
        step = menuKeys(pc, demo, result);
    } while (step == RunStep::reselect);
    if (step == RunStep::quit) return {};
    if (pc.tracing)
        pc::report(pc, pc::MenuEvent{static_cast<int>(result.starCount), static_cast<int>(menu.deviceChoice),
                                     static_cast<int>(result.rateKhz), outputName(menu.outputRoutine)});
    return result;
}

}  // namespace vd::shell
