// The DOS command tail as the program finds it. The first byte picks the road in:
//   even: the rest is the host's argument text, put into the PSP by power-on (cut to 126 bytes);
//   odd:  the rest is written over the PSP from offset 80h as raw bytes, so the tail may lack
//         its 0Dh, hold any byte, or claim any length.
// The parser must stay inside the PSP and choose the port as a reader of the rule would: the
// number after the last '-' or '/', its last four hexadecimal digits, 0 when there are none;
// 220h when no option is given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "pc/pc.h"
#include "shell/demo.h"
#include "shell/startup.h"

namespace {

int hexValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The port the tail names, read backwards from its end: every '-' or '/' starts an option, so
// the last one decides.
std::uint16_t expectedPort(const vd::pc::Pc& pc) {
    std::size_t end = 0x81;
    while (end < 0x100 && pc.psp[end] != 0x0D) ++end;
    std::size_t last = end;
    for (std::size_t i = 0x81; i < end; ++i)
        if (pc.psp[i] == '-' || pc.psp[i] == '/') last = i;
    if (last == end) return 0x220;
    std::uint32_t value = 0;
    for (std::size_t i = last + 1; i < end && hexValue(pc.psp[i]) >= 0; ++i)
        value = (value << 4 | static_cast<std::uint32_t>(hexValue(pc.psp[i]))) & 0xFFFF;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static auto* pc = new vd::pc::Pc;
    auto demo = std::make_unique<vd::Demo>();
    vd::pc::PcConfig config;
    const bool raw = data[0] & 1;
    if (!raw) config.commandTail.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    vd::pc::powerOn(*pc, config);
    if (raw) {
        for (std::size_t i = 1; i < size && 0x7F + i < pc->psp.size(); ++i) pc->psp[0x7F + i] = data[i];
    } else if (pc->psp[0x80] > 126 || pc->psp[0x81 + pc->psp[0x80]] != 0x0D) {
        std::abort();  // power-on left a tail DOS could not have made
    }
    vd::shell::parseCommandTail(*pc, *demo);
    if (demo->sound.soundBlasterBase != expectedPort(*pc)) std::abort();
    return 0;
}
