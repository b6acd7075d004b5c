// The jelly grid: the sheet's rest positions, the wrapping relaxation, the spread of a kick, the
// letter band, the script's timing with the music and the skip rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "data/fonts.h"
#include "display/display.h"
#include "sections/machine.h"
#include "sections/jelly/jelly.h"

namespace vd {
namespace {

using sectiontest::Machine;
using sectiontest::machine;
using sections::JellyNode;
using sections::jellyColumns;
using sections::jellyRows;

// Pixel column of a node at rest.
int restPixel(const JellyNode& n) {
    int bit = 0;
    while ((0x80 >> bit) != n.pixelMask) ++bit;
    return n.restOffset % 80 * 8 + bit;
}

TEST(JellyGrid, RowsRestOnTheirLinesWithTheirSpacingSymmetricAboutTheMiddle) {
    auto m = machine();
    sections::buildJellyGrid(*m->demo);
    const JellyNode* nodes = sections::jellyGridNodes(*m->demo);
    // Line and spacing (1/32 pixel) of rows 0 to 17.
    const std::array<int, 18> lines{104, 110, 115, 121, 127, 134, 140, 148, 156,
                                    164, 173, 182, 192, 203, 215, 227, 241, 256};
    const std::array<int, 18> spacing{320, 328, 336, 345, 355, 365, 376, 387, 400,
                                      412, 426, 441, 457, 474, 492, 512, 533, 556};
    for (int r = 0; r < jellyRows; ++r) {
        const JellyNode* row = nodes + r * jellyColumns;
        for (int c = 0; c < jellyColumns; ++c) {
            const JellyNode& n = row[c];
            ASSERT_EQ(n.restOffset / 80, lines[static_cast<std::size_t>(r)]) << "row " << r;
            ASSERT_EQ(n.colour, 9);
            ASSERT_EQ(n.displacement | n.velocity | n.acceleration | n.drawnOffset, 0);
            // The columns sit s apart (to the pixel) and mirror each other about pixel 320.
            const int expected = 320 * 32 - 33 * spacing[static_cast<std::size_t>(r)] / 2 +
                                 (c + 1) * spacing[static_cast<std::size_t>(r)];
            EXPECT_EQ(restPixel(n), expected / 32) << "row " << r << " column " << c;
            EXPECT_NEAR(restPixel(n) + restPixel(row[31 - c]), 640, 1) << "row " << r << " column " << c;
        }
    }
    EXPECT_EQ(restPixel(nodes[0]), 165) << "10,240 - 33 x 320 / 2 + 320 = 5,280 in 1/32 pixel";
}

// One frame of the lattice without the display: relaxation, then integration of every node.
void step(JellyNode* nodes) {
    sections::relaxJellyGrid(nodes);
    for (int i = 0; i < sections::jellyNodes; ++i) sections::integrateJellyNode(nodes[i]);
}
int units(const JellyNode& n) { return static_cast<std::int8_t>(static_cast<std::uint16_t>(n.displacement) >> 8); }

TEST(JellyGrid, ThePushOverflowsTheNeighbourSumsAndSwingsUpFarPastRest) {
    auto m = machine();
    sections::buildJellyGrid(*m->demo);
    JellyNode* nodes = sections::jellyGridNodes(*m->demo);
    auto at = [&](int r, int c) -> JellyNode& { return nodes[r * jellyColumns + c]; };
    // The push frame: accelerations of the resting sheet first, then the push, then integration.
    sections::relaxJellyGrid(nodes);
    for (auto [r, c] : {std::pair{9, 16}, {9, 15}, {10, 16}, {10, 15}}) at(r, c).displacement = 0x3000;
    for (int i = 0; i < sections::jellyNodes; ++i) sections::integrateJellyNode(nodes[i]);
    std::vector<int> seen{units(at(9, 15))};
    for (int frame = 0; frame < 3; ++frame) {
        step(nodes);
        seen.push_back(units(at(9, 15)));
        // The 2 x 2 block moves as one.
        EXPECT_EQ(at(9, 16).displacement, at(9, 15).displacement);
        EXPECT_EQ(at(10, 15).displacement, at(9, 15).displacement);
        EXPECT_EQ(at(10, 16).displacement, at(9, 15).displacement);
    }
    EXPECT_EQ(seen, (std::vector<int>{48, -16, -63, -30})) << "unwrapped sums would give 48, 16, -21, -35";
}

TEST(JellyGrid, AKickOfBothEdgesSpreadsInwardsOneColumnPerFrame) {
    auto m = machine();
    sections::buildJellyGrid(*m->demo);
    JellyNode* nodes = sections::jellyGridNodes(*m->demo);
    sections::relaxJellyGrid(nodes);
    for (int r = 0; r < jellyRows; ++r) nodes[r * jellyColumns].velocity = nodes[r * jellyColumns + 31].velocity = 0x2000;
    for (int i = 0; i < sections::jellyNodes; ++i) sections::integrateJellyNode(nodes[i]);
    for (int frame = 0; frame < 8; ++frame) {
        if (frame > 0) step(nodes);
        for (int r = 0; r < jellyRows; ++r)
            for (int c = 0; c < jellyColumns; ++c) {
                const int displacement = nodes[r * jellyColumns + c].displacement;
                if (c > frame && c < 31 - frame) {
                    ASSERT_EQ(displacement, 0) << "frame " << frame << " row " << r << " column " << c;
                } else if (c == frame || c == 31 - frame) {
                    // The front: until the wave has thinned out below one step of the shifts.
                    if (frame < 4) {
                        ASSERT_NE(displacement, 0) << "frame " << frame << " row " << r << " column " << c;
                    }
                }
            }
        if (frame == 0) {
            EXPECT_EQ(units(nodes[0]), 32) << "the outer columns move 32 units at once";
        }
    }
}

// The section as the run sequence enters it, with SPACE pressed before: music from order 44.
struct JellyRun {
    std::unique_ptr<Machine> m = machine();
    std::uint64_t start = 0;
    std::vector<std::uint8_t> bandAfterFrame15;   // colours of band rows 5-13, columns 24-31
    std::vector<int> pixelsAtRest;                // frame 100: colour on screen of every node

    JellyRun() {
        display::setupJellyGrid(m->pc);
        m->demo->skipFlag = 1;
        m->onSync = [this](Machine& self) {
            const JellyNode* nodes = sections::jellyGridNodes(*self.demo);
            if (self.demo->jelly.frame == 15) {
                bandAfterFrame15.clear();
                for (int r = 5; r < 14; ++r)
                    for (int c = 24; c < 32; ++c) bandAfterFrame15.push_back(nodes[r * jellyColumns + c].colour);
            }
            if (self.demo->jelly.frame == 101 && pixelsAtRest.empty()) {
                for (int i = 0; i < sections::jellyNodes; ++i) {
                    int colour = 0;
                    for (int plane = 0; plane < 4; ++plane)
                        colour |= (self.planeByte(plane, nodes[i].restOffset) & nodes[i].pixelMask ? 1 : 0) << plane;
                    pixelsAtRest.push_back(colour);
                }
            }
        };
        start = m->pc.retraces;
    }
    void run() { sections::jellyGrid(m->pc, *m->demo); }
    std::optional<sectiontest::Found<pc::OpcodeEvent>> opcode(std::string_view name) const {
        for (const auto& e : m->all<pc::OpcodeEvent>())
            if (e->op == name) return e;
        return std::nullopt;
    }
};

TEST(JellyGrid, ScriptTimingLettersAndTheSheetAtRest) {
    JellyRun r;
    r.run();
    EXPECT_EQ(r.m->demo->skipFlag, 0);

    struct Read {
        const char* op;
        int frame;
    };
    for (const Read read : {Read{"pushCentre", 360}, {"pushSides", 456}, {"kickRightEdge", 528},
                            {"kickBothEdges", 640}, {"endJelly", 784}}) {
        const auto e = r.opcode(read.op);
        ASSERT_TRUE(e) << read.op;
        EXPECT_EQ((*e)->sectionFrame, read.frame) << read.op;
    }
    // The centre is pushed on pattern 46, row 63; every frame is two retraces; frame 784 is not
    // drawn and the section returns at once.
    const auto push = r.opcode("pushCentre");
    ASSERT_TRUE(push && r.opcode("endJelly"));
    EXPECT_EQ(sectiontest::position((*push)->at), 0x2E3F);
    EXPECT_GE(push->retrace - r.start, 2u * 359);
    EXPECT_EQ(r.opcode("endJelly")->retrace - push->retrace, 2u * (784 - 360));
    EXPECT_EQ(r.m->pc.retraces, r.opcode("endJelly")->retrace);

    // After frame 15 the band's last eight columns hold the 'A' of "?ANOTHER", lines 2 to 10.
    const auto& glyph = data::blockFont[data::characterMap['A']];
    ASSERT_EQ(r.bandAfterFrame15.size(), 9u * 8);
    for (int j = 0; j < 9; ++j)
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(r.bandAfterFrame15[static_cast<std::size_t>(j * 8 + c)], 9 + (glyph[2 + j] >> (7 - c) & 1))
                << "line " << j << " column " << c;

    // Before the first push every node is one pixel on its rest place in its own colour.
    ASSERT_EQ(r.pixelsAtRest.size(), static_cast<std::size_t>(sections::jellyNodes));
    int letters = 0;
    for (int i = 0; i < sections::jellyNodes; ++i) {
        EXPECT_TRUE(r.pixelsAtRest[static_cast<std::size_t>(i)] == 9 || r.pixelsAtRest[static_cast<std::size_t>(i)] == 10)
            << "node " << i;
        letters += r.pixelsAtRest[static_cast<std::size_t>(i)] == 10;
    }
    EXPECT_GT(letters, 10) << "letters in the band";
}

TEST(JellyGrid, SkipFlagDuringTheMusicWaitAndAtOtherTimes) {
    {  // During the wait of pushCentre: the push and the press still happen, the frame is drawn.
        JellyRun r;
        r.m->onEvent = nullptr;
        bool pressed = false;
        auto watch = r.m->onSync;
        r.m->onSync = [&](Machine& self) {
            watch(self);
            if (!pressed && self.demo->jelly.frame == 360 && self.demo->jelly.scriptPosition == 46) {
                pressed = true;
                self.demo->skipFlag = 1;
            }
        };
        r.run();
        ASSERT_TRUE(pressed);
        EXPECT_EQ(r.m->demo->skipFlag, 1);
        EXPECT_EQ(r.m->demo->jelly.frame, 360);
        const JellyNode& pushed = sections::jellyGridNodes(*r.m->demo)[9 * jellyColumns + 15];
        EXPECT_EQ(units(pushed), 48);
        EXPECT_EQ(pushed.drawnOffset, pushed.restOffset + 48 * 160) << "the frame is drawn";
        EXPECT_NE(r.m->position(), 0x2E3F) << "the wait ended early";
    }
    {  // At any other time: the section returns at the end of the frame.
        JellyRun r;
        std::uint64_t pressedAt = 0;
        auto watch = r.m->onSync;
        r.m->onSync = [&](Machine& self) {
            watch(self);
            if (!pressedAt && self.demo->jelly.frame == 50) {
                pressedAt = self.pc.retraces;
                self.demo->skipFlag = 1;
            }
        };
        r.run();
        EXPECT_EQ(r.m->demo->jelly.frame, 50);
        EXPECT_EQ(r.m->demo->skipFlag, 1);
        EXPECT_LE(r.m->pc.retraces - pressedAt, 2u);
    }
    {  // Entering with the flag set: cleared, and the music jumps to order 44.
        auto m = machine();
        display::setupJellyGrid(m->pc);
        m->demo->skipFlag = 1;
        m->onSync = [](Machine& self) {
            if (self.demo->jelly.frame == 1) self.demo->skipFlag = 1;
        };
        sections::jellyGrid(m->pc, *m->demo);
        EXPECT_EQ(m->demo->jelly.frame, 1) << "the flag, raised again in frame 1, ends the section";
        const auto cleared = std::find_if(m->events.begin(), m->events.end(), [](const sectiontest::Seen& e) {
            const auto* flag = e.as<pc::FlagEvent>();
            return flag && flag->name == "skip" && flag->value == 0;
        });
        ASSERT_NE(cleared, m->events.end());
        const auto index = static_cast<std::size_t>(cleared - m->events.begin());
        m->idle(4'000'000);
        EXPECT_EQ(m->firstOrderAfter(index), 44);
    }
}

}  // namespace
}  // namespace vd
