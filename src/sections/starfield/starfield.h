#pragma once
#include <array>
#include <cstdint>

#include "pc/pc.h"
#include "sound/driver.h"

namespace vd {
struct Demo;
}

namespace vd::sections {

// One star of the table in the scratch memory (8 bytes).
struct Star {
    std::int16_t x;            // world position, 0 at the centre
    std::int16_t y;            // positive is down
    std::uint16_t z;           // depth 0..400; a parked star underflows to FFFDh (-3)
    std::uint16_t screen;      // byte offset of the pixel drawn in the last frame
};
static_assert(sizeof(Star) == 8);

// A formation places a star being reborn: x, y, z, and screen := 8000h (not drawn this frame).
using FormationRoutine = void (*)(pc::Pc& pc, Demo& demo, Star& star);

// An entry of the schedule: the formation, its transition length N in frames and the song
// position at which the next entry is taken. A null formation ends the schedule.
struct FormationStep {
    FormationRoutine formation;
    std::uint16_t transitionLength;
    sound::MusicPosition nextPosition;
};

// The section's own state, kept in the Demo for the whole run; set afresh at section start.
struct StarfieldState {
    FormationRoutine currentFormation = nullptr;
    FormationRoutine previousFormation = nullptr;
    std::uint16_t transitionLength = 0;
    std::uint16_t transitionCountdown = 0;
    sound::MusicPosition nextPosition = 0;
    std::uint16_t scheduleIndex = 0;
    std::int16_t swayX = 0;
    std::int16_t swayY = 0;
    std::uint16_t swayPhaseX = 0;  // in half entries of the sine table, 0..719
    std::uint16_t swayPhaseY = 0;  // in entries, 0..359
    std::uint16_t spokeAngle = 0;
    std::uint16_t turnCounter = 0;
    std::uint16_t trailsFlag = 0;
    std::uint16_t fadeCounter = 0;
};

// Stars fly towards the viewer, unpaced; the schedule changes the formation of reborn stars.
void starfield(pc::Pc& pc, Demo& demo);

// The section's parts, for tests and benchmarks: the start (skip rule, star table, adapter
// registers) and one frame; a frame returns false when the schedule's end was taken or the
// skip flag was seen.
void startStarfield(pc::Pc& pc, Demo& demo);
bool starfieldFrame(pc::Pc& pc, Demo& demo);

// The star table at the start of the scratch memory.
Star* starTable(Demo& demo);

// The formations and the schedule.
void formBox(pc::Pc& pc, Demo& demo, Star& star);
void formRing(pc::Pc& pc, Demo& demo, Star& star);
void formCorridor(pc::Pc& pc, Demo& demo, Star& star);
void formSpokes(pc::Pc& pc, Demo& demo, Star& star);
void formTurningCorridor(pc::Pc& pc, Demo& demo, Star& star);
void formPark(pc::Pc& pc, Demo& demo, Star& star);
void formPicture(pc::Pc& pc, Demo& demo, Star& star);
void formBoxWithTrails(pc::Pc& pc, Demo& demo, Star& star);
extern const std::array<FormationStep, 13> formationSchedule;
const char* formationName(FormationRoutine formation);

// x / d rounded towards zero, as the frame divides a star's position by its depth divisor
// (1 <= d < 128).
int divideByDepth(std::int16_t x, int d);

// The formation a reborn star takes: the previous one while a random number below N is under
// the countdown, so the new one spreads over N frames.
FormationRoutine rebirthFormation(pc::Pc& pc, Demo& demo);

}  // namespace vd::sections
