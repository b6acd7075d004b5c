// The demo as the hosts run it: a Demo for the run, loaded as the program image is; and the
// music alone, the module played through the sound driver with no menu and no sections.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "host/headless.h"
#include "host/live.h"
#include "host/music.h"
#include "pc/bios.h"
#include "shell/demo.h"
#include "shell/startup.h"
#include "sound/sound.h"

namespace vd::host {
namespace {

struct MusicRun {
    Demo demo;
    MusicChoice choice;
};

constexpr std::uint8_t escape = 0x01;

void textAt(pc::Pc& pc, int row, int col, std::string_view text, std::uint8_t attribute) {
    for (const char c : text) {
        const auto offset = static_cast<std::uint16_t>((row * 80 + col++) * 2);
        pc::textWrite16(pc, offset, static_cast<std::uint16_t>(attribute << 8 | static_cast<std::uint8_t>(c)));
    }
}

void waitRetraceStart(pc::Pc& pc) {
    while (pc::in8(pc, pc::port::inputStatus1) & 8) {}
    while (!(pc::in8(pc, pc::port::inputStatus1) & 8)) {}
}

// Whether the BIOS holds a key; reads it.
bool keyWaiting(pc::Pc& pc, std::uint8_t& scanCode) {
    if (pc::biosDataRead16(pc, pc::bda::keyboardHead) == pc::biosDataRead16(pc, pc::bda::keyboardTail)) return false;
    scanCode = static_cast<std::uint8_t>(pc::bios::readKey(pc) >> 8);
    return true;
}

// The song through the chosen device: a text screen with the position, updated each frame,
// until ESC, or (with onePass) until the order list turns back.
void musicMain(pc::Pc& pc, void* context) {
    MusicRun& run = *static_cast<MusicRun*>(context);
    Demo& demo = run.demo;
    static constexpr std::uint8_t rates[] = {20, 16, 12, 8, 4, 2};
    static constexpr sound::OutputRoutine routines[] = {sound::soundBlasterOutput, sound::parallelDacOutput,
                                                        sound::parallelDacOutput, sound::speakerOutput};
    const std::uint8_t rate = rates[run.choice.rate];
    const bool silent = rate == 2;
    shell::discoverParallelPorts(pc, demo);
    shell::parseCommandTail(pc, demo);
    if (run.choice.device == 1 || run.choice.device == 2)
        sound::selectLptPort(pc, demo, static_cast<std::uint16_t>(run.choice.device - 1));
    pc::bios::setMode(pc, 0x03);
    textAt(pc, 10, 30, "VELDRIME - the music", 0x0F);
    textAt(pc, 20, 35, "ESC ends.", 0x07);
    sound::initSound(pc, demo, rate);
    const bool blaster = run.choice.device == 0 && !silent;
    if (blaster) sound::sbSpeakerOn(pc, demo);
    sound::startSound(pc, demo, silent ? sound::silentOutput : routines[run.choice.device]);
    int furthestOrder = -1;
    for (;;) {
        waitRetraceStart(pc);
        std::uint8_t key = 0;
        if (keyWaiting(pc, key) && key == escape) break;
        const sound::PlayerState& p = demo.sound.player;
        const int order = p.orderPointer - 1;  // -1 until the player has read its first row
        if (order < 0) continue;
        if (run.choice.onePass && order < furthestOrder) break;  // the song has turned back
        furthestOrder = std::max(furthestOrder, order);
        char line[64];
        std::snprintf(line, sizeof line, "Order %3d   Pattern %2d   Row %2d ", order, p.currentPattern, 64 - p.rowsLeft);
        textAt(pc, 13, 22, line, 0x0B);
    }
    sound::stopSound(pc, demo);
    if (blaster) sound::sbSpeakerOff(pc, demo);
    pc::dos::terminate(pc, 0);
}

}  // namespace

HeadlessResult runHeadless(const HeadlessOptions& options) {
    auto demo = std::make_unique<Demo>();  // 64 KB of scratch and the driver's tables
    loadDemo(*demo);
    if (!options.sections.names.empty()) return runProgramHeadless(options, Program{&demoMain, demo.get()});
    HeadlessOptions withSections = options;
    withSections.sections = demoSections();
    return runProgramHeadless(withSections, Program{&demoMain, demo.get()});
}

LiveResult runLiveDemo(const LiveOptions& options) {
    auto demo = std::make_unique<Demo>();
    loadDemo(*demo);
    if (!options.sections.names.empty()) return runLive(options, Program{&demoMain, demo.get()});
    LiveOptions withSections = options;
    withSections.sections = demoSections();
    return runLive(withSections, Program{&demoMain, demo.get()});
}

HeadlessResult runMusicHeadless(const HeadlessOptions& options, const MusicChoice& choice) {
    auto run = std::make_unique<MusicRun>();
    loadDemo(run->demo);
    run->choice = choice;
    HeadlessOptions music = options;
    music.saturationEnds = false;
    return runProgramHeadless(music, Program{&musicMain, run.get()});
}

LiveResult runMusicLive(const LiveOptions& options, const MusicChoice& choice) {
    auto run = std::make_unique<MusicRun>();
    loadDemo(run->demo);
    run->choice = choice;
    return runLive(options, Program{&musicMain, run.get()});
}

}  // namespace vd::host
