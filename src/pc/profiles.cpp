#include "pc/clock.h"

#include <array>

namespace vd::pc {
namespace {

// Processor classes, named as the menu names them.
// - Clock rates are those of common machines of each class: a 10 MHz and a 20 MHz 80286 AT, a
//   25 MHz 386SX (the class was sold at 16 to 25 MHz in 1992; at 16 MHz it would not draw the
//   menu's 800 stars a retrace, which the menu pairs with it), a 33 MHz 386DX and a 33 MHz 486DX.
// - workPercent: published clocks-per-instruction figures for 16-bit real-mode code put the
//   386SX at about the 286 (its 16-bit bus), the 386DX a little better (faster multiply, shifts
//   and string moves), and the 486 at roughly 2.5 times the 286 per clock (pipelined, 8 KB cache).
// - accessClocks: the clocks of the instruction around a bus access beyond the bus cycle itself,
//   which the adapter's access time covers: on the 286 out dx,al takes 3 clocks and mov [m],al 3,
//   in al,dx and mov al,[m] 5, each with one bus cycle of 2 clocks in it, plus the address set-up
//   (mov dx,imm 3): about 3. On the 386 in/out take 11 to 13 clocks in real mode and a mov to
//   or from memory 2 to 4: 6 and 5 as the mix the demo makes of them; the 486's are shorter.
// - interruptClocks: int + iret (about 40 clocks on a 286) plus a handler's pushes and pops.
constexpr std::array<CpuProfile, 5> cpus{{
    {"at10", "10 MHz AT (80286)", 10'000'000, 100, 3, 90},
    {"at20", "20 MHz AT (80286)", 20'000'000, 100, 3, 90},
    {"386sx", "25 MHz 386SX", 25'000'000, 95, 6, 100},
    {"386dx", "33 MHz 386DX", 33'000'000, 80, 5, 110},
    {"486", "33 MHz 486DX", 33'000'000, 40, 3, 70},
}};

// Adapters. The EGA is an 8-bit ISA card: a display-memory access costs about 0.7 us including
// its wait states; a 16-bit ISA VGA about half of that. An ISA I/O cycle costs about 0.8 us on
// either (the port access itself is paced by the bus, not by the processor). The EGA shows the
// demo's modes at 60 Hz, a VGA shows the same modes at 70 Hz.
constexpr std::array<AdapterProfile, 2> adapters{{
    {"ega", "EGA, 60 Hz", 700, 800, 60, false},
    {"vga", "VGA, 70 Hz", 350, 800, 70, true},
}};

}  // namespace

const CpuProfile* findCpuProfile(std::string_view name) {
    for (const CpuProfile& p : cpus)
        if (p.name == name) return &p;
    return nullptr;
}
const AdapterProfile* findAdapterProfile(std::string_view name) {
    for (const AdapterProfile& p : adapters)
        if (p.name == name) return &p;
    return nullptr;
}
const CpuProfile& defaultCpuProfile() { return cpus[2]; }
const AdapterProfile& defaultAdapterProfile() { return adapters[0]; }

}  // namespace vd::pc
