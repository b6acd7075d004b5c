// The jelly grid: 32 x 18 dots in perspective, each a node of a spring lattice pulled towards
// the weighted sum of its eight neighbours' displacements. All arithmetic is 16-bit and wraps,
// as on the 286 - a strong push overflows the neighbour sums, and that overflow is part of the
// look. Letters scroll through nine rows by recolouring nodes; a byte script pushes and kicks.
// Each node is one pixel, erased and redrawn through the Bit Mask in write mode 2.
#include "sections/jelly/jelly.h"

#include <initializer_list>
#include <new>
#include <string_view>

#include "data/fonts.h"
#include "display/display.h"
#include "pc/ega.h"
#include "shell/flags.h"
#include "shell/state.h"
#include "sound/sound.h"

namespace vd::sections {
namespace {

constexpr std::uint16_t lineBytes = 80;  // mode 10h
constexpr std::uint8_t writeMode2 = 0x02;
constexpr std::uint8_t sheetColour = 9, letterColour = 10;
constexpr std::uint8_t firstLetterByte = 0x10;  // bytes below are opcodes

// Perspective: row r lies at depth 40 - r. Horizontal positions in 1/256 of a video byte.
constexpr int nearestDepth = 40;
constexpr int middleX = 320 * 32;  // pixel 320 in 1/32 pixel

// The letter band: rows 5 to 13, fed at column 31 with lines 2 to 10 of a BlockFont glyph.
constexpr int bandTop = 5, bandRows = 9;
constexpr int glyphTopLine = 2;

// The pushes and kicks.
constexpr std::int16_t pushDisplacement = 0x3000;  // 48 units: 96 lines down
constexpr std::int16_t kickVelocity = 0x2000;
constexpr std::uint8_t sectionOrder = 44;  // where the jelly's music begins
constexpr sound::MusicPosition pushCentrePosition = sound::musicPosition(46, 63);

// Diagonal neighbours weigh 181/256, about 1/sqrt(2).
constexpr std::int32_t diagonalWeight = 181;

// Work of the 286 between bus accesses, in cycles.
constexpr std::uint64_t relaxCycles = 128;      // eight loads and adds (52), imul (21), sars (18), subs, store, loop
constexpr std::uint64_t bandNodeCycles = 12;    // mov al,[si+12] / mov [si],al / add si
constexpr std::uint64_t scriptCycles = 60;      // phase, position, byte, map, glyph line address
constexpr std::uint64_t pressCycles = 14;       // shl, rcl into the colour, next node
constexpr std::uint64_t integrateCycles = 55;   // two adds, high byte, imul 160, mask to the port
constexpr std::uint64_t pushNodeCycles = 8;
constexpr std::uint64_t buildNodeCycles = 70;  // x from the row's spacing, shifts for byte and mask

constexpr std::string_view letters1 = "?ANOTHER?TYPICAL?SCROLLY.????OR?IS?IT....????";
constexpr std::string_view letters2 = "NOT?WHEN?IT?";
constexpr std::string_view letters3 = "HAS?BEEN?";
constexpr std::string_view letters4 = "PROGRAMMED?BY?";
constexpr std::string_view letters5 = "YOU?KNOW?WHO.?????";

constexpr std::array<std::uint8_t, 103> buildScript() {
    std::array<std::uint8_t, 103> s{};
    std::size_t n = 0;
    auto put = [&](std::string_view text, std::uint8_t opcode) {
        for (const char c : text) s[n++] = static_cast<std::uint8_t>(c);
        s[n++] = opcode;
    };
    put(letters1, pushCentre);
    put(letters2, pushSides);
    put(letters3, kickRightEdge);
    put(letters4, kickBothEdges);
    put(letters5, endJelly);
    return s;
}

std::int16_t wrap(int value) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(value)); }

JellyNode& node(JellyNode* nodes, int row, int column) { return nodes[row * jellyColumns + column]; }

void bitMask(pc::Pc& pc, std::uint8_t mask) { pc::out8(pc, pc::port::graphicsData, mask); }

void traceOpcode(pc::Pc& pc, const Demo& demo, std::uint8_t opcode) {
    if (!pc.tracing) return;
    static constexpr std::array<const char*, 5> names{"endJelly", "pushCentre", "pushSides", "kickRightEdge",
                                                      "kickBothEdges"};
    pc::report(pc, pc::OpcodeEvent{"jelly", opcode < names.size() ? names[opcode] : "?", demo.jelly.frame,
                                   demo.sound.player.place()});
}

void setDisplacement(pc::Pc& pc, JellyNode* nodes, std::initializer_list<std::array<int, 2>> at) {
    for (const auto& [row, column] : at) {
        pc::spend(pc, pushNodeCycles);
        node(nodes, row, column).displacement = pushDisplacement;
    }
}

void kickColumn(pc::Pc& pc, JellyNode* nodes, int column) {
    for (int row = 0; row < jellyRows; ++row) {
        pc::spend(pc, pushNodeCycles);
        node(nodes, row, column).velocity = kickVelocity;
    }
}

// Opcodes 1-4; false for endJelly.
bool performOpcode(pc::Pc& pc, Demo& demo, JellyNode* nodes, std::uint8_t opcode) {
    if (opcode == pushCentre) sound::waitForPosition(pc, demo.sound, demo.skipFlag, pushCentrePosition);  // early on the skip flag
    traceOpcode(pc, demo, opcode);
    switch (opcode) {
        case pushCentre:
            setDisplacement(pc, nodes, {{9, 16}, {9, 15}, {10, 16}, {10, 15}});
            return true;
        case pushSides:
            setDisplacement(pc, nodes, {{9, 8}, {9, 7}, {10, 8}, {10, 7}, {9, 24}, {9, 23}, {10, 24}, {10, 23}});
            return true;
        case kickRightEdge: kickColumn(pc, nodes, jellyColumns - 1); return true;
        case kickBothEdges:
            kickColumn(pc, nodes, jellyColumns - 1);
            kickColumn(pc, nodes, 0);
            return true;
        default: return false;  // endJelly
    }
}

// Each node of the band's columns 0-30 takes the colour of its right-hand neighbour.
void shiftLetterBand(pc::Pc& pc, JellyNode* nodes) {
    for (int row = bandTop; row < bandTop + bandRows; ++row)
        for (int column = 0; column < jellyColumns - 1; ++column) {
            pc::spend(pc, bandNodeCycles);
            node(nodes, row, column).colour = node(nodes, row, column + 1).colour;
        }
}

// One pixel column of the letter into column 31 of the band: phase 0 its leftmost column.
void pressLetterColumn(pc::Pc& pc, const Demo& demo, JellyNode* nodes, std::uint8_t character) {
    const std::uint8_t glyph = data::characterMap[character];
    for (int j = 0; j < bandRows; ++j) {
        pc::spend(pc, pressCycles);
        // The script holds only letters of the BlockFont; anything else presses blank.
        const std::uint8_t line = glyph < data::blockGlyphCount ? data::blockFont[glyph][glyphTopLine + j] : 0;
        const int bit = line >> (7 - demo.jelly.scriptPhase) & 1;
        node(nodes, bandTop + j, jellyColumns - 1).colour = static_cast<std::uint8_t>(sheetColour + bit);
    }
}

// Advances the script by one frame; false when it has ended.
bool scriptStep(pc::Pc& pc, Demo& demo, JellyNode* nodes) {
    JellyGridState& s = demo.jelly;
    pc::spend(pc, scriptCycles);
    s.scriptPhase = static_cast<std::uint8_t>((s.scriptPhase + 1) & 7);
    if (s.scriptPhase == 0) ++s.scriptPosition;
    std::uint8_t b = jellyScript[s.scriptPosition % jellyScript.size()];
    if (b < firstLetterByte) {
        ++s.scriptPosition;
        if (!performOpcode(pc, demo, nodes, b)) return false;
        b = jellyScript[s.scriptPosition % jellyScript.size()];
    }
    pressLetterColumn(pc, demo, nodes, b);
    return true;
}

// Erase the node's last pixel, then draw it at its new place: each a read to load the latches
// and a write of the colour through the Bit Mask, so the byte's other pixels stay.
void integrateAndDraw(pc::Pc& pc, JellyNode* nodes) {
    for (int i = 0; i < jellyNodes; ++i) {
        JellyNode& n = nodes[i];
        pc::spend(pc, integrateCycles);
        integrateJellyNode(n);
        const auto units = static_cast<std::int8_t>(static_cast<std::uint16_t>(n.displacement) >> 8);
        const auto offset = static_cast<std::uint16_t>(n.restOffset + 2 * lineBytes * units);
        bitMask(pc, n.pixelMask);
        pc::vramRead(pc, n.drawnOffset);
        pc::vramWrite(pc, n.drawnOffset, 0);
        n.drawnOffset = offset;
        pc::vramRead(pc, offset);
        pc::vramWrite(pc, offset, n.colour);
    }
}

}  // namespace

const std::array<std::uint8_t, 103> jellyScript = buildScript();

JellyNode* jellyGridNodes(Demo& demo) { return std::launder(reinterpret_cast<JellyNode*>(demo.scratch.data())); }

void buildJellyGrid(Demo& demo) {
    JellyNode* nodes = jellyGridNodes(demo);
    for (int row = 0; row < jellyRows; ++row) {
        const int d = nearestDepth - row;
        const int y = 8192 / d - 100;
        const int s = 12800 / d;  // spacing in 1/32 pixel
        for (int column = 0; column < jellyColumns; ++column) {
            const int x = middleX - 33 * s / 2 + (column + 1) * s;
            node(nodes, row, column) = JellyNode{
                0, 0, 0, static_cast<std::uint8_t>(0x80 >> (x % 256 / 32)), sheetColour,
                static_cast<std::uint16_t>(y * lineBytes + x / 256), 0};
        }
    }
}

void relaxJellyGrid(JellyNode* nodes) {
    auto displacement = [&](int row, int column) -> int {
        if (row < 0 || row >= jellyRows || column < 0 || column >= jellyColumns) return 0;
        return node(nodes, row, column).displacement;
    };
    for (int row = 0; row < jellyRows; ++row)
        for (int column = 0; column < jellyColumns; ++column) {
            JellyNode& n = node(nodes, row, column);
            const std::int16_t orthogonal = wrap(displacement(row, column - 1) + displacement(row, column + 1) +
                                                 displacement(row - 1, column) + displacement(row + 1, column));
            const std::int16_t diagonal =
                wrap(displacement(row - 1, column - 1) + displacement(row - 1, column + 1) +
                     displacement(row + 1, column - 1) + displacement(row + 1, column + 1));
            const std::int16_t weighted = wrap((std::int32_t{diagonal} * diagonalWeight) >> 8);
            const std::int16_t target = static_cast<std::int16_t>(wrap(orthogonal + weighted) >> 3);
            n.acceleration = wrap(target - n.displacement - (n.velocity >> 5));
        }
}

void integrateJellyNode(JellyNode& n) {
    n.velocity = wrap(n.velocity + n.acceleration);
    n.displacement = wrap(n.displacement + n.velocity);
}

void jellyGrid(pc::Pc& pc, Demo& demo) {
    pc::spend(pc, 9);
    if (demo.skipFlag) {
        shell::clearSkip(pc, demo);
        sound::jumpToPosition(pc, demo.sound, sectionOrder);
    }
    pc::out16(pc, pc::port::graphicsIndex, static_cast<std::uint16_t>(writeMode2 << 8 | pc::gc::mode));
    pc::spend(pc, buildNodeCycles * jellyNodes);
    buildJellyGrid(demo);
    pc::out8(pc, pc::port::graphicsIndex, pc::gc::bitMask);

    JellyNode* nodes = jellyGridNodes(demo);
    demo.jelly.frame = 0;
    for (;;) {
        ++demo.jelly.frame;
        pc::spend(pc, relaxCycles * jellyNodes);
        relaxJellyGrid(nodes);
        shiftLetterBand(pc, nodes);
        if (!scriptStep(pc, demo, nodes)) return;
        display::waitVerticalRetrace(pc);
        integrateAndDraw(pc, nodes);
        display::waitVerticalRetrace(pc);
        pc::spend(pc, 9);
        if (demo.skipFlag) return;
    }
}

}  // namespace vd::sections
