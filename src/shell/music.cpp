#include "shell/music.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "display/display.h"
#include "pc/bios.h"
#include "shell/startup.h"
#include "sound/sound.h"

namespace vd::shell {
namespace {

constexpr std::uint8_t escape = 0x01;

void textAt(pc::Pc& pc, int row, int col, std::string_view text, std::uint8_t attribute) {
    for (const char c : text) {
        const auto offset = static_cast<std::uint16_t>((row * 80 + col++) * 2);
        pc::textWrite16(pc, offset, static_cast<std::uint16_t>(attribute << 8 | static_cast<std::uint8_t>(c)));
    }
}

// Whether the BIOS holds a key; reads it.
bool keyWaiting(pc::Pc& pc, std::uint8_t& scanCode) {
    if (pc::biosDataRead16(pc, pc::bda::keyboardHead) == pc::biosDataRead16(pc, pc::bda::keyboardTail)) return false;
    scanCode = static_cast<std::uint8_t>(pc::bios::readKey(pc) >> 8);
    return true;
}

}  // namespace

void musicMain(pc::Pc& pc, void* program) {
    MusicProgram& run = *static_cast<MusicProgram*>(program);
    Demo& demo = run.demo;
    static constexpr std::uint8_t rates[] = {20, 16, 12, 8, 4, 2};
    static constexpr sound::OutputRoutine routines[] = {sound::soundBlasterOutput, sound::parallelDacOutput,
                                                        sound::parallelDacOutput, sound::speakerOutput};
    const std::uint8_t rate = rates[run.choice.rate];
    const bool silent = rate == 2;
    discoverParallelPorts(pc, demo);
    parseCommandTail(pc, demo);
    if (run.choice.device == 1 || run.choice.device == 2)
        sound::selectLptPort(pc, demo.sound, static_cast<std::uint16_t>(run.choice.device - 1));
    pc::bios::setMode(pc, 0x03);
    textAt(pc, 10, 30, "VELDRIME - the music", 0x0F);
    textAt(pc, 20, 35, "ESC ends.", 0x07);
    sound::initSound(pc, demo.sound, rate);
    const bool blaster = run.choice.device == 0 && !silent;
    if (blaster) sound::sbSpeakerOn(pc, demo.sound);
    sound::startSound(pc, demo.sound, silent ? sound::silentOutput : routines[run.choice.device]);
    int furthestOrder = -1;
    for (;;) {
        display::waitVerticalRetrace(pc);  // a retrace in progress passes first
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
    sound::stopSound(pc, demo.sound);
    if (blaster) sound::sbSpeakerOff(pc, demo.sound);
    pc::dos::terminate(pc, 0);
}

}  // namespace vd::shell
