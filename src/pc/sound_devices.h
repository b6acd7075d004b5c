// The sound devices on the bus: a Sound Blaster DSP, 8-bit DACs on the parallel ports, and the
// PC speaker line (port 61h with timer channel 2). Each reports every change of its output level
// with its time, for the host to turn into audio.
#pragma once
#include <array>
#include <cstdint>

#include "pc/bus.h"
#include "pc/clock.h"

namespace vd::pc {

struct Pc;

enum class AudioSource : std::uint8_t { soundBlaster, lptDac1, lptDac2, speaker };

// A level change of one device (16 bytes; at 20 kHz output there are 20,000 a second).
// - DACs: `value` is the 8-bit level now on the DAC output (128 is the zero level; a Sound
//   Blaster with its speaker off reports 128).
// - Speaker: `value` bit 0 is the timer 2 gate, bit 1 the speaker data bit of port 61h. The
//   line is the AND of the data bit and timer 2's output; with the gate low that output stays
//   high. `carrierCount` is timer 2's reload count (0 for 65,536) and `carrierPhase` how far
//   into its current period timer 2 is at `at`, in clock units: in mode 3 the output is high for
//   the first ceil(count / 2) input ticks of each period.
struct AudioEvent {
    Time at;
    AudioSource source;
    std::uint8_t value;
    std::uint16_t carrierCount = 0;
    std::uint32_t carrierPhase = 0;
};

// A Sound Blaster DSP (versions 1.x/2.0 as far as direct output goes). Ports relative to the
// base: +6 reset, +0Ah read data, +0Ch write command/data (read: bit 7 = 1 while busy),
// +0Eh read-buffer status (bit 7 = 1 when a byte is waiting). An absent card answers nothing:
// every port reads FFh.
struct SoundBlasterDsp {
    bool present = true;
    std::uint16_t base = 0x220;

    bool resetHeld = false;
    Time readyAt = 0;                  // when the waiting bytes become readable
    std::array<std::uint8_t, 2> readBuffer{};
    std::uint8_t readCount = 0;        // bytes in readBuffer
    std::uint8_t readNext = 0;         // index of the next byte to give
    Time busyUntil = 0;                // the write buffer reads busy until then
    std::uint8_t command = 0;          // a command still waiting for its data byte, or 0
    bool speakerOn = false;
    std::uint8_t dacLevel = 128;
    std::uint8_t reportedLevel = 128;  // the audible level last reported
};

struct ParallelPort {
    std::uint16_t base = 0;  // 0: no port
    std::uint8_t data = 0;
    std::uint8_t control = 0;
};

struct SoundDevices {
    SoundBlasterDsp blaster;
    std::array<ParallelPort, 2> lpt{};
    // The DSP's write buffer port when the bus gives both its reads and its writes to the DSP
    // (worked out with the port table), else 0 (the DMA controller's, never a DSP port).
    std::uint16_t dspWriteBufferPort = 0;
};


// The sound device that takes a read (write = false) or a write of `port`, or none.
PortOwner soundPortOwner(const Pc& pc, std::uint16_t port, bool write);
// A read or write of a port that soundPortOwner gave to `owner`.
std::uint8_t soundDeviceRead(Pc& pc, PortOwner owner, std::uint16_t port);
void soundDeviceWrite(Pc& pc, PortOwner owner, std::uint16_t port, std::uint8_t value);
// The DSP's timing: it answers a reset with AAh about 100 us after the reset line falls, and
// its write buffer stays busy for a few microseconds after each byte it takes.
constexpr Time dspResetTime = unitsFromMicroseconds(100);
constexpr Time dspBusyTime = unitsFromMicroseconds(3);

// Where the devices report each change of level (the host's audio hook and its context; the
// hook may be null).
using AudioReport = void (*)(void* context, const AudioEvent& event);

// The DSP's ports (offsets from its base) and the commands it knows.
namespace dsp {
constexpr std::uint16_t reset = 0x06, readData = 0x0A, writeBuffer = 0x0C, readStatus = 0x0E;
constexpr std::uint8_t directOutput = 0x10, setTimeConstant = 0x40, speakerOn = 0xD1, speakerOff = 0xD3,
                       version = 0xE1, resetAnswer = 0xAA;
constexpr std::uint8_t busy = 0x80;     // write buffer: busy; read-buffer status: a byte waits
}  // namespace dsp

// What the card's output amplifier passes: the DAC level while the speaker is on, the zero level
// while it is off. Reported when it changes.
inline void reportBlaster(SoundBlasterDsp& sb, Time now, AudioReport report, void* context) {
    const std::uint8_t audible = sb.speakerOn ? sb.dacLevel : 128;
    if (audible == sb.reportedLevel) return;
    sb.reportedLevel = audible;
    if (report) report(context, AudioEvent{now, AudioSource::soundBlaster, audible});
}

// A command byte to the DSP's write buffer (no command waiting for its data).
void dspCommand(SoundBlasterDsp& sb, std::uint8_t value, Time now, AudioReport report, void* context);

// A byte to the write buffer: a command, or the data byte of the one before. The buffer reads
// busy for a moment after each.
inline void dspWrite(SoundBlasterDsp& sb, std::uint8_t value, Time now, AudioReport report, void* context) {
    if (sb.resetHeld) return;
    sb.busyUntil = now + dspBusyTime;
    if (sb.command == 0) {
        dspCommand(sb, value, now, report, context);
        return;
    }
    if (sb.command == dsp::directOutput) {
        sb.dacLevel = value;
        reportBlaster(sb, now, report, context);
    }
    sb.command = 0;  // the time constant byte of 40h needs no more than being taken
}

// A read of the DSP's data or status ports (offset from the base).
inline std::uint8_t dspRead(SoundBlasterDsp& sb, std::uint16_t offset, Time now) {
    const bool waiting = sb.readNext < sb.readCount && now >= sb.readyAt && !sb.resetHeld;
    switch (offset) {
        case dsp::readData: return waiting ? sb.readBuffer[sb.readNext++] : 0xFF;
        case dsp::writeBuffer: return now < sb.busyUntil || sb.resetHeld ? 0xFF : 0x7F;
        default: return waiting ? 0xFF : 0x7F;  // read-buffer status
    }
}

// A byte on a parallel port's data lines: the DAC's level, reported when it changes.
inline void lptDataWrite(ParallelPort& lpt, AudioSource dac, std::uint8_t value, Time now, AudioReport report,
                         void* context) {
    if (value == lpt.data) return;
    lpt.data = value;
    if (report) report(context, AudioEvent{now, dac, value});
}
// The control lines' strobes are taken and change nothing in the sound.
inline void lptControlWrite(ParallelPort& lpt, std::uint8_t value) { lpt.control = value; }

// Port 61h bits 0/1 or timer channel 2 changed.
void speakerLineChanged(Pc& pc);

}  // namespace vd::pc
