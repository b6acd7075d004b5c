// The sound devices as the bus sees them: the DSP's reset answer, status bits and busy time,
// direct output and the speaker switch; the parallel-port DAC; the speaker line's events.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pc/pc.h"

namespace vd::pc {
namespace {

struct Events {
    std::vector<AudioEvent> list;
};
void keep(void* context, const AudioEvent& e) { static_cast<Events*>(context)->list.push_back(e); }

std::unique_ptr<Pc> machine(PcConfig config, Events& events) {
    auto pc = std::make_unique<Pc>();
    powerOn(*pc, config);
    pc->host.context = &events;
    pc->host.audio = &keep;
    return pc;
}

TEST(SoundBlasterDsp, ResetAnswerStatusBitsAndDirectOutput) {
    Events ev;
    PcConfig config;
    config.soundBlasterBase = 0x240;
    auto pcp = machine(config, ev);
    Pc& pc = *pcp;
    out8(pc, 0x246, 1);
    EXPECT_EQ(in8(pc, 0x24C) & 0x80, 0x80);  // busy while reset is held
    out8(pc, 0x246, 0);
    EXPECT_EQ(in8(pc, 0x24E) & 0x80, 0);  // the answer takes about 100 us
    spend(pc, 10'000);
    EXPECT_EQ(in8(pc, 0x24E) & 0x80, 0x80);
    EXPECT_EQ(in8(pc, 0x24A), 0xAA);
    EXPECT_EQ(in8(pc, 0x24E) & 0x80, 0);  // taken

    ASSERT_EQ(in8(pc, 0x24C) & 0x80, 0);
    out8(pc, 0x24C, 0x10);
    EXPECT_EQ(in8(pc, 0x24C) & 0x80, 0x80);  // busy right after a write
    spend(pc, 200);
    EXPECT_EQ(in8(pc, 0x24C) & 0x80, 0);
    out8(pc, 0x24C, 200);
    EXPECT_EQ(pc.sound.blaster.dacLevel, 200);
    EXPECT_TRUE(ev.list.empty());  // the speaker is off after a reset: nothing heard
    spend(pc, 200);
    out8(pc, 0x24C, 0xD1);
    ASSERT_EQ(ev.list.size(), 1u);
    EXPECT_EQ(ev.list[0].source, AudioSource::soundBlaster);
    EXPECT_EQ(ev.list[0].value, 200);
    spend(pc, 200);
    out8(pc, 0x24C, 0xD3);
    ASSERT_EQ(ev.list.size(), 2u);
    EXPECT_EQ(ev.list[1].value, 128);

    // Nothing answers at another base, nor when the card is absent.
    EXPECT_EQ(in8(pc, 0x22E), 0xFF);
    config.soundBlasterPresent = false;
    auto absent = machine(config, ev);
    out8(*absent, 0x246, 1);
    out8(*absent, 0x246, 0);
    spend(*absent, 10'000);
    for (std::uint16_t offset : {0x6, 0xA, 0xC, 0xE}) EXPECT_EQ(in8(*absent, 0x240 + offset), 0xFF) << offset;
}

TEST(ParallelDac, DataRegisterIsTheLevelAndStrobesChangeNothing) {
    Events ev;
    PcConfig config;
    config.lpt1 = 0x378;
    config.lpt2 = 0x278;
    auto pcp = machine(config, ev);
    Pc& pc = *pcp;
    out8(pc, 0x378, 90);
    out8(pc, 0x37A, 0x00);
    out8(pc, 0x37A, 0xFF);
    out8(pc, 0x278, 17);
    out8(pc, 0x278, 17);  // the same level again: no change to report
    ASSERT_EQ(ev.list.size(), 2u);
    EXPECT_EQ(ev.list[0].source, AudioSource::lptDac1);
    EXPECT_EQ(ev.list[0].value, 90);
    EXPECT_EQ(ev.list[1].source, AudioSource::lptDac2);
    EXPECT_EQ(ev.list[1].value, 17);
    EXPECT_EQ(in8(pc, 0x378), 90);
    EXPECT_EQ(in8(pc, 0x37A), 0xFF);
}

TEST(SpeakerLine, PortBitsAndTimerTwoAreReportedWithTheirTime) {
    Events ev;
    auto pcp = machine(PcConfig{}, ev);
    Pc& pc = *pcp;
    out8(pc, 0x43, 0xB6);
    out8(pc, 0x42, 8);
    out8(pc, 0x42, 0);
    ASSERT_FALSE(ev.list.empty());
    EXPECT_EQ(ev.list.back().carrierCount, 8);
    ev.list.clear();
    out8(pc, 0x61, 0x02);
    const Time pulse = pc.now;
    spend(pc, 100);
    out8(pc, 0x61, 0x03);
    out8(pc, 0x61, 0x03);  // unchanged: not reported
    ASSERT_EQ(ev.list.size(), 2u);
    EXPECT_EQ(ev.list[0].value, 0b10);
    EXPECT_EQ(ev.list[0].at, pulse);
    EXPECT_EQ(ev.list[1].value, 0b11);
    EXPECT_EQ(ev.list[1].carrierPhase, 0u);  // opening the gate restarts the square wave
    EXPECT_GT(ev.list[1].at, pulse);
}

// The bus decodes each port to one device, whether the port lies in the table made at power-on
// or above it, and where two devices' ranges overlap the one that answered first still does.
TEST(PortDecoding, CardsAboveTheTableAndOverlappingRanges) {
    Events ev;
    PcConfig high;
    high.soundBlasterBase = 0x1220;  // beyond the 10-bit ports of the table
    auto a = machine(high, ev);
    out8(*a, 0x1226, 1);
    out8(*a, 0x1226, 0);
    spend(*a, 10'000);
    EXPECT_EQ(in8(*a, 0x122E) & 0x80, 0x80);
    EXPECT_EQ(in8(*a, 0x122A), 0xAA);
    EXPECT_EQ(in8(*a, 0x0226), 0xFF);  // the low ten bits alone do not reach it

    // A card at 370h spans the first parallel port at 378h: its reset, data and status ports are
    // the card's; the others are the parallel port's.
    PcConfig overlap;
    overlap.soundBlasterBase = 0x370;
    overlap.lpt1 = 0x378;
    overlap.lpt2 = 0x37A;  // and a second port on the first one's control register
    auto b = machine(overlap, ev);
    ev.list.clear();
    out8(*b, 0x378, 77);        // card offset 8: not the card's
    out8(*b, 0x379, 5);         // status register: takes nothing
    out8(*b, 0x37A, 0x55);      // card offset 0Ah (read data): the card's, so no strobe
    out8(*b, 0x37C, 0x10);      // card offset 0Ch: a DSP command, not the second port's control
    EXPECT_EQ(in8(*b, 0x37C) & 0x80, 0x80);  // the DSP's write buffer, busy after the command
    ASSERT_EQ(ev.list.size(), 1u);
    EXPECT_EQ(ev.list[0].source, AudioSource::lptDac1);
    EXPECT_EQ(in8(*b, 0x378), 77);
    EXPECT_EQ(in8(*b, 0x379), 0xDF);
    EXPECT_EQ(b->sound.lpt[0].control, 0);
    EXPECT_EQ(b->sound.lpt[1].data, 0);
    EXPECT_EQ(in8(*b, 0x37B), 0xDF);        // card offset 0Bh: free, so the second port's status
}

}  // namespace
}  // namespace vd::pc
