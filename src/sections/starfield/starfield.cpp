// The starfield: point stars fly towards the viewer in mode 10h, as fast as the processor
// allows. Each frame every star is moved, projected, its old pixel erased and its new one set
// through the Bit Mask in write mode 2; stars that pass the viewer or leave the screen are
// reborn far away in the formation that the schedule, keyed to the music, has made current.
#include "sections/starfield/starfield.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "data/art.h"
#include "display/random.h"
#include "display/trig.h"
#include "pc/ega.h"
#include "shell/flags.h"
#include "shell/state.h"
#include "sound/sound.h"

namespace vd::sections {
namespace {

constexpr std::uint16_t maxStars = 1600;  // 12,800 bytes of star table
constexpr std::uint16_t farDepth = 400;
constexpr std::uint16_t depthStep = 4;       // units nearer per frame
constexpr std::uint16_t parkedDepth = 0xFFFD;  // -3: a star parked at depth 1, one frame later
constexpr std::uint16_t notDrawn = 0x8000;   // beyond the 28,000 visible bytes of a plane

constexpr int screenWidth = 640, screenHeight = 350, lineBytes = 80;
constexpr int centreX = 320, centreY = 175;

// Box of the random formation, ellipse radii as multipliers of the sine table's +-255, corridor.
constexpr std::uint16_t boxWidth = 51'200, boxHeight = 38'400;
constexpr std::int16_t ringRadiusX = 12, ringRadiusY = 10;
constexpr std::uint16_t corridorHeight = 4'000, corridorWidth = 20'500;
constexpr std::uint16_t spokeCount = 5, spokeSpacing = 72;
constexpr std::uint16_t spokeAngleStart = 36, spokeAngleWrap = 68, spokeTurn = 4;
constexpr std::uint16_t horizontalPicks = 43;  // segmentPicks 0-42 are horizontal strokes

// Sequencer and graphics controller settings of the section.
constexpr std::uint8_t starPlanes = 0x07;  // planes 0-2; plane 3 stays 0, so colours 0-7
constexpr std::uint8_t writeMode2 = 0x02;
constexpr std::uint8_t allPixels = 0xFF;

// The fade: registers 0-7 as (index, colour) pairs, then 20h to give the palette back to the
// display. Background and star colours step along 00, 08, 01, 09, 0B, 1B, 3F.
struct FadeStep {
    std::uint16_t frame;
    std::array<std::uint8_t, 17> bytes;
};
constexpr std::uint8_t on = pc::attr::paletteAddressSource;
// clang-format off
constexpr std::array<FadeStep, 6> fadeSteps{{
    {150, {0, 0x08, 1, 0x08, 2, 0x08, 3, 0x01, 4, 0x09, 5, 0x0B, 6, 0x1B, 7, 0x3F, on}},
    {160, {0, 0x01, 1, 0x08, 2, 0x01, 3, 0x09, 4, 0x0B, 5, 0x1B, 6, 0x3F, 7, 0x3F, on}},
    {170, {0, 0x09, 1, 0x08, 2, 0x09, 3, 0x0B, 4, 0x1B, 5, 0x3F, 6, 0x3F, 7, 0x3F, on}},
    {180, {0, 0x0B, 1, 0x08, 2, 0x0B, 3, 0x1B, 4, 0x3F, 5, 0x3F, 6, 0x3F, 7, 0x3F, on}},
    {190, {0, 0x1B, 1, 0x08, 2, 0x1B, 3, 0x3F, 4, 0x3F, 5, 0x3F, 6, 0x3F, 7, 0x3F, on}},
    {200, {0, 0x3F, 1, 0x08, 2, 0x3F, 3, 0x3F, 4, 0x3F, 5, 0x3F, 6, 0x3F, 7, 0x3F, on}},
}};
// clang-format on

// Work of the 286 per star and per frame, in cycles (bus accesses are charged by the bus).
constexpr std::uint64_t moveCycles = 46;        // add the sway to x and y, sub z, jc, z shr 2, inc
constexpr std::uint64_t projectCycles = 84;     // two cwd/idiv by d, add the centre, two bounds tests
constexpr std::uint64_t addressCycles = 45;     // Y mul 80, X shr 3, add, xchg with the screen field
constexpr std::uint64_t drawCycles = 45;        // trails test, pixel mask shift, 400 - d, div 25
constexpr std::uint64_t nextStarCycles = 11;    // add si, 8 / loop
constexpr std::uint64_t randomCycles = 30;      // two table loads, add, store, two incs, mul
constexpr std::uint64_t rebirthCycles = 30;     // compare with the countdown, call, erase test
constexpr std::uint64_t formationCycles = 25;   // offsets, stores of x, y, z and screen
constexpr std::uint64_t trigCycles = 12;        // reduce the angle, table load
constexpr std::uint64_t multiplyCycles = 21;    // imul r16
constexpr std::uint64_t endOfFrameCycles = 60;  // countdown, flags, spoke angle, turn counter

std::uint16_t randomBelow(pc::Pc& pc, Demo& demo, std::uint16_t range) {
    pc::spend(pc, randomCycles);
    return display::nextRandom(demo.random, range);
}
std::int16_t sine(pc::Pc& pc, std::uint16_t angle) {
    pc::spend(pc, trigCycles);
    return display::sine(angle);
}
std::int16_t cosine(pc::Pc& pc, std::uint16_t angle) {
    pc::spend(pc, trigCycles);
    return display::cosine(angle);
}

std::int16_t offsetBy(std::uint16_t value, std::uint16_t half) {
    return static_cast<std::int16_t>(value - half);
}

void place(Star& star, std::int32_t x, std::int32_t y, std::uint16_t z) {
    star.x = static_cast<std::int16_t>(x);
    star.y = static_cast<std::int16_t>(y);
    star.z = z;
    star.screen = notDrawn;
}

// A point on the ellipse of radii 3,060 and 2,550 at angle a.
void placeOnRing(pc::Pc& pc, Star& star, std::uint16_t angle) {
    pc::spend(pc, 2 * multiplyCycles);
    place(star, sine(pc, angle) * ringRadiusX, cosine(pc, angle) * ringRadiusY, farDepth);
}

// Floor and ceiling (bit 1 of q set) or the side walls of a corridor of the given width.
void placeInCorridor(pc::Pc& pc, Demo& demo, Star& star, std::uint16_t width) {
    const std::uint16_t q = randomBelow(pc, demo, 4);
    const auto halfWidth = static_cast<std::int16_t>(width / 2);
    constexpr auto halfHeight = static_cast<std::int16_t>(corridorHeight / 2);
    if (q & 2) {
        place(star, offsetBy(randomBelow(pc, demo, width), width / 2), (q & 1) ? halfHeight : -halfHeight, farDepth);
    } else {
        const std::int16_t y = offsetBy(randomBelow(pc, demo, corridorHeight), corridorHeight / 2);
        place(star, (q & 1) ? halfWidth : -halfWidth, y, farDepth);
    }
}

void erase(pc::Pc& pc, std::uint16_t screen) { pc::vramWrite(pc, screen, 0); }

// The Graphics Controller's index stays at the Bit Mask for the whole flight, so each change is
// one write to the data port.
void bitMask(pc::Pc& pc, std::uint8_t mask) { pc::out8(pc, pc::port::graphicsData, mask); }

void rebirth(pc::Pc& pc, Demo& demo, Star& star) {
    pc::spend(pc, rebirthCycles);
    const std::uint16_t old = star.screen;
    rebirthFormation(pc, demo)(pc, demo, star);
    if (!demo.starfield.trailsFlag) erase(pc, old);
}

void traceFormation(pc::Pc& pc, const Demo& demo, const char* name) {
    if (!pc.tracing) return;
    pc::report(pc, pc::FormationEvent{"starfield", demo.starfield.scheduleIndex, name, demo.sound.player.place()});
}

void sendFade(pc::Pc& pc, const FadeStep& step) {
    pc::in8(pc, pc::port::inputStatus1);  // the attribute controller's flip-flop to index
    for (const std::uint8_t b : step.bytes) pc::out8(pc, pc::port::attributeController, b);
}

// Division by a star's projection divisor through its reciprocal: a multiplication and a shift,
// the same quotient as the division (rounded towards zero) for every x and d < 128.
struct Reciprocals {
    std::array<std::uint64_t, 128> of{};
    constexpr Reciprocals() {
        for (std::uint64_t d = 1; d < of.size(); ++d) of[d] = (std::uint64_t{1} << 32) / d + 1;
    }
};
constexpr Reciprocals reciprocals;

// A star's pixel and colour as the four planes' bytes: the Bit Mask of pixel x % 8 in every
// plane, and colour (400 - d) / 25 of depth divisor d widened to a byte per plane (mode 2).
struct StarLooks {
    std::array<std::uint32_t, 8> pixel{};
    std::array<std::uint32_t, 8> ownPlanesPixel{};  // the pixel in planes 0-2 only
    std::array<std::uint32_t, 128> colour{};
    constexpr StarLooks() {
        for (unsigned x = 0; x < pixel.size(); ++x) {
            pixel[x] = (0x80u >> x) * 0x01010101u;
            ownPlanesPixel[x] = pixel[x] & 0x00FFFFFFu;
        }
        for (unsigned d = 1; d < colour.size(); ++d) colour[d] = pc::egaDetail::nibbleSpread.word[((farDepth - d) / 25) & 0x0F];
    }
};
constexpr StarLooks starLooks;

// x / d through the reciprocal of d (see divideByDepth).
int divideThrough(std::int16_t x, std::uint64_t reciprocal) {
    const std::int64_t product = static_cast<std::int64_t>(x) * static_cast<std::int64_t>(reciprocal);
    return static_cast<int>((product >> 32) - (product >> 63));  // the product has x's sign
}

// The divisor's reciprocal and the colour for each depth z of a star drawn (divisor z / 4 + 1
// below 128), in tables of their own so that one index reaches both.
struct ByDepth {
    static constexpr std::size_t size = 4 * (reciprocals.of.size() - 1);
    std::array<std::uint64_t, size> reciprocal{};
    std::array<std::uint32_t, size> colour{};  // widened to a byte per plane
    std::array<std::uint8_t, size> colourIndex{};
    constexpr ByDepth() {
        for (std::size_t z = 0; z < size; ++z) {
            const std::size_t d = z / 4 + 1;
            reciprocal[z] = reciprocals.of[d];
            colour[z] = starLooks.colour[d];
            colourIndex[z] = static_cast<std::uint8_t>((farDepth - d) / 25);
        }
    }
};
constexpr ByDepth byDepth;

// A star that stays in view costs the same every frame: three stretches of work, the erase
// (unless trails are on), the Bit Mask, the read that loads the latches, the write and the Bit
// Mask again. When all of it surely ends before the next event, nothing can come between its
// accesses, and the star is flown in one step: the clock, its carried remainder and the access
// count advance through the same values as access by access, display memory is changed only
// after the beam's lines are taken as they were, and the adapter's registers see the same writes.
struct DrawnStar {
    bool inOneStep = false;
    // Its three stretches of work together, as cycles x numerator = quotient x denominator +
    // remainder, with remainder < denominator: spent one after the other with nothing between
    // them, they end where their sum ends, with the same remainder carried.
    std::uint64_t quotient = 0, remainder = 0;
    pc::Time most = 0;  // a bound on the whole star's time
    // The accesses' time without trails (with the erase) and with them.
    std::array<pc::Time, 2> accessTime{};
    // For runs of such stars: each one's time as units x denominator + remainder, without trails
    // and with them; a span of time in which a whole table's stars start; whether both fit in 64
    // bits so counted.
    std::array<std::uint64_t, 2> scaledStar{};
    pc::Time tableSpan = 0;
    bool inRuns = false;
    // For a star with an event in reach: each stretch converted, as the clock's remembered
    // conversions hold them.
    std::array<pc::Pc::CycleMemo, 3> stretches{};
};

constexpr std::array<std::uint64_t, 3> stretchCycles{moveCycles + nextStarCycles, projectCycles, addressCycles + drawCycles};

// spend() of a stretch converted beforehand: the same clock and remainder, and spendLong for one
// that reaches the next event.
void spendStretch(pc::Pc& pc, const pc::Pc::CycleMemo& stretch) {
    std::uint64_t r = 0;
    const pc::Time units = pc::memoUnits(pc, stretch, r);
    if (pc.now + units < pc.nextEvent) {
        pc.cycleRemainder = r;
        pc.now += units;
        return;
    }
    pc::spendConverted(pc, units, r);
}

DrawnStar drawnStarCost(const pc::Pc& pc) {
    DrawnStar cost;
    if (!pc.fastForward || pc.writeOwner[pc::port::graphicsData] != pc::PortOwner::adapter) return cost;
    constexpr std::uint64_t cycles = moveCycles + nextStarCycles + projectCycles + addressCycles + drawCycles;
    pc::Pc::CycleMemo whole;
    if (!pc::conversionOf(pc, cycles, whole)) return cost;
    cost.quotient = whole.quotient;
    cost.remainder = whole.remainder;
    cost.most = cost.quotient + 1 + 4 * pc.memoryCost + 2 * pc.portCost;
    cost.accessTime = {3 * pc.memoryCost + 2 * pc.portCost, 2 * pc.memoryCost + 2 * pc.portCost};
    cost.inOneStep = true;
    // Each stretch is below the whole, which fits.
    for (std::size_t k = 0; k < stretchCycles.size(); ++k) pc::conversionOf(pc, stretchCycles[k], cost.stretches[k]);
    // Each star takes at most quotient + 1 + its accesses' time; a run's count reaches the span
    // in full and passes it by at most one star.
    std::uint64_t spanCounted = 0;
    cost.inRuns = !__builtin_mul_overflow(cost.quotient + cost.accessTime[0], pc.cycleDenominator, &cost.scaledStar[0]) &&
                  !__builtin_add_overflow(cost.scaledStar[0], cost.remainder, &cost.scaledStar[0]) &&
                  !__builtin_mul_overflow(cost.quotient + cost.accessTime[0] + 1, std::uint64_t{maxStars}, &cost.tableSpan) &&
                  !__builtin_mul_overflow(cost.tableSpan, pc.cycleDenominator, &spanCounted) &&
                  !__builtin_add_overflow(spanCounted, cost.scaledStar[0], &spanCounted) &&
                  !__builtin_add_overflow(spanCounted, cost.scaledStar[0], &spanCounted);
    cost.scaledStar[1] = cost.scaledStar[0] - pc.memoryCost * pc.cycleDenominator;
    return cost;
}

bool flyInOneStep(pc::Pc& pc, const StarfieldState& s, Star& star, const DrawnStar& cost) {
    if (!cost.inOneStep || pc.now + cost.most >= pc.nextEvent || star.z < depthStep) return false;
    const auto x = static_cast<std::int16_t>(star.x + s.swayX);
    const auto y = static_cast<std::int16_t>(star.y + s.swayY);
    const auto z = static_cast<std::uint16_t>(star.z - depthStep);
    const int d = z / 4 + 1;
    if (d >= static_cast<int>(reciprocals.of.size())) return false;
    const auto sx = static_cast<std::uint16_t>(divideByDepth(x, d) + centreX);
    const auto sy = static_cast<std::uint16_t>(divideByDepth(y, d) + centreY);
    if (sy >= screenHeight || sx >= screenWidth) return false;
    star.x = x;
    star.y = y;
    star.z = z;
    // The work, without a branch: whether the remainder carries changes from star to star.
    const std::uint64_t r = pc.cycleRemainder + cost.remainder;
    const std::uint64_t carry = r >= pc.cycleDenominator;
    pc.cycleRemainder = r - (pc.cycleDenominator & (0 - carry));
    pc::Time now = pc.now + cost.quotient + carry;
    const std::uint16_t old = star.screen;
    star.screen = static_cast<std::uint16_t>(sy * lineBytes + sx / 8);
    pc::Ega& ega = pc.ega;
    // The accesses: the clock is set before each display write, whose scan of the beam's lines
    // reads it, and at the end.
    if (!s.trailsFlag) {
        now += pc.memoryCost;
        pc.now = now;
        pc::beforeDisplayWrite(pc);
        if (pc::egaColourReplaceWrites(ega))
            pc::egaColourWrite(ega, old, 0);
        else
            pc::egaWrite(ega, old, 0);
    }
    pc::egaGraphicsDataWrite(ega, static_cast<std::uint8_t>(0x80 >> (sx % 8)));
    now += pc.portCost + 2 * pc.memoryCost;
    pc.now = now;
    const auto colour = static_cast<std::uint8_t>((farDepth - d) / 25);
    if (pc::egaColourReplaceWrites(ega)) {
        pc::beforeDisplayWrite(pc);
        pc::egaReadThenColourWrite(ega, star.screen, colour);
    } else {
        pc::egaRead(ega, star.screen);
        pc::beforeDisplayWrite(pc);
        pc::egaWrite(ega, star.screen, colour);
    }
    pc::egaGraphicsDataWrite(ega, allPixels);
    pc.now = now + pc.portCost;
    pc.accesses += s.trailsFlag ? 4 : 5;
    return true;
}

// egaWrite, shorter in the section's own mode: write mode 2 replacing, planes 0-2.
[[gnu::always_inline]] inline void starWrite(pc::Ega& ega, std::uint16_t offset, std::uint8_t value) {
    if (!pc::egaColourReplaceWrites(ega) || (ega.sequencer[pc::seq::mapMask] & 0x0F) != starPlanes) {
        pc::egaWrite(ega, offset, value);
        return;
    }
    const std::uint32_t word = pc::egaDetail::colourReplaceWord(ega, value, pc::egaDetail::latchWord(ega));
    pc::egaDetail::storePlanes(ega, offset, word, starPlanes);
}

// A star's erase and pixel when an event may fall between its accesses: the same accesses as
// vramWrite, out8 to the Graphics Controller's data port (whose owner drawnStarCost checked),
// vramRead and vramWrite, each charged and reaching its events in turn, without the calls.
[[gnu::always_inline]] inline void drawAccessByAccess(pc::Pc& pc, const StarfieldState& s, std::uint16_t old, std::uint16_t screen,
                        std::uint8_t mask, std::uint8_t colour) {
    pc::Ega& ega = pc.ega;
    if (!s.trailsFlag) {
        pc::charge(pc, pc.memoryCost);
        pc::beforeDisplayWrite(pc);
        starWrite(ega, old, 0);
    }
    pc::charge(pc, pc.portCost);
    pc::egaGraphicsDataWrite(ega, mask);
    pc::charge(pc, pc.memoryCost);
    pc::egaDetail::loadLatches(ega, screen);  // all of egaRead but the answer, unused
    pc::charge(pc, pc.memoryCost);
    pc::beforeDisplayWrite(pc);
    starWrite(ega, screen, colour);
    pc::charge(pc, pc.portCost);
    pc::egaGraphicsDataWrite(ega, allPixels);
}

// Stars flown in one step when no frame is being taken (so a display write has no beam lines
// to scan first) and the adapter is in the section's own state: write mode 2 replacing, the
// Graphics Controller's index at the Bit Mask, the Bit Mask open as every star leaves it.
// Nothing looks at the clock, the counts or the latches between the accesses of such stars, nor
// can any of that state change, so a run of them keeps all of it in locals and writes it back
// once before a star that needs another way: one with an event in reach (drawn around it inside
// the run), one to be reborn, or the end of the table. The run returns the star it stops at.
bool unwatchedReady(const pc::Pc& pc, const DrawnStar& cost) {
    return cost.inRuns && !pc.scanPending && (pc.ega.graphicsIndex & 0x0F) == pc::gc::bitMask &&
           pc.ega.graphics[pc::gc::bitMask] == allPixels && pc::egaColourReplaceWrites(pc.ega);
}

// A star whose time reaches the next event, drawn access by access: its stretches and accesses
// each take the events they reach. False, with the star untouched, for one to be reborn, which
// the frame's own loop does.
bool drawAroundEvent(pc::Pc& pc, const StarfieldState& s, Star& star, const DrawnStar& cost) {
    const auto x = static_cast<std::int16_t>(star.x + s.swayX);
    const auto y = static_cast<std::int16_t>(star.y + s.swayY);
    const auto z = static_cast<std::uint16_t>(star.z - depthStep);
    if (z >= ByDepth::size) return false;
    const auto sx = static_cast<std::uint16_t>(divideThrough(x, byDepth.reciprocal[z]) + centreX);
    const auto sy = static_cast<std::uint16_t>(divideThrough(y, byDepth.reciprocal[z]) + centreY);
    if (sy >= screenHeight || sx >= screenWidth) return false;
    for (const pc::Pc::CycleMemo& stretch : cost.stretches) spendStretch(pc, stretch);
    const std::uint16_t old = star.screen;
    star = Star{x, y, z, static_cast<std::uint16_t>(sy * lineBytes + sx / 8)};
    drawAccessByAccess(pc, s, old, star.screen, static_cast<std::uint8_t>(0x80 >> (sx % 8)), byDepth.colourIndex[z]);
    return true;
}

// Stars of a run that all start before `latest` (the caller has counted them): in one step, the
// clock, counts and latches written back once at the end. Stops early at a star to be reborn.
// A run's stars erase their old pixel unless trails are on, and change either the section's
// planes 0-2 (plane 3 then keeps its bytes, and is read only for the latch the last
// star leaves) or whichever planes the Map Mask enables. Not inlined: the loop has the registers
// to itself.
template <bool erases, bool ownPlanes>
[[gnu::noinline]] Star* flyInTime(pc::Pc& pc, const StarfieldState& s, Star* star, Star* const end, std::uint64_t perStar) {
    pc::Ega& ega = pc.ega;
    const std::int16_t swayX = s.swayX, swayY = s.swayY;
    const std::uint8_t mapMask = ega.sequencer[pc::seq::mapMask] & 0x0F;
    const std::uint32_t planes = pc::egaDetail::nibbleSpread.word[mapMask];
    Star* const from = star;
    std::uint32_t latch = 0;
    std::uint16_t screen = 0;
    for (; star < end; ++star) {
        const auto x = static_cast<std::int16_t>(star->x + swayX);
        const auto y = static_cast<std::int16_t>(star->y + swayY);
        const auto z = static_cast<std::uint16_t>(star->z - depthStep);
        // Also out of the table: a star that passes the viewer, whose depth underflows to 65,532
        // or more.
        if (z >= ByDepth::size) break;
        const std::uint64_t reciprocal = byDepth.reciprocal[z];
        const auto sx = static_cast<std::uint16_t>(divideThrough(x, reciprocal) + centreX);
        const auto sy = static_cast<std::uint16_t>(divideThrough(y, reciprocal) + centreY);
        if (sy >= screenHeight || sx >= screenWidth) break;

        const std::uint16_t old = star->screen;
        screen = static_cast<std::uint16_t>(sy * lineBytes + sx / 8);
        star->x = x;
        star->y = y;
        star->z = z;
        star->screen = screen;
        const std::uint32_t colour = byDepth.colour[z];
        if constexpr (ownPlanes) {
            // Colour 0 through the open Bit Mask, then the read and the write.
            if constexpr (erases)
                pc::egaDetail::storePlanes(ega, old, 0, starPlanes);
            latch = pc::egaDetail::planesWord(ega, screen);
            // Plane 3 is kept as it was: the pixel has no bit there.
            ega.memory[screen] = latch ^ ((latch ^ colour) & starLooks.ownPlanesPixel[sx % 8]);
        } else {
            if constexpr (erases)
                pc::egaDetail::storePlanes(ega, old, 0, mapMask);
            latch = pc::egaDetail::planesWord(ega, screen);
            // The colour where the pixel's bit and an enabled plane meet, the latch elsewhere.
            ega.memory[screen] = latch ^ ((latch ^ colour) & starLooks.pixel[sx % 8] & planes);
        }
    }
    const auto flown = static_cast<std::uint64_t>(star - from);
    if (flown == 0) return star;
    const std::uint64_t scaled = pc.cycleRemainder + flown * perStar;
    pc.now += scaled / pc.cycleDenominator;
    pc.cycleRemainder = scaled % pc.cycleDenominator;
    pc.accesses += flown * (erases ? 5u : 4u);
    pc.displayWrites += flown * (erases ? 2u : 1u);
    std::memcpy(ega.latches.data(), &latch, sizeof latch);
    return star;
}

// A run: the stars that start in time in one step, then the star whose time reaches the next
// event drawn around it, and on after it while the adapter's state allows.
template <bool erases, bool ownPlanes>
std::uint16_t flyUnwatchedRunOf(pc::Pc& pc, const StarfieldState& s, Star* stars, std::uint16_t first,
                                std::uint16_t count, const DrawnStar& cost) {
    const std::uint64_t perStar = cost.scaledStar[!erases];
    const std::uint8_t mapMask = pc.ega.sequencer[pc::seq::mapMask] & 0x0F;
    Star* star = stars + first;
    Star* const tableEnd = stars + count;
    const auto index = [stars](const Star* at) { return static_cast<std::uint16_t>(at - stars); };
    for (;;) {
        // A star may start before `latest`: start + most < nextEvent.
        const pc::Time latest = pc.nextEvent > cost.most ? pc.nextEvent - cost.most : 0;
        if (pc.now < latest) {
            // The time from now counted in units x denominator + carried remainder: star k starts
            // at remainder + k x perStar, which must stay below the span to `latest` so counted.
            // A span longer than a whole table's stars take is cut to that, to stay inside 64
            // bits.
            const std::uint64_t limit = std::min(latest - pc.now, cost.tableSpan) * pc.cycleDenominator;
            const std::uint64_t inTime = (limit - pc.cycleRemainder - 1) / perStar + 1;
            Star* const end = star + std::min<std::uint64_t>(inTime, static_cast<std::uint64_t>(tableEnd - star));
            star = flyInTime<erases, ownPlanes>(pc, s, star, end, perStar);
            if (star < end) return index(star);  // to be reborn
        }
        if (star == tableEnd) return count;
        if (!drawAroundEvent(pc, s, *star, cost)) return index(star);
        ++star;
        // The events may have changed what a run relies on.
        if (!unwatchedReady(pc, cost) || (pc.ega.sequencer[pc::seq::mapMask] & 0x0F) != mapMask) return index(star);
    }
}
std::uint16_t flyUnwatchedRun(pc::Pc& pc, const StarfieldState& s, Star* stars, std::uint16_t first, std::uint16_t count,
                              const DrawnStar& cost) {
    const bool ownPlanes = (pc.ega.sequencer[pc::seq::mapMask] & 0x0F) == starPlanes;
    if (s.trailsFlag)
        return ownPlanes ? flyUnwatchedRunOf<false, true>(pc, s, stars, first, count, cost)
                         : flyUnwatchedRunOf<false, false>(pc, s, stars, first, count, cost);
    return ownPlanes ? flyUnwatchedRunOf<true, true>(pc, s, stars, first, count, cost)
                     : flyUnwatchedRunOf<true, false>(pc, s, stars, first, count, cost);
}

}  // namespace

void formBox(pc::Pc& pc, Demo& demo, Star& star) {
    pc::spend(pc, formationCycles);
    const std::int16_t x = offsetBy(randomBelow(pc, demo, boxWidth), boxWidth / 2);
    place(star, x, offsetBy(randomBelow(pc, demo, boxHeight), boxHeight / 2), farDepth);
}

void formRing(pc::Pc& pc, Demo& demo, Star& star) {
    pc::spend(pc, formationCycles);
    placeOnRing(pc, star, randomBelow(pc, demo, 360));
}

void formCorridor(pc::Pc& pc, Demo& demo, Star& star) {
    pc::spend(pc, formationCycles);
    placeInCorridor(pc, demo, star, corridorWidth);
}

// Five points on the ring, 72 degrees apart, turning 4 degrees a frame: five spiral arms.
void formSpokes(pc::Pc& pc, Demo& demo, Star& star) {
    pc::spend(pc, formationCycles + multiplyCycles);
    const auto angle = static_cast<std::uint16_t>(randomBelow(pc, demo, spokeCount) * spokeSpacing + demo.starfield.spokeAngle);
    placeOnRing(pc, star, angle);
}

// A corridor half as wide, turned by half a degree a frame.
void formTurningCorridor(pc::Pc& pc, Demo& demo, Star& star) {
    pc::spend(pc, formationCycles + 4 * multiplyCycles);
    placeInCorridor(pc, demo, star, corridorWidth / 2);
    const auto theta = static_cast<std::uint16_t>(demo.starfield.turnCounter / 2);
    const std::int32_t c = cosine(pc, theta), s = sine(pc, theta);
    const std::int32_t x = star.x, y = star.y;
    star.x = static_cast<std::int16_t>(((c * x) >> 8) - ((s * y) >> 8));
    star.y = static_cast<std::int16_t>(((s * x) >> 8) + ((c * y) >> 8));
}

// Depth 1: the star is not drawn, and in the next frame it underflows to -3 and is reborn.
void formPark(pc::Pc& pc, Demo&, Star& star) {
    pc::spend(pc, formationCycles);
    place(star, 1'000, 1'000, 1);
}

// Parked stars land on the picture, evenly along its strokes; any other star flies its own line
// again from far away.
void formPicture(pc::Pc& pc, Demo& demo, Star& star) {
    pc::spend(pc, formationCycles);
    if (star.z != parkedDepth) {
        star.z = farDepth;
        star.screen = notDrawn;
        return;
    }
    const std::uint16_t pick = randomBelow(pc, demo, static_cast<std::uint16_t>(data::segmentPicks.size()));
    const data::PictureSegment& segment = data::pictureSegments[data::segmentPicks[pick]];
    const auto along = static_cast<std::int16_t>(segment.start + randomBelow(pc, demo, static_cast<std::uint16_t>(segment.length)));
    if (pick < horizontalPicks)
        place(star, along, segment.fixed, farDepth);
    else
        place(star, segment.fixed, along, farDepth);
}

void formBoxWithTrails(pc::Pc& pc, Demo& demo, Star& star) {
    demo.starfield.trailsFlag = 1;
    formBox(pc, demo, star);
}

// clang-format off
const std::array<FormationStep, 13> formationSchedule{{
    {formRing,            400, sound::musicPosition(1, 32)},
    {formBox,             400, sound::musicPosition(3, 1)},
    {formCorridor,        400, sound::musicPosition(2, 32)},
    {formBox,             400, sound::musicPosition(2, 1)},
    {formSpokes,          400, sound::musicPosition(4, 32)},
    {formBox,             400, sound::musicPosition(5, 1)},
    {formTurningCorridor, 400, sound::musicPosition(0, 32)},
    {formBox,             400, sound::musicPosition(24, 32)},
    {formPark,              2, sound::musicPosition(24, 62)},
    {formPicture,           2, sound::musicPosition(2, 62)},
    {formBox,             400, sound::musicPosition(25, 31)},
    {formBoxWithTrails,   300, sound::musicPosition(25, 62)},
    {nullptr,               0, 0},
}};
// clang-format on

const char* formationName(FormationRoutine formation) {
    struct Named {
        FormationRoutine routine;
        const char* name;
    };
    static constexpr std::array<Named, 8> names{{
        {formBox, "box"},
        {formRing, "ring"},
        {formCorridor, "corridor"},
        {formSpokes, "spokes"},
        {formTurningCorridor, "turningCorridor"},
        {formPark, "park"},
        {formPicture, "picture"},
        {formBoxWithTrails, "boxWithTrails"},
    }};
    for (const Named& n : names)
        if (n.routine == formation) return n.name;
    return "end";
}

Star* starTable(Demo& demo) { return std::launder(reinterpret_cast<Star*>(demo.scratch.data())); }

// The reciprocal is a little above 2^32 / d: x times it, shifted down (rounding towards minus
// infinity), is x / d rounded down for x >= 0, and for x < 0 one below x / d rounded towards
// zero, since the excess (below 1 / d for |x| <= 32,768, d < 128) pulls even an exact quotient
// under its integer.
int divideByDepth(std::int16_t x, int d) { return divideThrough(x, reciprocals.of[static_cast<std::size_t>(d)]); }

FormationRoutine rebirthFormation(pc::Pc& pc, Demo& demo) {
    const StarfieldState& s = demo.starfield;
    return randomBelow(pc, demo, s.transitionLength) < s.transitionCountdown ? s.previousFormation : s.currentFormation;
}

void startStarfield(pc::Pc& pc, Demo& demo) {
    constexpr std::uint8_t starfieldOrder = 16;
    pc::spend(pc, 9);
    if (demo.skipFlag) {
        shell::clearSkip(pc, demo);
        sound::jumpToPosition(pc, demo.sound, starfieldOrder);
    }

    StarfieldState& s = demo.starfield;
    s = StarfieldState{};
    s.currentFormation = s.previousFormation = formBox;
    s.transitionLength = 400;
    s.transitionCountdown = 1;
    s.nextPosition = sound::musicPosition(0, 1);
    s.spokeAngle = spokeAngleStart;

    Star* stars = starTable(demo);
    const std::uint16_t count = std::min(demo.starCount, maxStars);
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::int16_t x = offsetBy(randomBelow(pc, demo, boxWidth), boxWidth / 2);
        const std::int16_t y = offsetBy(randomBelow(pc, demo, boxHeight), boxHeight / 2);
        stars[i] = Star{x, y, randomBelow(pc, demo, farDepth), 0};
    }

    pc::out16(pc, pc::port::sequencerIndex, static_cast<std::uint16_t>(starPlanes << 8 | pc::seq::mapMask));
    pc::out16(pc, pc::port::graphicsIndex, static_cast<std::uint16_t>(3 << 8 | pc::gc::readMapSelect));
    pc::out16(pc, pc::port::graphicsIndex, static_cast<std::uint16_t>(writeMode2 << 8 | pc::gc::mode));
    pc::out8(pc, pc::port::graphicsIndex, pc::gc::bitMask);
}

bool starfieldFrame(pc::Pc& pc, Demo& demo) {
    StarfieldState& s = demo.starfield;
    Star* stars = starTable(demo);
    const std::uint16_t count = std::min(demo.starCount, maxStars);

    const DrawnStar drawn = drawnStarCost(pc);
    for (std::uint16_t i = 0; i < count; ++i) {
        // A star that stops a run would not be flown in one step the other way either.
        const bool ready = unwatchedReady(pc, drawn);
        if (ready) {
            i = flyUnwatchedRun(pc, s, stars, i, count, drawn);
            if (i == count) break;
        }
        Star& star = stars[i];
        if (!ready && flyInOneStep(pc, s, star, drawn)) continue;
        const auto work = [&pc, &drawn](std::size_t k) {
            if (drawn.inOneStep)
                spendStretch(pc, drawn.stretches[k]);
            else
                pc::spend(pc, stretchCycles[k]);
        };
        work(0);
        star.x = static_cast<std::int16_t>(star.x + s.swayX);
        star.y = static_cast<std::int16_t>(star.y + s.swayY);
        const bool passed = star.z < depthStep;  // the subtraction borrows
        star.z = static_cast<std::uint16_t>(star.z - depthStep);
        if (passed) {
            rebirth(pc, demo, star);
            continue;
        }
        work(1);
        const int d = star.z / 4 + 1;
        const bool inTable = d < static_cast<int>(reciprocals.of.size());
        const auto sx = static_cast<std::uint16_t>((inTable ? divideByDepth(star.x, d) : star.x / d) + centreX);
        const auto sy = static_cast<std::uint16_t>((inTable ? divideByDepth(star.y, d) : star.y / d) + centreY);
        if (sy >= screenHeight || sx >= screenWidth) {
            rebirth(pc, demo, star);
            continue;
        }
        work(2);
        const std::uint16_t old = star.screen;
        star.screen = static_cast<std::uint16_t>(sy * lineBytes + sx / 8);
        const auto colour = static_cast<std::uint8_t>((farDepth - d) / 25);
        if (drawn.inOneStep) {
            drawAccessByAccess(pc, s, old, star.screen, static_cast<std::uint8_t>(0x80 >> (sx % 8)), colour);
            continue;
        }
        if (!s.trailsFlag) erase(pc, old);
        bitMask(pc, static_cast<std::uint8_t>(0x80 >> (sx % 8)));
        pc::vramRead(pc, star.screen);  // loads the latches: the other seven pixels stay
        pc::vramWrite(pc, star.screen, colour);
        bitMask(pc, allPixels);
    }

    pc::spend(pc, endOfFrameCycles);
    if (--s.transitionCountdown == 0) {
        s.transitionCountdown = 1;
        s.previousFormation = s.currentFormation;
    }
    if (sound::isAtPosition(pc, demo.sound, s.nextPosition)) {
        s.previousFormation = s.currentFormation;
        const FormationStep& entry = formationSchedule[std::min<std::size_t>(s.scheduleIndex, formationSchedule.size() - 1)];
        traceFormation(pc, demo, formationName(entry.formation));
        if (!entry.formation) return false;
        s.currentFormation = entry.formation;
        s.transitionLength = s.transitionCountdown = entry.transitionLength;
        s.nextPosition = entry.nextPosition;
        ++s.scheduleIndex;
    }
    s.swayX = s.swayY = 0;
    if (s.trailsFlag) {
        ++s.fadeCounter;
        for (const FadeStep& step : fadeSteps)
            if (step.frame == s.fadeCounter) {
                if (pc.tracing) {
                    pc::report(pc, pc::FadeEvent{"starfield", static_cast<int>(&step - fadeSteps.data())});
                }
                sendFade(pc, step);
            }
    } else if (s.previousFormation != formPicture && s.currentFormation != formPicture) {
        s.swayPhaseX = static_cast<std::uint16_t>((s.swayPhaseX + 1) % 720);
        s.swayPhaseY = static_cast<std::uint16_t>((s.swayPhaseY + 1) % 360);
        s.swayX = static_cast<std::int16_t>(sine(pc, s.swayPhaseX / 2) >> 2);
        s.swayY = static_cast<std::int16_t>(sine(pc, s.swayPhaseY) >> 2);
    }
    s.spokeAngle = s.spokeAngle < spokeTurn ? spokeAngleWrap : static_cast<std::uint16_t>(s.spokeAngle - spokeTurn);
    ++s.turnCounter;
    return demo.skipFlag == 0;
}

void starfield(pc::Pc& pc, Demo& demo) {
    startStarfield(pc, demo);
    while (starfieldFrame(pc, demo)) {
    }
}

}  // namespace vd::sections
