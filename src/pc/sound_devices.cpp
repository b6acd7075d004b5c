#include "pc/sound_devices.h"

#include "pc/pc.h"

namespace vd::pc {
namespace {

void reportLevel(Pc& pc, SoundBlasterDsp& sb) { reportBlaster(sb, pc.now, pc.host.audio, pc.host.context); }

void blasterWrite(Pc& pc, SoundBlasterDsp& sb, std::uint16_t offset, std::uint8_t value) {
    if (offset == dsp::reset) {
        const bool hold = value & 1;
        if (sb.resetHeld && !hold) {
            // The DSP comes out of reset with its speaker off, then offers AAh.
            sb.command = 0;
            sb.speakerOn = false;
            sb.dacLevel = 128;
            reportLevel(pc, sb);
            sb.readBuffer = {dsp::resetAnswer, 0};
            sb.readCount = 1;
            sb.readNext = 0;
            sb.readyAt = pc.now + dspResetTime;
            sb.busyUntil = sb.readyAt;
        }
        sb.resetHeld = hold;
        return;
    }
    if (offset == dsp::writeBuffer) dspWrite(sb, value, pc.now, pc.host.audio, pc.host.context);
    // Writes to the data and status ports are taken and do nothing.
}

}  // namespace

void dspCommand(SoundBlasterDsp& sb, std::uint8_t value, Time now, AudioReport report, void* context) {
    switch (value) {
        case dsp::directOutput:
        case dsp::setTimeConstant: sb.command = value; break;
        case dsp::speakerOn:
            sb.speakerOn = true;
            reportBlaster(sb, now, report, context);
            break;
        case dsp::speakerOff:
            sb.speakerOn = false;
            reportBlaster(sb, now, report, context);
            break;
        case dsp::version:  // DSP 2.01
            sb.readBuffer = {2, 1};
            sb.readCount = 2;
            sb.readNext = 0;
            sb.readyAt = now + dspBusyTime;
            break;
        default: break;  // other commands are not needed by a direct-output program
    }
}

// The DSP takes reads of its data and the two status ports, and writes of those and of reset;
// the rest of its 16 ports are free for another card. A parallel port has three registers: data
// at base, status at base + 1, control at base + 2. A DAC on the data lines turns every byte
// written there into a level; the control lines' strobes are taken and change nothing in the
// sound.
PortOwner soundPortOwner(const Pc& pc, std::uint16_t port, bool write) {
    const SoundBlasterDsp& sb = pc.sound.blaster;
    if (sb.present && port >= sb.base && port < sb.base + 16) {
        const std::uint16_t offset = static_cast<std::uint16_t>(port - sb.base);
        if (offset == dsp::readData || offset == dsp::writeBuffer || offset == dsp::readStatus ||
            (write && offset == dsp::reset))
            return PortOwner::blaster;
    }
    for (int i = 0; i < 2; ++i) {
        const ParallelPort& lpt = pc.sound.lpt[i];
        if (lpt.base != 0 && port >= lpt.base && port <= lpt.base + 2)
            return static_cast<PortOwner>(static_cast<int>(PortOwner::lpt1Data) + 3 * i + (port - lpt.base));
    }
    return PortOwner::none;
}

std::uint8_t soundDeviceRead(Pc& pc, PortOwner owner, std::uint16_t port) {
    SoundBlasterDsp& sb = pc.sound.blaster;
    switch (owner) {
        case PortOwner::blaster: return dspRead(sb, static_cast<std::uint16_t>(port - sb.base), pc.now);
        case PortOwner::lpt1Data: return pc.sound.lpt[0].data;
        case PortOwner::lpt1Control: return pc.sound.lpt[0].control;
        case PortOwner::lpt2Data: return pc.sound.lpt[1].data;
        case PortOwner::lpt2Control: return pc.sound.lpt[1].control;
        case PortOwner::lpt1Status:
        case PortOwner::lpt2Status: return 0xDF;  // not busy, acknowledge high, selected, no error
        default: return 0xFF;
    }
}

void soundDeviceWrite(Pc& pc, PortOwner owner, std::uint16_t port, std::uint8_t value) {
    switch (owner) {
        case PortOwner::blaster: {
            SoundBlasterDsp& sb = pc.sound.blaster;
            blasterWrite(pc, sb, static_cast<std::uint16_t>(port - sb.base), value);
            return;
        }
        case PortOwner::lpt1Data:
        case PortOwner::lpt2Data: {
            const int i = owner == PortOwner::lpt1Data ? 0 : 1;
            lptDataWrite(pc.sound.lpt[i], i == 0 ? AudioSource::lptDac1 : AudioSource::lptDac2, value, pc.now,
                         pc.host.audio, pc.host.context);
            return;
        }
        case PortOwner::lpt1Control: lptControlWrite(pc.sound.lpt[0], value); return;
        case PortOwner::lpt2Control: lptControlWrite(pc.sound.lpt[1], value); return;
        default: return;  // the status register takes nothing
    }
}

void speakerLineChanged(Pc& pc) {
    if (!pc.host.audio) return;
    const TimerChannel& ch2 = pc.timer.channels[2];
    const Time period = static_cast<Time>(ch2.count) * unitsPerPitTick;
    const Time phase = pc.now >= ch2.periodStart ? (pc.now - ch2.periodStart) % period : 0;
    AudioEvent event{pc.now, AudioSource::speaker,
                     static_cast<std::uint8_t>((pc.timer.gate2 ? 1 : 0) | (pc.timer.speakerData ? 2 : 0)),
                     static_cast<std::uint16_t>(ch2.count), static_cast<std::uint32_t>(phase)};
    pc.host.audio(pc.host.context, event);
}

}  // namespace vd::pc
