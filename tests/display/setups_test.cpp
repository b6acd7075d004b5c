// The display set-ups, the retrace wait and the palette loader on the emulated adapter.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "display/display.h"
#include "pc/bios.h"
#include "pc/ega.h"
#include "pc/pc.h"

namespace vd {
namespace {

using Palette = std::array<std::uint8_t, 17>;

// One set-up and the state it must leave in the adapter. The palette holds the 16 colour registers
// followed by the overscan colour.
struct SetupCase {
    const char* name;
    void (*setup)(pc::Pc&);
    std::uint8_t mode;  // the mode after the set-up
    Palette palette;
    std::uint8_t offset;         // CRTC Offset
    std::uint16_t startAddress;  // CRTC Start Address
};

const SetupCase setupCases[] = {
    {"opening", display::setupOpening, 0x10,
     {0x00, 0x38, 0x07, 0x3F, 0x00, 0x38, 0x07, 0x3F, 0x00, 0x38, 0x07, 0x3F, 0x00, 0x38, 0x07, 0x3F, 0x00}, 0x50,
     0x1428},
    {"plane animation", display::setupPlaneAnimation, 0x0D, {}, 0x14, 0},
    {"starfield", display::setupStarfield, 0x10,
     {0x00, 0x08, 0x08, 0x08, 0x01, 0x09, 0x0B, 0x1B, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x00}, 0x28, 0},
    {"scroller", display::setupScroller, 0x10,
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x05, 0x20, 0x05, 0x3F, 0x3F, 0x3F, 0x3F, 0x00}, 0x66, 0},
    {"jelly grid", display::setupJellyGrid, 0x10,
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0x28, 0},
    {"objects", display::setupObjects, 0x0D,
     {0x00, 0x3C, 0x01, 0x3C, 0x39, 0x3C, 0x39, 0x3C, 0x3D, 0x3C, 0x3D, 0x3C, 0x3D, 0x3C, 0x3D, 0x3C, 0x00}, 0x14, 0},
};

void expectPalette(const pc::Pc& pc, const Palette& want, const char* name) {
    for (int n = 0; n < 16; ++n) EXPECT_EQ(pc.ega.attribute[n], want[n]) << name << " register " << n;
    EXPECT_EQ(pc.ega.attribute[pc::attr::overscan], want[16]) << name << " overscan";
}

// Joins the start address from its two 8-bit registers.
std::uint16_t crtcStart(const pc::Pc& pc) {
    return static_cast<std::uint16_t>(pc.ega.crtc[pc::crtc::startHigh] << 8 | pc.ega.crtc[pc::crtc::startLow]);
}

TEST(DisplaySetups, ModePaletteAndCrtc) {
    for (const SetupCase& c : setupCases) {
        pc::Pc pc;
        pc::powerOn(pc, {});
        // Leave traces of an earlier section: a different mode, pitch, start and palette.
        pc::bios::setMode(pc, 0x10);
        // A word written to the index port puts the low byte in the index and the high byte in the
        // data register behind it: 77h goes to register 13h, the Offset, and the next line puts
        // 33h in 0Ch, the high half of the start address.
        pc::out16(pc, pc::port::crtcIndex, 0x7713);
        pc::out16(pc, pc::port::crtcIndex, 0x330C);
        const Palette bright{0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
                             0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F};
        pc::bios::setAllPalette(pc, bright.data());
        // A non-zero byte in display memory, so that the clearing by the mode set can be seen
        // below.
        pc::egaSetPlaneByte(pc.ega, 1, 0x1234, 0xAA);

        c.setup(pc);
        EXPECT_EQ(pc.ega.mode, c.mode) << c.name;
        expectPalette(pc, c.palette, c.name);
        EXPECT_EQ(pc.ega.crtc[pc::crtc::offset], c.offset) << c.name;
        EXPECT_EQ(crtcStart(pc), c.startAddress) << c.name;
        EXPECT_EQ(pc::egaPlaneByte(pc.ega, 1, 0x1234), 0) << c.name << ": the mode set clears display memory";
        // With this bit clear the attribute controller shows no picture. The other bits of the
        // index do not matter here, so they are masked off.
        EXPECT_EQ(pc.ega.attributeIndex & pc::attr::paletteAddressSource, pc::attr::paletteAddressSource)
            << c.name << ": the display is on";
    }
}

TEST(DisplaySetups, OpeningShowsLine32Byte40OfTheWideScreen) {
    pc::Pc pc;
    pc::powerOn(pc, {});
    display::setupOpening(pc);
    // The next frame takes the new start address and pitch.
    display::waitVerticalRetrace(pc);
    // The second wait lets a whole frame go by. The checks read ega.shown, the values the picture
    // is drawn with, and not the registers just written.
    display::waitVerticalRetrace(pc);
    EXPECT_EQ(pc.ega.shown.startAddress, 32 * 160 + 40);
    EXPECT_EQ(pc.ega.shown.pitch, 160);
}

// The fake ending builds on the starfield's screen and must run after it without a mode set, which
// would clear display memory. Bytes 100 and 27999 stand for the picture: 350 lines of 80 bytes
// make 28000, so 27999 is the last one, and planes 0 and 3 are the two outer planes.
TEST(DisplaySetups, FakeEndingKeepsTheStarfieldPicture) {
    pc::Pc pc;
    pc::powerOn(pc, {});
    display::setupStarfield(pc);
    pc::egaSetPlaneByte(pc.ega, 0, 100, 0x81);
    pc::egaSetPlaneByte(pc.ega, 3, 27999, 0x18);
    display::setupFakeEnding(pc);
    EXPECT_EQ(pc.ega.mode, 0x10);
    EXPECT_EQ(pc::egaPlaneByte(pc.ega, 0, 100), 0x81);
    EXPECT_EQ(pc::egaPlaneByte(pc.ega, 3, 27999), 0x18);
    expectPalette(pc, {0x3F, 0x07, 0x07, 0x00, 0x01, 0x01, 0x01, 0x01, 0x00, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x00},
                  "fake ending");
}

TEST(RetraceWait, ReturnsAtTheStartOfTheNextRetrace) {
    pc::Pc pc;
    pc::powerOn(pc, {});
    display::waitVerticalRetrace(pc);
    ASSERT_TRUE(pc::inVerticalRetrace(pc));
    const std::uint64_t first = pc.retraces;
    // Retraces begin at whole multiples of framePeriod, so the remainder is the time since the
    // current one began. With a period of 100 and a time of 203, start is 200.
    const pc::Time start = pc.now - pc.now % pc.framePeriod;
    EXPECT_LT(pc.now - start, 4 * pc.portCost) << "returns within a few polls of the retrace's start";

    // Called again while that retrace is still in progress: the next one, a whole frame later.
    display::waitVerticalRetrace(pc);
    // The wait must not return at once because a retrace is already running; it has to see that
    // one end and the next begin.
    EXPECT_EQ(pc.retraces, first + 1);
    EXPECT_GE(pc.now, start + pc.framePeriod);
    EXPECT_LT(pc.now, start + pc.framePeriod + 4 * pc.portCost);

    // Called outside a retrace: the next one.
    while (pc::inVerticalRetrace(pc)) pc::in8(pc, pc::port::inputStatus1);
    display::waitVerticalRetrace(pc);
    EXPECT_EQ(pc.retraces, first + 2);
}

TEST(PaletteLoader, WritesSixteenRegistersAndTurnsTheDisplayBackOn) {
    pc::Pc pc;
    pc::powerOn(pc, {});
    display::setupStarfield(pc);
    // Leave the flip-flop at data, as a half-finished attribute write would.
    pc::in8(pc, pc::port::inputStatus1);
    pc::out8(pc, pc::port::attributeController, pc::attr::pelPanning | pc::attr::paletteAddressSource);
    // Register n gets n + 1, so a table written one place off cannot pass.
    const Palette table{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                        0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x00};
    const std::uint64_t retracesBefore = pc.retraces;
    display::loadAttributePalette(pc, table.data());
    for (int n = 0; n < 16; ++n) EXPECT_EQ(pc.ega.attribute[n], table[n]) << n;
    EXPECT_EQ(pc.ega.attribute[pc::attr::overscan], 0x00);
    EXPECT_EQ(pc.ega.attribute[pc::attr::pelPanning], 0x00) << "the stray index was reset, not written";
    EXPECT_NE(pc.ega.attributeIndex & pc::attr::paletteAddressSource, 0) << "display on again";
    // The loader works at once; a caller that wants the change hidden in the retrace has to wait
    // for it beforehand.
    EXPECT_EQ(pc.retraces, retracesBefore) << "no retrace wait";
}

}  // namespace
}  // namespace vd
