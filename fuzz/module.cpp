// The sound driver fed arbitrary module bytes: set-up, then a bounded stretch of play with the
// mixer, the output routine and the synchronisation calls. The first byte picks the rate, the
// output routine and a jump; the rest is the module. Whatever the module says, the player and
// the mixer stay inside the module and the tables, and volumes and the order pointer stay in
// range.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "check.h"
#include "pc/pc.h"
#include "sound/sound.h"

namespace {

// About four patterns of play (64 rows of 5 ticks each), with a few output samples per tick.
constexpr int ticksPerInput = 4 * 64 * 5;
constexpr int samplesPerTick = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr std::uint8_t rates[] = {20, 16, 12, 8, 4, 2, 0, 12};
    static constexpr vd::sound::OutputRoutine routines[] = {
        vd::sound::soundBlasterOutput, vd::sound::parallelDacOutput, vd::sound::speakerOutput,
        vd::sound::silentOutput};
    const std::uint8_t control = data[0];
    static auto* pc = new vd::pc::Pc;
    auto block = std::make_unique<vd::sound::SoundDriver>();
    vd::pc::powerOn(*pc, {});
    vd::sound::SoundDriver& driver = *block;
    driver.module.assign(data + 1, data + size);
    driver.lptDacPort = 0x378;
    vd::sound::initSound(*pc, driver, rates[control & 7]);
    const vd::sound::OutputRoutine routine = routines[control >> 3 & 3];
    for (int n = 1; n <= 31; ++n) check(driver.samples[n].volume <= 64);

    for (int t = 0; t < ticksPerInput; ++t) {
        for (int s = 0; s < samplesPerTick; ++s) vd::sound::mixSample(driver);
        if (t % 64 == 0) routine(*pc, &driver);  // the interrupt's own path now and then
        vd::sound::playerTick(*pc, driver);
        if (t == ticksPerInput / 2 && (control & 0x20)) {
            vd::sound::jumpToPosition(*pc, driver, static_cast<std::uint16_t>(control >> 6) * 40);
        }
        // The mixer's reads of the module are bounded where they are made (ASan watches them): a
        // slide after a sample's end sets a step again and the position may run on past the
        // sample, so only the volume is a promise here.
        for (const vd::sound::ChannelRecord& ch : driver.channels) check(ch.volume <= 64);
        check(driver.player.orderPointer <= driver.player.songLength);
        check(driver.player.rowsLeft >= 1 && driver.player.rowsLeft <= 64);
        check(driver.player.ticksLeftInRow >= 1 && driver.player.ticksLeftInRow <= 5);
        check(driver.player.speed >= 1 && driver.player.speed <= 31);
        vd::sound::isAtPosition(*pc, driver, static_cast<vd::sound::MusicPosition>(t));
        vd::sound::hasReachedOrder(*pc, driver, static_cast<std::uint8_t>(t));
    }
    return 0;
}
