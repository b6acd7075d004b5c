// The palette flash after the fake ending's set-up, on the slowest and the fastest processor:
// palette registers 0 and 8 retrace by retrace, and the skip flag left alone.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "display/display.h"
#include "sections/machine.h"
#include "sections/flash/flash.h"

namespace vd {
namespace {

using sectiontest::Machine;

TEST(PaletteFlash, AlternatesEachPairForEightyRetracesAndIgnoresTheSkipFlag) {
    for (const char* cpu : {"at10", "486"}) {
        SCOPED_TRACE(cpu);
        Machine m(sectiontest::Setup{.config = {.cpu = pc::findCpuProfile(cpu)},
                                     .beforeMusic = [](pc::Pc& pc) {
                                         display::setupStarfield(pc);
                                         display::setupFakeEnding(pc);
                                     }});
        const std::array<std::uint8_t, 32> registersBefore = m.pc.ega.attribute;
        m.demo->skipFlag = 1;  // a SPACE pressed during the fake ending

        // What the two registers hold while each retrace's frame is shown: the hook at the start of
        // retrace n sees what was written after retrace n - 1.
        struct Shown {
            std::uint8_t register0, register8;
        };
        std::vector<Shown> shown;
        const std::uint64_t start = m.pc.retraces;
        m.onRetrace = [&](Machine& machine) {
            if (machine.pc.retraces >= start + 2)
                shown.push_back({machine.pc.ega.attribute[0], machine.pc.ega.attribute[8]});
        };
        sections::paletteFlash(m.pc, *m.demo);
        shown.push_back({m.pc.ega.attribute[0], m.pc.ega.attribute[8]});

        EXPECT_EQ(m.pc.retraces - start, 80u);
        // Register 0 white to black through the greys; register 8 the other way and back to light grey.
        // clang-format off
        const std::array<std::array<std::uint8_t, 4>, 10> table{{
            {0x3F, 0x3F, 0x00, 0x00}, {0x3F, 0x07, 0x00, 0x38}, {0x07, 0x07, 0x38, 0x38}, {0x07, 0x38, 0x38, 0x07},
            {0x38, 0x38, 0x07, 0x07}, {0x00, 0x38, 0x3F, 0x07}, {0x00, 0x00, 0x3F, 0x3F}, {0x00, 0x00, 0x3F, 0x3F},
            {0x00, 0x00, 0x07, 0x3F}, {0x00, 0x00, 0x07, 0x07},
        }};
        // clang-format on
        ASSERT_EQ(shown.size(), 80u);
        for (std::size_t n = 0; n < shown.size(); ++n) {
            const auto& entry = table[n / 8];
            const bool second = n % 2 == 1;
            EXPECT_EQ(shown[n].register0, entry[second ? 1 : 0]) << "retrace " << n + 1;
            EXPECT_EQ(shown[n].register8, entry[second ? 3 : 2]) << "retrace " << n + 1;
        }

        // The display has its palette back, the other registers are untouched, the flag stays.
        EXPECT_NE(m.pc.ega.attributeIndex & pc::attr::paletteAddressSource, 0);
        for (int reg : {1, 2, 3, 4, 5, 6, 7, 9, 15}) EXPECT_EQ(m.pc.ega.attribute[reg], registersBefore[reg]) << reg;
        EXPECT_EQ(m.demo->skipFlag, 1);
    }
}

}  // namespace
}  // namespace vd
