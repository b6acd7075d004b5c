// The program's memory accesses outside its own data: display memory at A000h (through the
// adapter's latches and write modes), the colour text buffer at B800h and the BIOS data area
// at 0040h. Each charges its cost to the clock (memory.cpp).
#pragma once
#include <cstdint>

namespace vd::pc {

struct Pc;

// Display memory at A000h (offsets within its 64 KB window).
std::uint8_t vramRead(Pc& pc, std::uint16_t offset);
void vramWrite(Pc& pc, std::uint16_t offset, std::uint8_t value);
// rep stosb into display memory: `count` writes of `value` from `offset` upward (wrapping).
void vramFill(Pc& pc, std::uint16_t offset, std::uint8_t value, std::uint32_t count);
// rep movsb within display memory: for each byte, `cyclesPerByte` of work, a read of
// source + i (which loads the latches), a write of destination + i; exactly as those calls one by
// one, interrupts included.
void vramMove(Pc& pc, std::uint16_t destination, std::uint16_t source, std::uint32_t count,
              std::uint64_t cyclesPerByte);

// The colour text buffer at B800h (byte offsets).
std::uint8_t textRead(Pc& pc, std::uint16_t offset);
void textWrite(Pc& pc, std::uint16_t offset, std::uint8_t value);
void textWrite16(Pc& pc, std::uint16_t offset, std::uint16_t cell);

// BIOS data area (segment 0040h).
std::uint8_t biosDataRead8(Pc& pc, std::uint16_t offset);
std::uint16_t biosDataRead16(Pc& pc, std::uint16_t offset);
constexpr std::uint64_t biosDataRead16Cycles = 5;  // the work of biosDataRead16
void biosDataWrite8(Pc& pc, std::uint16_t offset, std::uint8_t value);
void biosDataWrite16(Pc& pc, std::uint16_t offset, std::uint16_t value);

// BIOS data area offsets.
namespace bda {
constexpr std::uint16_t lpt1 = 0x08, lpt2 = 0x0A, keyboardHead = 0x1A, keyboardTail = 0x1C,
                        keyboardBuffer = 0x1E, keyboardBufferEnd = 0x3E, videoMode = 0x49, columns = 0x4A,
                        pageSize = 0x4C, cursorPosition = 0x50, cursorShape = 0x60, activePage = 0x62,
                        crtcBase = 0x63, tickCount = 0x6C, midnight = 0x70, rows = 0x84;
}

}  // namespace vd::pc
