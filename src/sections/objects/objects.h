#pragma once
#include <array>
#include <cstdint>

#include "pc/pc.h"

namespace vd {
struct Demo;
}

namespace vd::sections {

constexpr int objectCount = 12;

// One ball: where it is in the position table, the loop it runs in, and where on the page its
// path is anchored.
struct ObjectRecord {
    std::uint16_t tablePosition;  // entry used in the last frame
    std::uint16_t loopStart;
    std::uint16_t loopEnd;        // first entry beyond the loop
    std::uint16_t speed;          // entries per frame
    std::uint16_t offset;         // linear pixel offset y x 320 + x added to the entry
};

// A record of the path table: for how many frames it holds, then for each ObjectRecord field
// a base and a per-object step (object i gets base + i x step).
struct PathRecord {
    struct Pair {
        std::uint16_t base;
        std::uint16_t step;
    };
    std::uint16_t frames;  // 0: the end of the section
    std::array<Pair, 5> fields;
};
constexpr std::uint16_t keepPosition = 0xFFFF;  // table-position base: positions stay as they are
constexpr int pathRecordCount = 21;             // twenty records and the end record
extern const std::array<PathRecord, pathRecordCount> pathTable;

// The section's own state, kept in the Demo for the whole run (values as at program load).
struct TwelveObjectsState {
    std::array<ObjectRecord, objectCount> objects{};
    // Slot 8 x plane + page: the byte offsets at which the balls were last drawn there.
    std::array<std::array<std::uint16_t, objectCount>, 32> eraseList{};
    std::uint16_t displayPage = 0xE000;  // page shown at the top of the frame (page 7)
    std::uint8_t drawPlane = 3;
    std::uint8_t paletteIndex = 0;
    std::uint8_t eraseSlot = 0;
    std::uint16_t pathPosition = 0;  // next path record to apply
    std::uint16_t pathCountdown = 1;  // frames until it is applied
};

// The trail palettes: in palette k the newest picture is plane k.
extern const std::array<std::array<std::uint8_t, 17>, 4> trailPalette;

// Twelve balls run along the path table's tracks, each trailing three older copies of itself
// kept in the other bit planes of the page. Returns at the end record or when it sees the skip
// flag at the end of a frame, which it then leaves set.
void twelveObjects(pc::Pc& pc, Demo& demo);

// The pieces of a frame, for the section and its tests.
void applyPathRecord(TwelveObjectsState& state, const PathRecord& record);
// Moves a ball on by its speed, carrying an overshoot of the loop end back to the loop start;
// returns the linear pixel offset of its top-left corner.
std::uint16_t moveObject(ObjectRecord& object);

}  // namespace vd::sections
