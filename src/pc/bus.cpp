/*
 * Routes port reads and writes to the device that owns the port. mapPorts asks portOwner about
 * each port below the table size, once for reads and once for writes, and portRead and portWrite
 * then look the answer up and dispatch on it. The devices must be configured before mapPorts runs,
 * since the table does not follow later changes.
 */
#include "pc/bus.h"

#include "pc/pc.h"

namespace vd::pc {
namespace {

// The board's own chips: the interrupt controller, the timer with port 61h, the keyboard
// controller.
std::uint8_t boardRead(Pc& pc, std::uint16_t p) {
    switch (p) {
        case port::picCommand:
        case port::picData: return picRead(pc.pic, p);
        case port::timer0: return timerDataRead(pc, 0);
        case port::timer1: return timerDataRead(pc, 1);
        case port::timer2: return timerDataRead(pc, 2);
        case port::keyboardData:
        case port::keyboardStatus: return keyboardRead(pc, p);
        // Only port 61h is left here, because portOwner gives the board no other readable port. A
        // port added there needs its own case here, or it would read as system control.
        default: return systemControlRead(pc);
    }
}

void boardWrite(Pc& pc, std::uint16_t p, std::uint8_t value) {
    switch (p) {
        case port::picCommand: picCommandWrite(pc.pic, value); return;
        case port::picData: picDataWrite(pc.pic, value); return;
        case port::timerControl: timerControlWrite(pc, value); return;
        case port::timer0: timerDataWrite(pc, 0, value); return;
        case port::timer1: timerDataWrite(pc, 1, value); return;
        case port::timer2: timerDataWrite(pc, 2, value); return;
        default: systemControlWrite(pc, value); return;
    }
}

}  // namespace

// Ownership depends on direction: the timer's control port is the board's for writes only, the
// keyboard ports for reads only. The sound devices are asked last, so they get a port only if the
// adapter and the board leave it.
PortOwner portOwner(const Pc& pc, std::uint16_t p, bool write) {
    if (p >= 0x3B0 && p <= 0x3DF) return PortOwner::adapter;
    switch (p) {
        case port::picCommand:
        case port::picData:
        case port::timer0:
        case port::timer1:
        case port::timer2:
        case port::systemControl: return PortOwner::board;
        case port::timerControl: if (write) return PortOwner::board; break;
        case port::keyboardData:
        case port::keyboardStatus: if (!write) return PortOwner::board; break;
        default: break;
    }
    return soundPortOwner(pc, p, write);
}

void mapPorts(Pc& pc) {
    for (std::uint16_t p = 0; p < pc.readOwner.size(); ++p) {
        pc.readOwner[p] = portOwner(pc, p, false);
        pc.writeOwner[p] = portOwner(pc, p, true);
    }
    const auto dsp = static_cast<std::uint16_t>(pc.sound.blaster.base + dsp::writeBuffer);
    // The DSP write port is kept only if it lies inside the table and the blaster owns it both
    // ways; otherwise 0 stands for none.
    pc.sound.dspWriteBufferPort = dsp < pc.readOwner.size() && pc.readOwner[dsp] == PortOwner::blaster &&
                                          pc.writeOwner[dsp] == PortOwner::blaster
                                      ? dsp
                                      : 0;
}

std::uint8_t portRead(Pc& pc, std::uint16_t p) {
    // Ports beyond the table are decoded afresh on each access.
    const PortOwner owner = p < pc.readOwner.size() ? pc.readOwner[p] : portOwner(pc, p, false);
    switch (owner) {
        case PortOwner::adapter: return egaPortRead(pc.ega, p);
        case PortOwner::board: return boardRead(pc, p);
        case PortOwner::none: return 0xFF;  // nothing on the bus
        default: return soundDeviceRead(pc, owner, p);
    }
}

void portWrite(Pc& pc, std::uint16_t p, std::uint8_t value) {
    const PortOwner owner = p < pc.writeOwner.size() ? pc.writeOwner[p] : portOwner(pc, p, true);
    switch (owner) {
        case PortOwner::adapter: egaPortWrite(pc.ega, p, value); return;
        case PortOwner::board: boardWrite(pc, p, value); return;
        // A write that no device claims is dropped.
        case PortOwner::none: return;
        default: soundDeviceWrite(pc, owner, p, value); return;
    }
}

void out16(Pc& pc, std::uint16_t p, std::uint16_t value) {
    // The low byte must go first, as it selects the register that the high byte then fills: 0F02h
    // sends 02h to p and 0Fh to p + 1.
    out8(pc, p, static_cast<std::uint8_t>(value));
    out8(pc, static_cast<std::uint16_t>(p + 1), static_cast<std::uint8_t>(value >> 8));
}

}  // namespace vd::pc
