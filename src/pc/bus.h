// The I/O bus: which device answers each port, and the reads and writes that reach it.
// bus.cpp holds the port table and the dispatch; in8 and out8 themselves, inline for the
// accesses a program makes at every sample, are in pc.h beside the rest of the machine.
#pragma once
#include <cstdint>

namespace vd::pc {

struct Pc;

// Which device answers a port. The bus decodes each port to at most one device; the PC keeps
// the answer for every port below 400h, worked out once at power-on.
enum class PortOwner : std::uint8_t {
    none, adapter, board, blaster,
    lpt1Data, lpt1Status, lpt1Control, lpt2Data, lpt2Status, lpt2Control,  // in this order
};

// The device on a port: the adapter's registers, the board's own chips (interrupt controller,
// timer and port 61h, keyboard controller), or a sound device.
PortOwner portOwner(const Pc& pc, std::uint16_t port, bool write);
// The port table, from the devices present.
void mapPorts(Pc& pc);

// A read of the device that owns the port, after its cost is charged (Input Status 1 aside).
std::uint8_t portRead(Pc& pc, std::uint16_t port);
// A write to the device that owns the port, after its cost is charged.
void portWrite(Pc& pc, std::uint16_t port, std::uint8_t value);
// A word to a port pair: the low byte to `port`, the high byte to port + 1 (index/data pairs).
void out16(Pc& pc, std::uint16_t port, std::uint16_t value);

}  // namespace vd::pc
