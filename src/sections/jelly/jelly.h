#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/pc.h"

namespace vd {
struct Demo;
}

namespace vd::sections {

// One node of the sheet (six words). The displacement is 8.8 fixed point: its signed high byte
// counts units of two scan lines, positive downwards.
struct JellyNode {
    std::int16_t acceleration;
    std::int16_t velocity;
    std::int16_t displacement;
    std::uint8_t pixelMask;       // the node's bit within its video byte, 80h leftmost
    std::uint8_t colour;          // 9 for the sheet, 10 for a letter pixel
    std::uint16_t restOffset;     // video byte of the pixel at zero displacement
    std::uint16_t drawnOffset;    // where it was drawn in the last frame
};
static_assert(sizeof(JellyNode) == 12);

constexpr int jellyRows = 18;
constexpr int jellyColumns = 32;
constexpr int jellyNodes = jellyRows * jellyColumns;  // 576 nodes, 6,912 bytes

// The script's place; 0 and the first byte at program load, never reset (the section runs
// once a run). `frame` counts the frames of this run of the section, for the trace.
struct JellyGridState {
    std::uint8_t scriptPhase = 0;      // 3 bits: the letter column pressed next
    std::uint16_t scriptPosition = 0;  // index into jellyScript
    std::uint16_t frame = 0;
};

// Opcodes of the script; every byte from 10h up is a letter.
enum JellyOpcode : std::uint8_t { endJelly, pushCentre, pushSides, kickRightEdge, kickBothEdges };
extern const std::array<std::uint8_t, 103> jellyScript;

// A sheet of dots on springs wobbles under pushes and kicks while letters scroll through it.
// Returns at the script's end, or at the end of the frame in which the skip flag is seen.
void jellyGrid(pc::Pc& pc, Demo& demo);

// The section's parts, for tests: the grid in the scratch memory, built at rest; the relaxation
// step (accelerations from the previous frame's displacements); the integration of one node.
JellyNode* jellyGridNodes(Demo& demo);
void buildJellyGrid(Demo& demo);
void relaxJellyGrid(JellyNode* nodes);
void integrateJellyNode(JellyNode& node);

}  // namespace vd::sections
