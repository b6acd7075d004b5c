/*
 * Carries out the BIOS and DOS services directly on the machine state and charges time for them.
 * The services meet in the BIOS data area: keyboardInterrupt puts keys in a ring buffer there and
 * readKey takes them out, while setMode and teletype leave the cursor position that the next
 * output starts from. readKey polls with interrupts enabled, so that a key arriving during the
 * wait can reach the buffer. When tracing is on, the text buffer is reported as a ScreenEvent
 * before each key wait and at exit.
 */
#include "pc/bios.h"

#include <string_view>

#include "pc/textfont.h"

namespace vd::pc {
namespace {

// What a BIOS service costs beyond its own port and memory accesses: the int/iret, the
// dispatch on AH, the register saves.
constexpr std::uint64_t biosCallCycles = 120;

// Keeps two records of the cursor in step: the column and row bytes in the BIOS data area, and the
// cell number in the CRTC. Row 24, column 79 is cell 1999 (7CFh), so the high register gets 07h
// and the low one CFh.
void setCursor(Pc& pc, int row, int col) {
    biosDataWrite8(pc, bda::cursorPosition, static_cast<std::uint8_t>(col));
    biosDataWrite8(pc, bda::cursorPosition + 1, static_cast<std::uint8_t>(row));
    const auto cell = static_cast<std::uint16_t>(row * 80 + col);
    out16(pc, port::crtcIndex, static_cast<std::uint16_t>(crtc::cursorHigh | (cell >> 8) << 8));
    out16(pc, port::crtcIndex, static_cast<std::uint16_t>(crtc::cursorLow | (cell & 0xFF) << 8));
}

// Time for a stretch of the BIOS's own memory writes (it runs with interrupts enabled, so every
// event inside the stretch is taken after the write that reaches it).
void chargeWrites(Pc& pc, std::uint32_t count) { chargeAccesses(pc, pc.memoryCost, count); }

void scrollUp(Pc& pc) {
    beforeDisplayWrite(pc);
    // The new bottom line takes the attribute of the old bottom line's first cell, so its colour
    // carries on.
    const std::uint8_t fill = pc.ega.text[(24 * 80) * 2 + 1];
    // The source is one line (160 bytes) ahead of the destination, so the copy has to run upwards;
    // downwards it would read cells it had already overwritten.
    for (int i = 0; i < 24 * 80 * 2; ++i) pc.ega.text[i] = pc.ega.text[i + 160];
    for (int col = 0; col < 80; ++col) {
        pc.ega.text[(24 * 80 + col) * 2] = ' ';
        pc.ega.text[(24 * 80 + col) * 2 + 1] = fill;
    }
    chargeWrites(pc, 2 * 2000);
}

// The scan code is the index into both tables: 1Eh gives 'a', or 'A' with shift. Keys without a
// character, such as the shifts, hold 0.
std::uint8_t asciiFor(std::uint8_t code, bool shifted) {
    // The literal is split after \x1b because a hex escape would otherwise swallow the digits that
    // follow it.
    static constexpr char lower[] = "\0\x1b" "1234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./\0*\0 ";
    static constexpr char upper[] = "\0\x1b" "!@#$%^&*()_+\b\tQWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?\0*\0 ";
    // sizeof counts the embedded zeros, and the 1 taken off is the terminator, leaving codes 0 to
    // 57. The bound comes from `lower` alone, so both tables must keep the same length.
    if (code < sizeof lower - 1) return static_cast<std::uint8_t>(shifted ? upper[code] : lower[code]);
    return 0;  // cursor and function keys: character 0, the scan code says which
}

}  // namespace

namespace bios {

void setMode(Pc& pc, std::uint8_t mode) {
    spend(pc, biosCallCycles);
    // Any other mode number falls back to 80-column text, and the mode stored below is the one
    // really set.
    if (mode != 0x03 && mode != 0x0D && mode != 0x10) mode = 0x03;
    beforeDisplayWrite(pc);
    egaResetForMode(pc.ega, mode);
    if (mode == 0x03) {
        for (std::size_t i = 0; i < pc.ega.text.size(); i += 2) {
            pc.ega.text[i] = ' ';
            pc.ega.text[i + 1] = 0x07;
        }
        // Charged after the clearing, so an event that falls in this stretch finds the screen
        // already blank.
        chargeWrites(pc, static_cast<std::uint32_t>(pc.ega.text.size()));
        if (pc.adapter && pc.adapter->vga) {
            pc.ega.crtc[crtc::cursorStart] = 0x0D;
            pc.ega.crtc[crtc::cursorEnd] = 0x0E;
        }
    } else {
        pc.ega.memory.fill(0);
        chargeWrites(pc, 0x10000);  // one pass with all four planes enabled
    }
    biosDataWrite8(pc, bda::videoMode, mode);
    biosDataWrite16(pc, bda::columns, mode == 0x0D ? 40 : 80);
    biosDataWrite8(pc, bda::rows, 24);  // rows less one: 25 lines in every mode used
    biosDataWrite8(pc, bda::activePage, 0);
    for (int page = 0; page < 8; ++page) biosDataWrite16(pc, static_cast<std::uint16_t>(bda::cursorPosition + 2 * page), 0);
    // The loop above only resets the stored positions; this call also moves the CRTC's cursor to
    // cell 0.
    setCursor(pc, 0, 0);
}

void setAllPalette(Pc& pc, const std::uint8_t* table17) {
    spend(pc, biosCallCycles);
    // Reading Input Status 1 resets the attribute controller's flip-flop, so the next write to its
    // single port is taken as an index and the one after as data.
    in8(pc, port::inputStatus1);
    for (std::uint8_t i = 0; i < 16; ++i) {
        out8(pc, port::attributeController, i);
        out8(pc, port::attributeController, table17[i]);
    }
    out8(pc, port::attributeController, attr::overscan);
    out8(pc, port::attributeController, table17[16]);
    // Indexes written without this bit take the palette away from the display; setting it at the
    // end turns the picture back on.
    out8(pc, port::attributeController, attr::paletteAddressSource);
}

void teletype(Pc& pc, std::uint8_t character, std::uint8_t page) {
    (void)page;  // the demo writes to page 0; other pages share its cursor here
    spend(pc, biosCallCycles);
    int col = biosDataRead8(pc, bda::cursorPosition);
    int row = biosDataRead8(pc, bda::cursorPosition + 1);
    switch (character) {
        case 0x0D: col = 0; break;
        case 0x0A: ++row; break;
        case 0x08:
            if (col > 0) --col;
            break;
        case 0x07: break;  // the bell: the speaker is not sounded
        default:
            // In the graphics modes no glyph is drawn, but the cursor still advances.
            if (pc.ega.mode == 0x03) textWrite(pc, static_cast<std::uint16_t>((row * 80 + col) * 2), character);
            if (++col >= 80) {
                col = 0;
                ++row;
            }
    }
    // A character at row 24, column 79 wraps to row 25, column 0; the text then moves up a line
    // and the cursor stays on row 24.
    if (row > 24) {
        if (pc.ega.mode == 0x03) scrollUp(pc);
        row = 24;
    }
    setCursor(pc, row, col);
}

std::uint16_t readKey(Pc& pc) {
    spend(pc, biosCallCycles);
    if (pc.tracing) report(pc, screenEvent(pc));
    const bool wasEnabled = pc.interruptsEnabled;
    sti(pc);  // the BIOS waits with interrupts enabled
    for (;;) {
        const std::uint16_t head = biosDataRead16(pc, bda::keyboardHead);
        const std::uint16_t tail = biosDataRead16(pc, bda::keyboardTail);
        // Equal head and tail mean an empty buffer. Both are offsets into the BIOS data area, so
        // head itself addresses the next key.
        if (head != tail) {
            const std::uint16_t key = biosDataRead16(pc, head);
            std::uint16_t next = static_cast<std::uint16_t>(head + 2);
            if (next >= bda::keyboardBufferEnd) next = bda::keyboardBuffer;
            biosDataWrite16(pc, bda::keyboardHead, next);
            pc.waitingForKey = false;
            if (!wasEnabled) pc.interruptsEnabled = false;
            return key;
        }
        // The flag limits the host's notice to one per wait, however many polls follow. With no
        // host hook and nothing left in the keyboard, the wait could never end, so it stops the
        // run.
        if (!pc.waitingForKey) {
            pc.waitingForKey = true;
            if (pc.host.waitingForKey) {
                pc.host.waitingForKey(pc.host.context, pc);
            } else if (pc.keyboard.queue.empty() && !pc.keyboard.full) {
                throw RunError(3, "the program waits for a key (int 16h) and no key will come");
            }
        }
        pollTurn(pc, 20, 2 * biosDataRead16Cycles);  // the look between two polls: head and tail
    }
}

void timerInterrupt(Pc& pc) {
    std::uint32_t ticks = static_cast<std::uint32_t>(biosDataRead16(pc, bda::tickCount)) |
                          static_cast<std::uint32_t>(biosDataRead16(pc, bda::tickCount + 2)) << 16;
    // The count runs from 0 to 1800AFh; the tick that would make it 1800B0h restarts it and sets
    // the midnight flag.
    if (++ticks >= 0x1800B0) {  // a day of 18.2 Hz ticks
        ticks = 0;
        biosDataWrite8(pc, bda::midnight, 1);
    }
    biosDataWrite16(pc, bda::tickCount, static_cast<std::uint16_t>(ticks));
    biosDataWrite16(pc, bda::tickCount + 2, static_cast<std::uint16_t>(ticks >> 16));
    // Until this command the interrupt controller counts the timer line as in service and holds
    // back its further requests.
    out8(pc, port::picCommand, picEndOfInterrupt);
}

void keyboardInterrupt(Pc& pc) {
    const std::uint8_t code = in8(pc, port::keyboardData);
    static constexpr std::uint16_t shiftFlags = 0x17;
    std::uint8_t flags = biosDataRead8(pc, shiftFlags);
    const std::uint8_t key = code & 0x7F;
    const bool released = code & scan::breakBit;
    // Shift keys only change the flags, on press and on release, and put nothing in the buffer.
    // For other keys a release is ignored.
    if (key == scan::leftShift || key == scan::rightShift) {
        const std::uint8_t bit = key == scan::leftShift ? 0x02 : 0x01;
        flags = released ? static_cast<std::uint8_t>(flags & ~bit) : static_cast<std::uint8_t>(flags | bit);
        biosDataWrite8(pc, shiftFlags, flags);
    } else if (!released) {
        // Scan code high, character low: 1Eh gives 1E61h, or 1E41h with either shift down.
        const std::uint16_t word = static_cast<std::uint16_t>(key << 8 | asciiFor(key, flags & 0x03));
        const std::uint16_t tail = biosDataRead16(pc, bda::keyboardTail);
        std::uint16_t next = static_cast<std::uint16_t>(tail + 2);
        if (next >= bda::keyboardBufferEnd) next = bda::keyboardBuffer;
        // One slot stays unused, since filling it would make tail equal head, which readKey takes
        // as empty.
        if (next != biosDataRead16(pc, bda::keyboardHead)) {  // a full buffer drops the key
            biosDataWrite16(pc, tail, word);
            biosDataWrite16(pc, bda::keyboardTail, next);
        }
    }
    out8(pc, port::picCommand, picEndOfInterrupt);
}

}  // namespace bios

namespace dos {

constexpr std::uint64_t dosCallCycles = 200;

void setVector(Pc& pc, std::uint8_t number, FarPtr handler) {
    // Charged before the vector changes, so an interrupt falling within the charge still goes to
    // the old handler.
    spend(pc, dosCallCycles);
    // DOS writes the vector table with interrupts off, so no interrupt sees half a vector.
    pc.vectors[number] = handler;
}

FarPtr getVector(Pc& pc, std::uint8_t number) {
    spend(pc, dosCallCycles);
    return pc.vectors[number];
}

void terminate(Pc& pc, std::uint8_t code) {
    spend(pc, dosCallCycles);
    // Both events must go out before the throw, which leaves this function for good: first the
    // final screen, then the code.
    if (pc.tracing) {
        report(pc, screenEvent(pc));
        report(pc, ExitEvent{code});
    }
    throw ProgramExit{code};
}

std::uint8_t pspRead(Pc& pc, std::uint16_t offset) {
    spend(pc, 3);
    // The prefix is 256 bytes, so offsets wrap: 180h reads the byte at 80h.
    return pc.psp[offset & 0xFF];
}

void commandPrompt(Pc& pc, void*) {
    // Moving head up to tail empties the buffer without reading the keys.
    biosDataWrite16(pc, bda::keyboardHead, biosDataRead16(pc, bda::keyboardTail));
    if (biosDataRead8(pc, bda::cursorPosition) != 0) {
        bios::teletype(pc, '\r');
        bios::teletype(pc, '\n');
    }
    for (const char c : std::string_view("C:\\>")) bios::teletype(pc, static_cast<std::uint8_t>(c));
    bios::readKey(pc);
}

}  // namespace dos

std::string textLineUtf8(const Pc& pc, int row) {
    std::string line;
    for (int col = 0; col < 80; ++col) {
        // Only character bytes are read, at even offsets. Characters become one to three UTF-8
        // bytes, so the string can be longer than 80 bytes: U+00E9 gives C3 A9, U+2500 gives E2 94
        // 80.
        const char32_t u = cp437Unicode[pc.ega.text[(row * 80 + col) * 2]];
        if (u < 0x80) {
            line += static_cast<char>(u);
        } else if (u < 0x800) {
            line += static_cast<char>(0xC0 | u >> 6);
            line += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            line += static_cast<char>(0xE0 | u >> 12);
            line += static_cast<char>(0x80 | (u >> 6 & 0x3F));
            line += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return line;
}

// Reads the machine's arrays directly through a const reference, so taking a snapshot charges no
// time. Attributes form one flat list, with the cell at row * 80 + col.
ScreenEvent screenEvent(const Pc& pc) {
    ScreenEvent ev;
    ev.lines.reserve(25);
    ev.attributes.reserve(25 * 80);
    for (int row = 0; row < 25; ++row) {
        ev.lines.push_back(textLineUtf8(pc, row));
        for (int col = 0; col < 80; ++col) ev.attributes.push_back(pc.ega.text[(row * 80 + col) * 2 + 1]);
    }
    ev.cursorRow = pc.biosData[bda::cursorPosition + 1];
    ev.cursorCol = pc.biosData[bda::cursorPosition];
    return ev;
}

}  // namespace vd::pc
