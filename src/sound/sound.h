// The sound driver's calls: set-up and control for the program shell, synchronisation for the
// sections, and the four output routines that run as the timer interrupt handler.
#pragma once
#include <cstdint>

#include "pc/pc.h"
#include "sound/driver.h"

namespace vd::sound {

// Set-up and control.
void initSound(pc::Pc& pc, SoundDriver& driver, std::uint8_t rateKhz);
std::uint16_t detectSoundBlaster(pc::Pc& pc, SoundDriver& driver);
void sbSpeakerOn(pc::Pc& pc, SoundDriver& driver);
void sbSpeakerOff(pc::Pc& pc, SoundDriver& driver);
void selectLptPort(pc::Pc& pc, SoundDriver& driver, std::uint16_t index);
// Installs the routine as the timer interrupt handler, with the driver as its context.
void startSound(pc::Pc& pc, SoundDriver& driver, OutputRoutine routine);
void stopSound(pc::Pc& pc, SoundDriver& driver);

// The tables that initSound builds (exposed for tests and benchmarks).
void convertSamples(SoundDriver& driver);
void buildMixTable(SoundDriver& driver);
void buildStepTable(SoundDriver& driver);

// The player.
void buildSampleTable(SoundDriver& driver);
void resetPlayer(SoundDriver& driver);
void playerTick(pc::Pc& pc, SoundDriver& driver);
// The mixer step for a period: the StepTable entry, or 0 for a period beyond the table.
std::uint32_t stepForPeriod(const SoundDriver& driver, std::uint16_t period);
// Output samples a player tick at the driver's rate and the given speed.
std::uint16_t tickLengthFor(const SoundDriver& driver, std::uint8_t speed);

// The mixing step shared by the three audible output routines: the next 8-bit output value.
std::uint8_t mixSample(SoundDriver& driver);
// Brings the channel records back from values the routines mixed ahead to the value last sent:
// for anything that looks at the records or changes them outside the routines.
void settleMix(SoundDriver& driver);

// Synchronisation, from the main flow.
// waitForPosition returns 1 when the position comes (or can no longer come, see PositionWatch)
// and 0 once the skip flag, the program's byte that the keyboard handler sets, is not 0.
std::uint16_t waitForPosition(pc::Pc& pc, const SoundDriver& driver, const std::uint8_t& skipFlag,
                              MusicPosition position);
std::uint16_t isAtPosition(pc::Pc& pc, const SoundDriver& driver, MusicPosition position);
// isAtPosition's work: the cli and sti around its reads of the player (a loop that polls with
// it spends this between two polls, see pc::pollTurn).
constexpr std::uint64_t positionLookCycles = 2 * pc::flagCycles;
// Whether the song, going on from where it stands with no jump by the program, still comes to a
// position (the order list followed through its jumps and its restart). Looked at once a row;
// the look is the host's, and costs the program no time. A "unreachable" trace event tells when
// the answer turns to no.
struct PositionWatch {
    MusicPosition position = 0;
    std::uint32_t lookedAt = ~0u;
    bool reachable = true;
    bool stillToCome(pc::Pc& pc, const SoundDriver& driver) {
        const PlayerState& p = driver.player;
        const std::uint32_t now = static_cast<std::uint32_t>(p.orderPointer) << 24 |
                                  static_cast<std::uint32_t>(p.ordersLeft) << 16 |
                                  static_cast<std::uint32_t>(p.currentPattern) << 8 | p.rowsLeft;
        return now == lookedAt ? reachable : lookAgain(pc, driver, now);
    }
    // The look itself, once the song has moved on to `now` (its order, pattern and row).
    bool lookAgain(pc::Pc& pc, const SoundDriver& driver, std::uint32_t now);
};
std::uint16_t hasReachedOrder(pc::Pc& pc, const SoundDriver& driver, std::uint8_t order);
void jumpToPosition(pc::Pc& pc, SoundDriver& driver, std::uint16_t order);

// The output routines (interrupt handlers for vector 08h; the context is the SoundDriver).
void soundBlasterOutput(pc::Pc& pc, void* driver);
void parallelDacOutput(pc::Pc& pc, void* driver);
void speakerOutput(pc::Pc& pc, void* driver);
void silentOutput(pc::Pc& pc, void* driver);
// The Sound Blaster routine's run through a flow's timer interrupts (see pc::Flow): each in one
// step as the event loop would take it, until one cannot be.
void soundBlasterThrough(pc::Pc& pc, void* driver, pc::Flow& flow);
// The mix's cycles in clock units, for those runs (startSound).
void convertMix(const pc::Pc& pc, SoundDriver& driver);

}  // namespace vd::sound
