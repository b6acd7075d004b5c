// The twelve objects: balls in mode 0Dh drawn into one bit plane of one of eight pages each
// frame. The page's other three planes still hold the balls drawn there 8, 16 and 24 frames
// before, and the palette shows them in fading colours, so the trail costs no drawing at all.
#include "sections/objects/objects.h"

#include "data/art.h"
#include "display/display.h"
#include "pc/ega.h"
#include "shell/flags.h"
#include "shell/state.h"
#include "sound/sound.h"

namespace vd::sections {
namespace {

constexpr std::uint16_t linePitch = 40;  // bytes per line in mode 0Dh
constexpr std::uint16_t pageBytes = 0x2000;
constexpr int spriteRows = 14, spriteBytes = 3;

constexpr std::uint16_t objectsOrder = 48;
constexpr sound::MusicPosition startPosition = sound::musicPosition(47, 63);

// Work of the 286 between bus accesses, in cycles.
constexpr std::uint64_t frameCycles = 40;     // page and plane arithmetic, countdown
constexpr std::uint64_t recordCycles = 30;    // per field of a record: lodsw x 2, the loop over the objects
constexpr std::uint64_t fieldStoreCycles = 6; // per object and field: add, store
constexpr std::uint64_t eraseRowCycles = 8;   // three stosb and add di, 37
constexpr std::uint64_t moveCycles = 45;      // add, compare, carry, table load, add, shr 3, and 7
constexpr std::uint64_t drawByteCycles = 4;   // lodsb, or [di], al, inc di
constexpr std::uint64_t flagTestCycles = 9;

constexpr PathRecord::Pair at(std::uint16_t base, std::uint16_t step = 0) { return {base, step}; }
constexpr PathRecord::Pair keep = {keepPosition, 0};
constexpr std::uint16_t upward = static_cast<std::uint16_t>(-5120);  // 16 lines up per object

// Offsets as (x, y) on the 320-pixel lines.
constexpr std::uint16_t column = 0xE41F;  // (159, 182): the bottom of a column of balls
constexpr std::uint16_t centre = 0x775F;  // (159, 95)
constexpr std::uint16_t rowStart = 0x76DB;  // (27, 95): the left end of a row of balls

}  // namespace

// clang-format off
const std::array<PathRecord, pathRecordCount> pathTable{{
    //  frames  table position  loop start  loop end     speed     offset
    {   24, {at(0),          at(0),      at(138),     at(4),    at(column, upward)}},  // column slides right
    {   89, {at(138),        at(138),    at(496, 2),  at(4),    at(column, upward)}},  // and swings
    {  623, {keep,           at(138),    at(496, 4),  at(4),    at(column, upward)}},  // falling out of step
    {   96, {keep,           at(496),    at(568),     at(4),    at(column, upward)}},  // parked at the right
    {  100, {at(616, 2),     at(692),    at(740),     at(1),    at(column, upward)}},  // back in a cascade
    {  135, {at(764, 1),     at(764),    at(1844),    at(12),   at(centre)}},          // a chain on the spiral
    {  135, {keep,           at(764),    at(1844),    at(24),   at(centre)}},
    {  135, {keep,           at(764),    at(1844),    at(36),   at(centre)}},
    {  135, {keep,           at(764),    at(1844),    at(24),   at(centre)}},
    {  225, {keep,           at(764),    at(1844),    at(12),   at(centre)}},
    {   40, {at(1844),       at(1844),   at(1940),    at(1),    at(rowStart, 24)}},    // a row of balls
    {  200, {at(1844, 2),    at(1940),   at(2120),    at(1),    at(rowStart, 24)}},    // waves, 2 entries apart
    {   80, {keep,           at(2120),   at(2216),    at(1),    at(rowStart, 24)}},
    {  200, {at(1844, 4),    at(1940),   at(2120),    at(1),    at(rowStart, 24)}},
    {   80, {keep,           at(2120),   at(2216),    at(1),    at(rowStart, 24)}},
    {  160, {at(1844, 8),    at(1940),   at(2120),    at(1),    at(rowStart, 24)}},
    {  160, {keep,           at(2120),   at(2216),    at(1),    at(rowStart, 24)}},
    {  200, {at(1844, 24),   at(1940),   at(2120),    at(1),    at(rowStart, 24)}},
    {  200, {keep,           at(2120),   at(2216),    at(1),    at(rowStart, 24)}},
    {  600, {at(2120, 32),   at(2504),   at(2825),    at(1),    at(centre)}},          // round the outline
    {    0, {}},
}};

// A colour shows 3Ch if its bit for the newest plane is set, else 3Dh for the plane before,
// else 39h, else 01h; colour 0 is black.
const std::array<std::array<std::uint8_t, 17>, 4> trailPalette{{
    {0x00, 0x3C, 0x01, 0x3C, 0x39, 0x3C, 0x39, 0x3C, 0x3D, 0x3C, 0x3D, 0x3C, 0x3D, 0x3C, 0x3D, 0x3C, 0x00},
    {0x00, 0x3D, 0x3C, 0x3C, 0x01, 0x3D, 0x3C, 0x3C, 0x39, 0x3D, 0x3C, 0x3C, 0x39, 0x3D, 0x3C, 0x3C, 0x00},
    {0x00, 0x39, 0x3D, 0x3D, 0x3C, 0x3C, 0x3C, 0x3C, 0x01, 0x39, 0x3D, 0x3D, 0x3C, 0x3C, 0x3C, 0x3C, 0x00},
    {0x00, 0x01, 0x39, 0x39, 0x3D, 0x3D, 0x3D, 0x3D, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x00},
}};
// clang-format on

void applyPathRecord(TwelveObjectsState& state, const PathRecord& record) {
    const bool keepPositions = record.fields[0].base == keepPosition;
    for (int i = 0; i < objectCount; ++i) {
        ObjectRecord& o = state.objects[i];
        const auto value = [&](int field) {
            return static_cast<std::uint16_t>(record.fields[field].base + i * record.fields[field].step);
        };
        if (!keepPositions) o.tablePosition = value(0);
        o.loopStart = value(1);
        o.loopEnd = value(2);
        o.speed = value(3);
        o.offset = value(4);
    }
}

std::uint16_t moveObject(ObjectRecord& object) {
    object.tablePosition = static_cast<std::uint16_t>(object.tablePosition + object.speed);
    if (object.tablePosition >= object.loopEnd)
        object.tablePosition = static_cast<std::uint16_t>(object.tablePosition - object.loopEnd + object.loopStart);
    return static_cast<std::uint16_t>(data::positionTable[object.tablePosition] + object.offset);
}

namespace {

void mapMaskData(pc::Pc& pc, std::uint8_t plane) {
    pc::out8(pc, pc::port::sequencerData, static_cast<std::uint8_t>(1u << plane));
}
void readMapData(pc::Pc& pc, std::uint8_t plane) { pc::out8(pc, pc::port::graphicsData, plane); }

// Returns false at the end record.
bool frame(pc::Pc& pc, Demo& demo) {
    TwelveObjectsState& s = demo.objects;
    display::writeCrtc(pc, pc::crtc::startHigh, static_cast<std::uint8_t>(s.displayPage >> 8));
    display::writeCrtc(pc, pc::crtc::startLow, static_cast<std::uint8_t>(s.displayPage & 0xFF));
    display::waitVerticalRetrace(pc);
    display::loadAttributePalette(pc, trailPalette[s.paletteIndex].data());

    // The page drawn now is shown from the next frame, with the palette of its newest plane.
    pc::spend(pc, frameCycles);
    ++s.eraseSlot;
    s.displayPage = static_cast<std::uint16_t>(s.displayPage + pageBytes);
    if (s.displayPage == 0) {
        ++s.paletteIndex;
        s.drawPlane = static_cast<std::uint8_t>((s.drawPlane + 1) % 4);
        if (s.drawPlane == 0) {
            s.paletteIndex = 0;
            s.eraseSlot = 0;
        }
        mapMaskData(pc, s.drawPlane);
        readMapData(pc, s.drawPlane);
    }

    if (--s.pathCountdown == 0) {
        const PathRecord& record = pathTable[s.pathPosition];
        pc::spend(pc, recordCycles);
        s.pathCountdown = record.frames;
        if (record.frames == 0) return false;
        pc::spend(pc, 5 * (recordCycles + objectCount * fieldStoreCycles));
        applyPathRecord(s, record);
        ++s.pathPosition;
    }

    std::array<std::uint16_t, objectCount>& slot = s.eraseList[s.eraseSlot];
    for (const std::uint16_t offset : slot) {
        for (int row = 0; row < spriteRows; ++row) {
            pc::spend(pc, eraseRowCycles);
            pc::vramFill(pc, static_cast<std::uint16_t>(offset + row * linePitch), 0, spriteBytes);
        }
    }

    for (int i = 0; i < objectCount; ++i) {
        pc::spend(pc, moveCycles);
        const std::uint16_t p = moveObject(s.objects[i]);
        const auto offset = static_cast<std::uint16_t>(p / 8 + s.displayPage);
        slot[i] = offset;
        const std::uint8_t* sprite = data::ballSprite[p % 8].data();
        for (int row = 0; row < spriteRows; ++row) {
            const auto line = static_cast<std::uint16_t>(offset + row * linePitch);
            for (int b = 0; b < spriteBytes; ++b) {
                const auto to = static_cast<std::uint16_t>(line + b);
                const std::uint8_t old = pc::vramRead(pc, to);
                pc::spend(pc, drawByteCycles);
                pc::vramWrite(pc, to, static_cast<std::uint8_t>(old | *sprite++));
            }
        }
    }
    return true;
}

}  // namespace

void twelveObjects(pc::Pc& pc, Demo& demo) {
    if (demo.skipFlag != 0) {
        shell::clearSkip(pc, demo);
        sound::jumpToPosition(pc, demo.sound, objectsOrder);
    } else {
        sound::waitForPosition(pc, demo.sound, demo.skipFlag, startPosition);
    }
    // From here on only the data ports of these two registers are written.
    pc::out8(pc, pc::port::sequencerIndex, pc::seq::mapMask);
    pc::out8(pc, pc::port::graphicsIndex, pc::gc::readMapSelect);

    while (frame(pc, demo)) {
        pc::spend(pc, flagTestCycles);
        if (demo.skipFlag != 0) return;
    }
}

}  // namespace vd::sections
