// The sound driver: its own block of data (player state, channel records, sample table, step
// table, mix table, port addresses, a working copy of the module) and the calls through which the
// program shell and the sections use it.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "pc/pc.h"

namespace vd::sound {

// MusicPosition: pattern number in the high byte, row 0..63 in the low byte.
using MusicPosition = std::uint16_t;
constexpr MusicPosition musicPosition(int pattern, int row) {
    return static_cast<MusicPosition>(pattern << 8 | row);
}

struct SampleRecord {
    std::uint32_t start = 0;   // module offset of the first byte
    std::uint32_t length = 0;  // bytes (17 bits); the player uses the low 16
    std::uint8_t volume = 0;
};

struct ChannelRecord {
    std::uint16_t stepFraction = 0;
    std::uint16_t positionFraction = 0;
    std::uint16_t stepInteger = 0;
    std::uint16_t bytesLeft = 0;
    std::uint32_t position = 0;  // module offset of the sample byte last played
    std::uint8_t volume = 0;
    std::uint16_t effect = 0;    // high byte effect number, low byte parameter
    std::uint16_t period = 0;
    std::uint8_t instrument = 0;
    std::uint8_t defaultVolume = 0;
};

struct PlayerState {
    std::uint8_t speed = 6;
    std::uint8_t ticksLeftInRow = 1;
    std::uint8_t ordersLeft = 1;
    std::uint8_t rowsLeft = 1;
    std::uint8_t orderPointer = 0;
    std::uint8_t currentPattern = 0;
    std::uint32_t rowPointer = 0;
    std::uint8_t songLength = 0;
    std::uint16_t tickLength = 0;
    std::uint16_t tickCountdown = 0;

    // The row now playing in the current pattern (the count runs down from 64).
    int row() const { return 64 - rowsLeft; }
    // Orders played since the start of the song, counting the current one.
    int order() const { return songLength - ordersLeft; }
    pc::SongPlace place() const { return {order(), currentPattern, row()}; }
};

// Output values the routines mix ahead of the interrupts that send them, never past the next
// player tick (see mixer.cpp). While some are waiting the channel records stand after the last
// of them; `from` keeps the records as they stood before the first, to bring them back to the
// value last sent (settleMix) for anything else that looks at them or changes them.
struct MixedAhead {
    static constexpr std::uint16_t capacity = 256;
    std::array<std::uint8_t, capacity> values{};
    std::uint16_t next = 0, count = 0;
    std::array<ChannelRecord, 4> from{};
};

// The output routines are interrupt handlers for vector 08h; the context is the SoundDriver.
using OutputRoutine = pc::InterruptHandler;

struct SoundDriver {
    bool notInitialised = true;
    std::uint8_t rateKhz = 0;
    std::uint16_t rateHz = 0;
    std::uint16_t timerDivisor = 0;
    std::uint16_t rateConstant = 0;
    std::array<std::uint16_t, 4> lptPorts{0x378, 0x3BC, 0x378, 0x3BC};
    std::uint16_t soundBlasterBase = 0x220;
    pc::FarPtr savedTimerVector{};
    std::uint16_t lptDacPort = 0;
    std::uint8_t previousSpeakerValue = 128;
    // Set when a Sound Blaster wait of the output routine ran out: no DSP answers at the base
    // port, and the routine only mixes and counts ticks from then on.
    bool dspNotAnswering = false;
    // The mix's cycles converted to clock units once the routine is started (startSound), for
    // its runs through a flow's interrupts; none when that does not fit in 64 bits.
    bool mixConverted = false;
    pc::Pc::CycleMemo mixConversion{};
    // End of the pattern data within the module (1084 + 1,024 x stored patterns, at most the
    // module's size): rows beyond it read as empty.
    std::uint32_t patternDataEnd = 0;

    std::array<SampleRecord, 32> samples{};  // index 1..31
    std::array<ChannelRecord, 4> channels{};
    MixedAhead ahead{};
    PlayerState player{};
    std::array<std::uint32_t, 1712> stepTable{};
    std::array<std::uint16_t, 65 * 256> mixTable{};
    std::vector<std::uint8_t> module;  // the working copy, samples converted by initSound
};

}  // namespace vd::sound
