// The live host's pieces: which frame the audio clock calls for, where the picture goes in the
// window, pausing, and a whole small run in a window (on SDL's dummy drivers).
#include "host/live.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/live_screen.h"
#include "pc/bios.h"

namespace vd::host {
namespace {

constexpr pc::Time period = pc::unitsPerSecond / 60;

// The window tests run on SDL's dummy drivers, asked for by name, unless the environment names
// others (a real display, say).
[[maybe_unused]] const bool dummyDrivers = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();

TEST(FrameScheduler, ShowsTheNextFrameLateAndPassesOverOnlyAFrameAWholeFrameBehind) {
    // Frames 10..13 held (out of order, as the ring of slots holds them), one slot empty.
    std::vector<HeldFrame> held{{12, 12 * period, true}, {13, 13 * period, true}, {}, {10, 10 * period, true},
                                {11, 11 * period, true}};
    struct Case {
        pc::Time now;
        std::optional<std::uint64_t> shown;
        bool finished;
        std::optional<std::uint64_t> expected;
    };
    const Case cases[] = {
        {9 * period, std::nullopt, false, std::nullopt},   // nothing due yet
        {10 * period, std::nullopt, false, 10},            // exactly at its time
        {11 * period + period / 2, 10, false, 11},         // between two frames: the earlier
        {11 * period + period / 2, 11, false, std::nullopt},  // already on screen
        {12 * period + period / 2, 10, false, 11},         // 11 late by less than a frame: shown
        {13 * period, 10, false, 12},                      // 12 lasted all 11's time: 11 passed over
        {13 * period - 1, 10, false, 11},                  // ...not a unit before
        {13 * period, std::nullopt, false, 12},            // the first picture the same way
        {20 * period, 10, false, 13},                      // far behind: the newest, past 11 and 12
        {10 * period, 10, true, 13},                       // the run is over: its last picture
    };
    for (const Case& c : cases) {
        const auto chosen = chooseFrame(held, c.now, c.finished, c.shown);
        ASSERT_EQ(chosen.has_value(), c.expected.has_value()) << c.now / period;
        if (chosen) {
            EXPECT_EQ(held[*chosen].number, *c.expected) << c.now / period;
        }
    }
}

// A 4 x 3 frame in a slot, as the PC thread hands it over: `sameAs` is the first frame of the
// run of unchanged frames it belongs to (itself when it was scanned again).
void holdFrame(window::Live& live, std::size_t slot, std::uint64_t number, std::uint64_t sameAs,
               const std::vector<std::uint8_t>& pixels) {
    window::FrameSlot& s = live.slots[slot];
    s.pixels = pixels;
    s.hasPixels = true;
    s.width = 4;
    s.height = 3;
    s.held = {number, number * period, true};
    s.sameAs = sameAs;
}

TEST(FrameScheduler, TakesUnchangedFramesWithoutDrawingAndCountsLateOnes) {
    using namespace window;
    LiveOptions options;
    pc::Pc pc;
    Live live(options, pc);
    Screen screen;
    const std::vector<std::uint8_t> a(4 * 3, 1);
    std::vector<std::uint8_t> b = a;
    b[2 * 4 + 1] = 7;  // row 2 differs
    // Slot, frame number, the first frame of its unchanged run, pixels.
    const auto hold = [&](std::size_t slot, std::uint64_t number, std::uint64_t sameAs, const std::vector<std::uint8_t>& p) {
        holdFrame(live, slot, number, sameAs, p);
    };
    hold(0, 1, 1, a);
    hold(1, 2, 1, a);  // handed over as unchanged
    hold(2, 3, 3, b);
    hold(3, 4, 4, b);  // scanned again, the same pixels
    EXPECT_EQ(takeFrame(live, screen, 1 * period), Taken::changed);
    EXPECT_EQ(screen.late, 0u);
    // Frame 2 shows what is on screen: the wait is for frame 3.
    const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(untilNextFrame(live, screen, period, false));
    EXPECT_NEAR(static_cast<double>(wait.count()), static_cast<double>(pc::microsecondsFromUnits(2 * period)), 1000);
    // 3 is taken with 4 due already: late, and only its changed row is to be drawn; 2, passed
    // over, was on screen all the same.
    EXPECT_EQ(takeFrame(live, screen, 4 * period), Taken::changed);
    EXPECT_EQ(screen.changedRows, (std::vector<std::uint64_t>{0, 0, 1}));
    EXPECT_EQ(screen.late, 1u);
    EXPECT_EQ(screen.distinct, 3u);
    EXPECT_EQ(takeFrame(live, screen, 4 * period), Taken::same);
    EXPECT_EQ(screen.shownPixels, b);
    EXPECT_EQ(screen.distinct, 4u);
    EXPECT_EQ(screen.skipped, 0u);
    EXPECT_EQ(screen.late, 1u);
}

TEST(FrameScheduler, AStillPictureWaitsForTheChangeAndCountsTheFramesItCoveredAsShown) {
    using namespace window;
    LiveOptions options;
    pc::Pc pc;
    Live live(options, pc);
    Screen screen;
    const std::vector<std::uint8_t> a(4 * 3, 1), b(4 * 3, 2);
    const auto hold = [&](std::size_t slot, std::uint64_t number, std::uint64_t sameAs, const std::vector<std::uint8_t>& p) {
        holdFrame(live, slot, number, sameAs, p);
    };
    hold(0, 1, 1, a);
    hold(1, 2, 1, a);  // unchanged
    ASSERT_EQ(takeFrame(live, screen, period), Taken::changed);
    // Nothing new held: the window waits for the PC's word instead of the frame after.
    EXPECT_EQ(untilNextFrame(live, screen, period, true), untilChangeAtMost);
    EXPECT_TRUE(live.wakeOnChange);
    EXPECT_LT(untilNextFrame(live, screen, period, false), untilChangeAtMost);  // without the word
    // Meanwhile the PC went on past the ring's length: frames 2-19 showed frame 1's picture
    // (only 18 and 19 are still held), 20 changed it, 21 is unchanged.
    for (std::size_t i = 0; i < frameSlots; ++i) live.slots[i].held.valid = false;
    hold(0, 18, 1, a);
    hold(1, 19, 1, a);
    hold(2, 20, 20, b);
    hold(3, 21, 20, b);
    struct Case {
        pc::Time now;
        std::vector<Taken> takes;
        std::uint64_t shown, distinct, skipped;
    };
    const Case cases[] = {
        // 19 (the still picture) and then 20 on time: 1-20 all shown.
        {20 * period, {Taken::same, Taken::changed}, 20, 20, 0},
        // Once 21 has been due a whole frame, 20 is passed over; 2-19 were shown all the same.
        {22 * period, {Taken::changed}, 21, 20, 1},
    };
    const std::array<FrameSlot, frameSlots> slots = live.slots;
    for (const Case& c : cases) {
        live.slots = slots;
        Screen s;
        s.shown = 1;
        s.shownSameAs = 1;
        s.shownPixels = a;
        s.width = 4;
        s.height = 3;
        s.distinct = 1;
        for (const Taken t : c.takes) EXPECT_EQ(takeFrame(live, s, c.now), t) << c.now / period;
        EXPECT_FALSE(live.wakeOnChange);
        EXPECT_EQ(s.shown, c.shown);
        EXPECT_EQ(s.distinct, c.distinct);
        EXPECT_EQ(s.skipped, c.skipped);
    }
}

// A frame the PC scanned again (display memory was written) whose scan changed no pixel shows
// the picture before it, as an unchanged one does: it brings no picture and wakes no window.
// A change of colours alone, or of a pixel, is a new picture.
TEST(FrameScheduler, AFrameScannedAgainToNoChangeIsARepeat) {
    using namespace window;
    LiveOptions options;
    pc::Pc pc;
    Live live(options, pc);
    Screen screen;
    const auto frame = [](std::uint64_t n, std::uint32_t colour0, std::uint64_t changedRow1) {
        pc::Frame f;
        f.number = n;
        f.time = n * period;
        f.width = 4;
        f.height = 3;
        f.pixels.assign(12, 1);
        f.rgb[0] = colour0;
        f.changesKnown = n > 1;
        f.rowsChanged = {0, changedRow1, 0};
        return f;
    };
    EXPECT_FALSE(handOverFrame(live, frame(1, 0x123456, 0)));
    ASSERT_EQ(takeFrame(live, screen, period), Taken::changed);
    struct Step {
        pc::Frame frame;
        bool wakes;
        std::uint64_t sameAs;
    };
    const Step steps[] = {
        {frame(2, 0x123456, 0), false, 1},  // scanned to the same pixels and colours
        {frame(3, 0x654321, 0), true, 3},   // the colours changed
        {frame(4, 0x654321, 1), true, 4},   // a pixel of row 1 changed
        {frame(5, 0x654321, 0), false, 4},
    };
    for (const Step& s : steps) {
        live.wakeOnChange = true;  // the window waits for something new
        EXPECT_EQ(handOverFrame(live, s.frame), s.wakes) << s.frame.number;
        const FrameSlot& slot = live.slots[(live.nextSlot + frameSlots - 1) % frameSlots];
        EXPECT_EQ(slot.sameAs, s.sameAs) << s.frame.number;
        EXPECT_EQ(slot.hasPixels, s.wakes) << s.frame.number;
        EXPECT_EQ(takeFrame(live, screen, s.frame.time), s.wakes ? Taken::changed : Taken::same) << s.frame.number;
    }
}

// Frames handed over as the PC makes them, runs of unchanged ones among them, taken by a window
// that falls behind and catches up, at times by more than the ring holds: whatever it takes, the
// picture on screen is that of the frame it says it shows, though unchanged frames bring none,
// and every block of 16 pixels that changed is drawn, whether the PC's scan marked what changed
// or not.
TEST(FrameScheduler, FramesHandedOverWithoutPicturesShowTheirRunsPicture) {
    using namespace window;
    LiveOptions options;
    pc::Pc pc;
    Live live(options, pc);
    Screen screen;
    std::vector<std::uint64_t> runOf(1, 0);  // frame number -> the first frame of its run
    std::uint32_t seed = 12345;
    const auto random = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    // Rows of three blocks of 16 pixels (the last one short) that often stay as they were from one
    // run to the next, each block on its own.
    constexpr std::size_t w = 40;
    const auto pictureOf = [](std::uint64_t run) {
        std::vector<std::uint8_t> p(w * 3);
        for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>((run >> (i / w * 3 + i % w / 16)) % 3);
        return p;
    };
    std::uint64_t lag = 0, shows = 0, repeats = 0;
    for (std::uint64_t n = 1; n <= 3000; ++n) {
        pc::Frame frame;
        frame.number = n;
        frame.time = n * period;
        frame.width = static_cast<int>(w);
        frame.height = 3;
        // Runs of 1 to 40 frames.
        frame.unchanged = n > 1 && random(n % 500 < 250 ? 3 : 30) != 0;
        runOf.push_back(frame.unchanged ? runOf.back() : n);
        repeats += frame.unchanged;
        frame.pixels = frame.unchanged ? std::vector<std::uint8_t>(w * 3, 99) : pictureOf(n);  // not to be read again
        // Some frames come with the scan's marks of what changed since the frame before.
        if (!frame.unchanged && n > 1 && random(2) == 0) {
            const std::vector<std::uint8_t> last = pictureOf(runOf[n - 1]);
            frame.changesKnown = true;
            frame.rowsChanged.assign(3, 0);
            for (std::size_t i = 0; i < w * 3; ++i)
                if (last[i] != frame.pixels[i]) frame.rowsChanged[i / w] |= pc::blockBit(i % w);
        }
        handOverFrame(live, frame);
        // The window's clock wanders between on time and well behind the ring's frames.
        lag = std::min<std::uint64_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(lag) + random(5) - 2), 30);
        if (n <= lag) continue;
        for (int take = 0; take < 3; ++take) {
            std::array<HeldFrame, frameSlots> held;
            for (std::size_t i = 0; i < frameSlots; ++i) held[i] = live.slots[i].held;
            const pc::Time now = (n - lag) * period;
            const bool due = chooseFrame(held, now, false, screen.shown).has_value();
            const std::vector<std::uint8_t> before = screen.shownPixels;
            const Taken taken = takeFrame(live, screen, now);
            ASSERT_EQ(taken != Taken::none, due) << "frame " << n;
            if (taken == Taken::none) break;
            ++shows;
            ASSERT_EQ(screen.shownPixels, pictureOf(runOf[*screen.shown])) << "frame " << *screen.shown << " at " << n;
            if (before.empty()) continue;
            // (A block that changed and changed back in frames passed over may be drawn again.)
            if (taken == Taken::same) {
                ASSERT_EQ(before, screen.shownPixels) << "frame " << *screen.shown;
                continue;
            }
            // Every block that differs from the picture before is to be drawn.
            for (std::size_t y = 0; y < 3; ++y)
                for (std::size_t x = 0; x < w; x += 16) {
                    const std::size_t end = std::min(x + 16, w);
                    if (!std::equal(&before[y * w + x], &before[y * w + end], &screen.shownPixels[y * w + x])) {
                        ASSERT_TRUE(screen.changedRows[y] >> (x / 16) & 1) << "frame " << *screen.shown << " row " << y << " block " << x / 16;
                    }
                }
        }
    }
    EXPECT_GT(shows, 1000u);
    EXPECT_GT(repeats, 1000u);
}

TEST(PictureRect, FourToThreeWholeMultiplesOrTheWholeWindow) {
    struct Case {
        Scale scale;
        int ow, oh, fw, fh;
        Rect expected;
    };
    const Case cases[] = {
        {Scale::fit, 960, 720, 640, 350, {0, 0, 960, 720}},
        {Scale::fit, 1920, 1080, 320, 200, {240, 0, 1440, 1080}},  // pillarboxed
        {Scale::fit, 800, 800, 640, 350, {0, 100, 800, 600}},      // letterboxed
        {Scale::integer, 1920, 1080, 320, 200, {320, 60, 1280, 960}},  // 640x480 fits twice
        {Scale::integer, 1400, 1000, 640, 350, {60, 20, 1280, 960}},   // twice, the rest black
        {Scale::integer, 2200, 1700, 720, 400, {20, 40, 2160, 1620}},  // VGA text: 720x540, thrice
        {Scale::integer, 600, 450, 640, 350, {0, 0, 600, 450}},    // smaller than one: fit
        {Scale::stretch, 1000, 500, 640, 350, {0, 0, 1000, 500}},
    };
    for (const Case& c : cases) EXPECT_EQ(pictureRect(c.scale, c.ow, c.oh, c.fw, c.fh), c.expected) << c.ow << "x" << c.oh;
}

TEST(PixelScaler, EachOutputPixelIsTheSourcePixelUnderItsCentreInEvenBlocks) {
    struct Case {
        int sw, sh, w, h;
    };
    const Case cases[] = {
        {640, 350, 960, 720},    // the default window
        {320, 200, 1440, 1080},  // fullscreen, 4.5 x 5.4
        {720, 400, 720, 540},    // VGA text: columns one to one
        {640, 350, 500, 375},    // smaller than the frame
        {640, 200, 640, 200},    // its own size
        {640, 350, 1037, 778},   // a ratio without a short period, a width no multiple of 16
        {319, 200, 960, 720},    // the last source columns near the row's end
    };
    // Each byte of each colour its own, so that no byte can stand in for another.
    std::array<std::uint32_t, 16> colours{};
    for (std::uint32_t i = 0; i < 16; ++i) colours[i] = (i * 16 + 1) << 24 | (i * 3 + 2) << 16 | (i * 5 + 7) << 8 | (i * 11 + 13);
    for (const auto& [c, oneRun] : [&cases] {
             std::vector<std::pair<Case, bool>> both;
             for (const Case& c : cases)
                 for (const bool oneRun : {false, true}) both.emplace_back(c, oneRun);
             return both;
         }()) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.w) + "x" +
                     std::to_string(c.h) + (oneRun ? ", one run at a time" : ""));
        std::vector<std::uint8_t> source(static_cast<std::size_t>(c.sw) * c.sh);
        for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>((i * 7 + i / 3 + i / c.sw * 5) & 0xFF);
        PixelScaler scaler;
        ASSERT_TRUE(scaler.setSize(c.sw, c.sh, c.w, c.h));
        scaler.oneRunAtATime = oneRun;
        const std::size_t pitch = static_cast<std::size_t>(c.w) + 3;  // padding at each row's end stays
        std::vector<std::uint32_t> out(pitch * c.h, 0xDEADBEEF);
        scaler.draw(source.data(), colours.data(), out.data(), pitch, 0, c.sh);
        std::vector<int> columnWidth(static_cast<std::size_t>(c.sw)), rowHeight(static_cast<std::size_t>(c.sh));
        int wrong = 0;
        for (int y = 0; y < c.h; ++y) {
            const int sy = static_cast<int>((y + 0.5) * c.sh / c.h);
            if (y == 0) {
                for (int x = 0; x < c.w; ++x) ++columnWidth[static_cast<std::size_t>((x + 0.5) * c.sw / c.w)];
            }
            ++rowHeight[static_cast<std::size_t>(sy)];
            for (int x = 0; x < c.w; ++x) {
                const int sx = static_cast<int>((x + 0.5) * c.sw / c.w);
                wrong += out[y * pitch + x] != colours[source[static_cast<std::size_t>(sy) * c.sw + sx] & 15];
            }
            for (std::size_t x = c.w; x < pitch; ++x) wrong += out[y * pitch + x] != 0xDEADBEEF;
        }
        EXPECT_EQ(wrong, 0);
        // Enlarged, every source pixel takes floor or ceil of the ratio: sharp and even.
        const auto even = [](const std::vector<int>& sizes, int from, int to) {
            if (to < from) return true;
            const int least = to / from;
            return std::all_of(sizes.begin(), sizes.end(), [&](int n) { return n == least || n == least + 1; });
        };
        EXPECT_TRUE(even(columnWidth, c.sw, c.w));
        EXPECT_TRUE(even(rowHeight, c.sh, c.h));
    }
    PixelScaler none;
    EXPECT_FALSE(none.setSize(640, 350, 0, 480));
    EXPECT_FALSE(none.setSize(-1, 350, 640, 480));
    EXPECT_TRUE(none.rows.empty());
}

TEST(PixelScaler, RedrawingWhatChangedGivesTheWholePicture) {
    constexpr int sw = 640, sh = 350, w = 1037, h = 778;
    std::vector<std::uint8_t> before(sw * sh), after;
    for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<std::uint8_t>(i % 13);
    after = before;
    for (int y : {0, 1, 100, 101, 102, 349})
        for (int x = 0; x < sw; ++x) after[static_cast<std::size_t>(y) * sw + x] ^= 5;
    std::array<std::uint32_t, 16> colours{};
    for (std::size_t i = 0; i < 16; ++i) colours[i] = static_cast<std::uint32_t>(i) << 8;
    PixelScaler scaler;
    ASSERT_TRUE(scaler.setSize(sw, sh, w, h));
    std::vector<std::uint32_t> whole(static_cast<std::size_t>(w) * h), patched(whole.size());
    scaler.draw(after.data(), colours.data(), whole.data(), w, 0, sh);
    scaler.draw(before.data(), colours.data(), patched.data(), w, 0, sh);
    int rowsDrawn = 0;
    for (const auto& [from, to] : {std::pair{0, 2}, std::pair{100, 103}, std::pair{349, 350}}) {
        int first = 0, last = 0;
        scaler.outputRows(from, to, first, last);
        rowsDrawn += last - first;
        scaler.draw(after.data(), colours.data(), patched.data(), w, from, to);
    }
    EXPECT_EQ(patched, whole);
    EXPECT_GE(rowsDrawn, 6 * 2);  // 778 / 350: two or three output rows for each of the six
    EXPECT_LE(rowsDrawn, 6 * 3);

    // Over the picture before, in its colours, the changed rows drawn only where they changed:
    // single pixels at the row's ends, inside runs and at their edges, at the edges of blocks,
    // and a row changed throughout, with runs drawn two at a time and one at a time.
    std::vector<std::uint8_t> spots = before;
    const std::vector<std::pair<int, int>> changes{{0, 0}, {0, 639}, {7, 15}, {7, 16}, {101, 320}, {200, 631}, {349, 5}};
    for (const auto& [y, x] : changes) spots[static_cast<std::size_t>(y) * sw + x] ^= 3;
    for (int x = 0; x < sw; ++x) spots[static_cast<std::size_t>(300) * sw + x] ^= 1;
    std::vector<std::uint64_t> blocks(sh);
    for (int y = 0; y < sh; ++y) blocks[y] = changedBlocks(&spots[static_cast<std::size_t>(y) * sw], &before[static_cast<std::size_t>(y) * sw], sw);
    EXPECT_EQ(blocks[0], 1u | std::uint64_t{1} << 39);
    EXPECT_EQ(blocks[7], 3u);
    EXPECT_EQ(blocks[300], (std::uint64_t{1} << 40) - 1);
    EXPECT_EQ(blocks[1], 0u);
    std::vector<std::uint32_t> spotsWhole(whole.size());
    scaler.draw(spots.data(), colours.data(), spotsWhole.data(), w, 0, sh);
    for (const bool oneRun : {false, true}) {
        SCOPED_TRACE(oneRun ? "one run at a time" : "two runs at a time");
        scaler.oneRunAtATime = oneRun;
        std::vector<std::uint32_t> over(whole.size());
        scaler.draw(before.data(), colours.data(), over.data(), w, 0, sh);
        for (const int y : {0, 7, 101, 200, 300, 349}) scaler.draw(spots.data(), colours.data(), over.data(), w, y, y + 1, blocks.data());
        EXPECT_EQ(over, spotsWhole);
    }
    // Rows wider than 64 blocks: the blocks from the 64th on share the last bit.
    std::vector<std::uint8_t> wide(1100, 1), wider = wide;
    wider[1099] = 2;
    EXPECT_EQ(changedBlocks(wider.data(), wide.data(), wide.size()), std::uint64_t{1} << 63);
}

TEST(Pause, StopsVirtualTimeOnTheWallClockAndOnTheAudioClock) {
    using namespace std::chrono;
    PresentClock clock;
    const auto t0 = steady_clock::now();
    clock.start = t0;
    EXPECT_EQ(clock.at(t0 + milliseconds(500)), pc::unitsFromMilliseconds(500));
    clock.pause(t0 + std::chrono::seconds(1));
    EXPECT_EQ(clock.at(t0 + std::chrono::seconds(5)), pc::unitsPerSecond);  // stands still while paused
    clock.resume(t0 + std::chrono::seconds(5));
    EXPECT_EQ(clock.at(t0 + std::chrono::seconds(6)), 2 * pc::unitsPerSecond);
    EXPECT_EQ(clock.due(2 * pc::unitsPerSecond), t0 + std::chrono::seconds(6));

    // The audio side: a fade to silence, then the stream stands still until resumed.
    SampleStream stream;
    Fader fader;
    std::int16_t last = 0;
    std::vector<std::int16_t> out(4096);
    const pc::Time plenty = 10 * pc::unitsPerSecond;
    EXPECT_EQ(fillAudio(stream, fader, plenty, out.data(), 1000, last), 1000u);
    fader.paused = true;
    EXPECT_EQ(fillAudio(stream, fader, plenty, out.data(), 4096, last), static_cast<std::size_t>(Fader::fadeSamples));
    const pc::Time stood = stream.position();
    EXPECT_EQ(fillAudio(stream, fader, plenty, out.data(), 4096, last), 0u);
    EXPECT_EQ(stream.position(), stood);
    fader.paused = false;
    EXPECT_EQ(fillAudio(stream, fader, plenty, out.data(), 100, last), 100u);
    EXPECT_GT(stream.position(), stood);

    // At full volume a whole block is the stream's samples one by one; past the PC's time the
    // last level is held.
    SampleStream block, single;
    for (SampleStream* s : {&block, &single})
        for (int k = 0; k < 40; ++k)
            s->push(pc::AudioEvent{static_cast<pc::Time>(k) * pc::unitsFromMilliseconds(1), pc::AudioSource::lptDac1,
                                   static_cast<std::uint8_t>(k * 37)});
    const pc::Time limit = pc::unitsFromMilliseconds(30);
    Fader full;
    std::int16_t lastBlock = 0, lastSingle = 0;
    std::vector<std::int16_t> got(2048), want(2048);
    const std::size_t taken = fillAudio(block, full, limit, got.data(), got.size(), lastBlock);
    std::size_t expected = 0;
    for (std::int16_t& w : want) {
        if (single.take(limit, &w, 1) == 1) {
            ++expected;
            lastSingle = w;
        } else {
            w = lastSingle;
        }
    }
    EXPECT_EQ(taken, expected);
    EXPECT_GT(taken, 1000u);
    EXPECT_LT(taken, got.size());
    EXPECT_EQ(got, want);
    EXPECT_EQ(lastBlock, lastSingle);
}

TEST(LiveWindow, RunsAProgramAndKeepsItsEndScreen) {
    struct Hello {
        static void main(pc::Pc& pc, void*) {
            for (const char c : std::string_view("HELLO")) pc::bios::teletype(pc, static_cast<std::uint8_t>(c));
            for (int f = 0; f < 6; ++f) {  // a tenth of a second of frames
                while (pc::in8(pc, pc::port::inputStatus1) & 8) {}
                while (!(pc::in8(pc, pc::port::inputStatus1) & 8)) {}
            }
            pc::dos::terminate(pc, 5);
        }
    };
    LiveOptions options;
    options.promptAtEnd = false;
    const LiveResult r = runLive(options, Program{&Hello::main, nullptr});
    if (r.noDisplay) GTEST_SKIP() << "no video driver here";
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_TRUE(r.programEnded);
    ASSERT_TRUE(r.screen.text);
    EXPECT_TRUE(r.screen.lines[0].starts_with("HELLO")) << r.screen.lines[0];
    // The threads' shares of the CPU are parts of the process's.
    EXPECT_GT(r.windowCpuSeconds, 0);
    EXPECT_GT(r.pcCpuSeconds, 0);
    EXPECT_LE(r.windowCpuSeconds + r.pcCpuSeconds + std::max(r.audioCpuSeconds, 0.0), r.cpuSeconds + 0.002);
}

TEST(LiveWindow, HostKeysStayWithTheHostAndClosingEndsTheRun) {
    // Frames for up to ten seconds, noting any key that reaches the BIOS.
    struct Watch {
        std::atomic<int> keys{0};
        static void main(pc::Pc& pc, void* context) {
            auto& self = *static_cast<Watch*>(context);
            pc::bios::setMode(pc, 0x0D);
            for (int f = 0; f < 600; ++f) {
                while (pc::in8(pc, pc::port::inputStatus1) & 8) {}
                while (!(pc::in8(pc, pc::port::inputStatus1) & 8)) {}
                if (pc::biosDataRead16(pc, pc::bda::keyboardHead) != pc::biosDataRead16(pc, pc::bda::keyboardTail)) {
                    ++self.keys;
                    pc::bios::readKey(pc);
                }
            }
            pc::dos::terminate(pc, 0);
        }
    };
    const std::filesystem::path captures = std::filesystem::path(::testing::TempDir()) / "vd-live-captures";
    std::filesystem::remove_all(captures);
    LiveOptions options;
    options.capturesDir = captures.string();
    Watch watch;
    std::thread user([&watch] {
        // Waits on what the run has done rather than on fixed times, so a busy machine does not
        // lose the keys: the window first, then the ordinary key's arrival.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (!SDL_WasInit(SDL_INIT_VIDEO) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto press = [](SDL_Scancode code) {
            for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
                SDL_Event e{};
                e.type = type;
                e.key.keysym.scancode = code;
                SDL_PushEvent(&e);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        };
        for (const SDL_Scancode code : {SDL_SCANCODE_F12, SDL_SCANCODE_F3, SDL_SCANCODE_F1, SDL_SCANCODE_F3}) press(code);
        press(SDL_SCANCODE_A);  // an ordinary key does reach the program
        while (watch.keys.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    const LiveResult r = runLive(options, Program{&Watch::main, &watch});
    user.join();
    if (r.noDisplay) GTEST_SKIP() << "no video driver here";
    EXPECT_FALSE(r.programEnded);  // the window closed first
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(watch.keys.load(), 1);  // only A
    int shots = 0;
    for (const auto& entry : std::filesystem::directory_iterator(captures)) shots += entry.path().extension() == ".png";
    EXPECT_EQ(shots, 1);
    std::filesystem::remove_all(captures);
}

// With no window system SDL falls back to a driver that shows nothing: that is no display (the
// program then renders the run into a video instead), unless such a driver is asked for by name.
TEST(LiveWindow, SdlsOffscreenFallbackIsNoDisplay) {
    std::string error;
    ASSERT_TRUE(window::loadSdl(error)) << error;  // SDL's functions through the window's own table
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
        unsetenv(name);
    }
    std::string fallback = "none";
    if (SDL_VideoInit(nullptr) == 0) {
        fallback = SDL_GetCurrentVideoDriver();
        SDL_VideoQuit();
    }
    bool ran = false;
    LiveResult r;
    if (fallback == "none" || fallback == "offscreen" || fallback == "dummy") {
        LiveOptions options;
        options.promptAtEnd = false;
        r = runLive(options, Program{[](pc::Pc&, void* flag) { *static_cast<bool*>(flag) = true; }, &ran});
    }
    for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
    if (fallback != "none" && fallback != "offscreen" && fallback != "dummy")
        GTEST_SKIP() << "this machine has a display without a window system (" << fallback << ")";
    EXPECT_TRUE(r.noDisplay) << fallback;
    EXPECT_NE(r.noDisplayReason.find("no window system"), std::string::npos) << r.noDisplayReason;
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vd::host
