// The BIOS and DOS services the program calls, as routines on the PC. Each charges its cost.
#pragma once
#include <cstdint>

#include "pc/pc.h"

namespace vd::pc::bios {

// int 10h, AH = 00h: set video mode 03h, 0Dh or 10h (planes or text buffer cleared, registers
// and palette at the mode's defaults, cursor home).
void setMode(Pc& pc, std::uint8_t mode);
// int 10h, AX = 1002h: palette registers 0..15 then the overscan colour, from 17 bytes.
void setAllPalette(Pc& pc, const std::uint8_t* table17);
// int 10h, AH = 0Eh: teletype output on a page (CR, LF, BS, BEL, scrolling, cursor).
void teletype(Pc& pc, std::uint8_t character, std::uint8_t page = 0);
// int 16h, AH = 00h: waits for a key; returns the scan code in the high byte, the character in
// the low byte.
std::uint16_t readKey(Pc& pc);

// The BIOS's own handlers for vectors 08h and 09h (installed at power-on).
void timerInterrupt(Pc& pc);
void keyboardInterrupt(Pc& pc);

}  // namespace vd::pc::bios

namespace vd::pc::dos {

// int 21h, AH = 25h: set interrupt vector.
void setVector(Pc& pc, std::uint8_t number, FarPtr handler);
// int 21h, AH = 35h: get interrupt vector.
FarPtr getVector(Pc& pc, std::uint8_t number);
// int 21h, AH = 4Ch: terminate with a return code. Does not return.
[[noreturn]] void terminate(Pc& pc, std::uint8_t code);
// A byte of the program segment prefix (the command tail: length at 80h, text from 81h, 0Dh).
std::uint8_t pspRead(Pc& pc, std::uint16_t offset);

// The command interpreter once a program has returned: the keys typed ahead are dropped, the
// prompt goes at the start of a line below the cursor, then it waits for the next command (one
// key). An entry routine for runProgram; the context is unused.
void commandPrompt(Pc& pc, void* context);

}  // namespace vd::pc::dos
