// Command-tail parsing and parallel-port discovery.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "pc/pc.h"
#include "shell/demo.h"
#include "shell/startup.h"

namespace vd {
namespace {

struct TailCase {
    const char* tail;
    std::uint16_t base;
};

TEST(CommandTail, SoundBlasterBasePort) {
    const TailCase cases[] = {
        {"", 0x220},             // nothing: the default
        {" /240", 0x240},
        {" -2a0", 0x2A0},
        {" /12345", 0x2345},     // 16 bits: the last four digits count
        {" /", 0x000},           // an option without digits stores 0
        {" /220 -240", 0x240},   // a later option wins
        {" /220/240", 0x240},    // the character that ends a number may start the next option
        {" x220", 0x220},        // digits outside an option are ignored
        {" /2G0", 0x002},        // the first non-digit ends the number
        {" /FfFf", 0xFFFF},      // both cases of hex digits
        {" hello /2e0 world", 0x2E0},
        {" /240 -", 0x000},      // a trailing option without digits
        {" --280", 0x280},       // '-' is no digit: the second '-' starts the option that counts
    };
    for (const TailCase& c : cases) {
        pc::Pc pc;
        pc::PcConfig config;
        config.commandTail = c.tail;
        pc::powerOn(pc, config);
        auto demo = std::make_unique<Demo>();
        shell::parseCommandTail(pc, *demo);
        EXPECT_EQ(demo->sound.soundBlasterBase, c.base) << "tail \"" << c.tail << "\"";
    }
}

TEST(CommandTail, StopsAtTheCarriageReturn) {
    pc::Pc pc;
    pc::powerOn(pc, {});
    // Text after the tail's 0Dh is not part of it.
    const char stale[] = "\r /330";
    for (std::size_t i = 0; i < sizeof stale - 1; ++i) pc.psp[0x81 + i] = static_cast<std::uint8_t>(stale[i]);
    auto demo = std::make_unique<Demo>();
    shell::parseCommandTail(pc, *demo);
    EXPECT_EQ(demo->sound.soundBlasterBase, 0x220);
}

TEST(CommandTail, TailWithoutCarriageReturnEndsWithThePsp) {
    pc::Pc pc;
    pc::powerOn(pc, {});
    for (int i = 0x81; i < 0x100; ++i) pc.psp[i] = ' ';
    pc.psp[0xFC] = '/';
    pc.psp[0xFD] = '3';
    pc.psp[0xFE] = '1';
    pc.psp[0xFF] = '0';
    auto demo = std::make_unique<Demo>();
    shell::parseCommandTail(pc, *demo);
    EXPECT_EQ(demo->sound.soundBlasterBase, 0x310);
}

struct PortCase {
    std::uint16_t lpt1, lpt2;
    std::array<std::uint16_t, 4> table;
};

TEST(ParallelPorts, TableFromTheBiosDataArea) {
    const PortCase cases[] = {
        {0x000, 0x000, {0x000, 0x000, 0x000, 0x000}},  // none: 0 in every entry, never the driver's defaults
        {0x378, 0x000, {0x378, 0x378, 0x378, 0x378}},  // one port: both DAC choices drive LPT1
        {0x3BC, 0x278, {0x3BC, 0x278, 0x3BC, 0x278}},
        {0x000, 0x278, {0x000, 0x278, 0x000, 0x278}},  // only the second word set
    };
    for (const PortCase& c : cases) {
        pc::Pc pc;
        pc::PcConfig config;
        config.lpt1 = c.lpt1;
        config.lpt2 = c.lpt2;
        pc::powerOn(pc, config);
        auto demo = std::make_unique<Demo>();
        shell::discoverParallelPorts(pc, *demo);
        EXPECT_EQ(demo->sound.lptPorts, c.table) << std::hex << "LPT1 " << c.lpt1 << " LPT2 " << c.lpt2;
    }
}

}  // namespace
}  // namespace vd
