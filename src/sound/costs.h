// What the driver's own code costs the processor, in 80286 cycles (pc::spend converts them for
// the configured processor). Counted from the instruction timings of the 286 for the code the
// routines stand for; port and memory-bus accesses and interrupt entry/return are charged by the
// PC itself and are not included here.
#pragma once
#include <cstdint>

namespace vd::sound::cost {

// One channel of mixSample: add the step fraction into the position fraction (add mem: 7),
// integer step plus carry (mov 5, adc 3), compare with bytes left and branch (6 + 3), subtract
// (7), advance the position (7), load the sample byte through a far pointer (les 7, mov 5),
// volume into the index high byte (mov 5, shl 2) and add the MixTable word (7): 64.
constexpr std::uint64_t mixChannel = 64;
// Sum set-up, shift of the result, addressing the driver's data segment.
constexpr std::uint64_t mixFixed = 20;
// The common end of the routines: dec word [countdown] (7) and the branch (3).
constexpr std::uint64_t tickCountdown = 10;
// A tick that reads no row: four effect dispatches through a jump table (about 25 each) and
// the countdown reload.
constexpr std::uint64_t playerTickFixed = 120;
// Reading one cell: unpack period, instrument and effect (shifts and masks), and for a note
// copy start, length and volume from the sample record and look up the step: about 90.
constexpr std::uint64_t playerCell = 90;
// Row, pattern and order bookkeeping of a new row.
constexpr std::uint64_t playerRow = 40;
// A slide's period update and 32-bit StepTable look-up.
constexpr std::uint64_t slide = 25;
// Effect F: the multiplication for the tick length.
constexpr std::uint64_t setSpeed = 40;
// One turn of a tight decrement-and-branch loop (dec cx 2, jnz taken 7).
constexpr std::uint64_t loopTurn = 9;
// One turn of a status-polling loop around an in instruction (test al 3, js/jnz taken 7).
constexpr std::uint64_t pollTest = 10;
// One turn of waitForPosition's loop: two byte compares and the skip flag test.
constexpr std::uint64_t positionPoll = 30;
// initSound's table building: 16,640 MixTable words (about 15 cycles each with the
// multiplication kept incremental), 1,701 StepTable divisions (32 by 16 bits, about 60 with the
// loop), and each converted sample byte (lodsb/add/stosb loop, about 15).
constexpr std::uint64_t mixTableEntry = 15;
constexpr std::uint64_t stepTableEntry = 60;
constexpr std::uint64_t convertByte = 15;

}  // namespace vd::sound::cost
