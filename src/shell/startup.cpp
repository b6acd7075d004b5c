#include "shell/startup.h"

#include <cstdint>

#include "pc/bios.h"

namespace vd::shell {
namespace {

constexpr std::uint16_t commandTailText = 0x81;  // PSP offset of the tail's first character
constexpr std::uint16_t pspEnd = 0x100;          // the tail never reaches past the PSP
constexpr std::uint8_t carriageReturn = 0x0D;

// Value 0-15 of a hexadecimal digit, or -1.
int hexDigit(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

void discoverParallelPorts(pc::Pc& pc, Demo& demo) {
    auto& table = demo.sound.lptPorts;
    const std::uint16_t lpt1 = pc::biosDataRead16(pc, pc::bda::lpt1);
    table = {lpt1, lpt1, lpt1, lpt1};  // even a 0: no LPT1 leaves 0 in entries 0 and 2
    const std::uint16_t lpt2 = pc::biosDataRead16(pc, pc::bda::lpt2);
    if (lpt2 != 0) {
        table[1] = lpt2;
        table[3] = lpt2;
    }
}

void parseCommandTail(pc::Pc& pc, Demo& demo) {
    std::uint16_t at = commandTailText;
    // A tail without its 0Dh ends at the end of the PSP.
    const auto characterAt = [&pc](std::uint16_t offset) {
        return offset < pspEnd ? pc::dos::pspRead(pc, offset) : carriageReturn;
    };
    std::uint8_t c = characterAt(at);
    while (c != carriageReturn) {
        if (c != '-' && c != '/') {
            c = characterAt(++at);
            continue;
        }
        std::uint16_t value = 0;
        c = characterAt(++at);
        for (int digit = hexDigit(c); digit >= 0; digit = hexDigit(c)) {
            value = static_cast<std::uint16_t>(value << 4 | digit);  // 16 bits: the last four digits count
            c = characterAt(++at);
        }
        demo.sound.soundBlasterBase = value;
        // The character that ended the number is looked at again: it may start the next option.
    }
}

}  // namespace vd::shell
