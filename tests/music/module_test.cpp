// The embedded module, checked on the bytes the demo carries: the order list and pattern facts
// that the sections' timing rests on, the sample headers, the cells the player understands, the
// slides that leave the step table's range, the tuning of the instruments, and that a standard
// module player loads and plays it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <libopenmpt/libopenmpt.hpp>

#include "data/module.h"

namespace {

constexpr std::size_t kHeaderSize = 1084;
constexpr std::size_t kPatternSize = 1024;
constexpr int kPatternCount = 53;
constexpr int kSongLength = 118;

// The order list the sections' music positions are written against.
constexpr std::array<int, kSongLength> kOrderList = {
    15, 16, 17, 18, 19, 20, 19, 20, 17, 18, 19, 20, 19, 20, 21, 22, 23, 0,  1,  3,
    2,  2,  4,  5,  2,  0,  4,  24, 2,  2,  4,  25, 9,  9,  10, 11, 10, 11, 12, 13,
    12, 13, 14, 14, 46, 46, 47, 47, 48, 48, 49, 49, 48, 48, 49, 50, 34, 35, 36, 37,
    38, 38, 39, 35, 36, 37, 40, 41, 42, 40, 43, 44, 37, 45, 26, 45, 40, 37, 45, 27,
    28, 29, 8,  6,  7,  8,  8,  30, 31, 30, 31, 32, 32, 30, 31, 27, 28, 29, 8,  6,
    7,  8,  8,  30, 31, 30, 31, 32, 32, 30, 51, 3,  3,  22, 48, 46, 52, 25};

constexpr std::array<int, 36> kPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

const std::uint8_t* mod() { return vd::data::moduleImage; }
unsigned word(std::size_t at) { return unsigned(mod()[at]) << 8 | mod()[at + 1]; }

struct Cell {
    int period, instrument, effect, param;
};

Cell cell(int pattern, int row, int channel) {
    const std::uint8_t* c = mod() + kHeaderSize + kPatternSize * std::size_t(pattern) + 16 * std::size_t(row) + 4 * std::size_t(channel);
    return {(c[0] & 0x0F) << 8 | c[1], (c[0] & 0xF0) | c[2] >> 4, c[2] & 0x0F, c[3]};
}

struct Sample {
    std::string name;
    std::size_t length;  // bytes
    int fineTune, volume;
    unsigned repeatStart, repeatLength;
    const std::int8_t* data;
};

std::vector<Sample> samples() {
    std::vector<Sample> out;
    std::size_t start = kHeaderSize + kPatternSize * mod()[951];
    for (std::size_t n = 0; n < 31; ++n) {
        const std::size_t at = 20 + 30 * n;
        Sample s;
        s.name.assign(reinterpret_cast<const char*>(mod() + at), 22);
        s.name.erase(std::find(s.name.begin(), s.name.end(), '\0'), s.name.end());
        s.length = 2 * std::size_t(word(at + 22));
        s.fineTune = mod()[at + 24];
        s.volume = mod()[at + 25];
        s.repeatStart = word(at + 26);
        s.repeatLength = word(at + 28);
        s.data = reinterpret_cast<const std::int8_t*>(mod() + start);
        start += s.length;
        out.push_back(s);
    }
    return out;
}

bool contains(std::initializer_list<int> list, int value) { return std::find(list.begin(), list.end(), value) != list.end(); }

// Rows where channel 2 slides a high note up past period 0: (pattern, row).
const std::set<std::pair<int, int>> kZapRows = {{15, 13}, {15, 45}, {16, 13}, {16, 63}, {17, 13}, {17, 45}, {18, 13}, {18, 45}};

TEST(Module, HeaderOrderListAndPatternCount) {
    ASSERT_GE(vd::data::moduleSize, kHeaderSize + kPatternSize * kPatternCount);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mod() + 1080), 4), "M.K.");
    EXPECT_EQ(mod()[950], kSongLength);
    EXPECT_EQ(mod()[951], kPatternCount);
    for (int i = 0; i < kSongLength; ++i) EXPECT_EQ(mod()[952 + i], kOrderList[std::size_t(i)]) << "order " << i;
    for (int i = kSongLength; i < 128; ++i) EXPECT_EQ(mod()[952 + i], 0) << "unused order " << i;
    // Pattern 33 is stored but never ordered; every other stored pattern is played.
    for (int p = 0; p < kPatternCount; ++p) {
        bool ordered = std::find(kOrderList.begin(), kOrderList.end(), p) != kOrderList.end();
        EXPECT_EQ(ordered, p != 33) << "pattern " << p;
    }
}

TEST(Module, SampleHeadersAndData) {
    std::size_t total = 0;
    const std::vector<Sample> all = samples();
    for (std::size_t n = 0; n < all.size(); ++n) {
        const Sample& s = all[n];
        SCOPED_TRACE("sample " + std::to_string(n + 1) + " " + s.name);
        EXPECT_EQ(s.fineTune, 0);
        EXPECT_EQ(s.repeatStart, 0u);
        EXPECT_EQ(s.repeatLength, 0u);
        EXPECT_LE(s.volume, 64);
        EXPECT_LT(s.length, 65536u);
        total += s.length;
        if (n >= 26) {
            EXPECT_EQ(s.length, 0u);
            continue;
        }
        ASSERT_GE(s.length, 64u);
        EXPECT_FALSE(s.name.empty());
        EXPECT_GT(s.volume, 0);
        // Starts and ends at zero level, and gets there smoothly, so a note neither starts
        // nor stops with a click.
        EXPECT_EQ(s.data[0], 0);
        EXPECT_EQ(s.data[s.length - 1], 0);
        for (std::size_t i = 1; i < 4; ++i) {
            EXPECT_LE(std::abs(s.data[i]), 40) << "byte " << i;
            EXPECT_LE(std::abs(s.data[s.length - 1 - i]), 8) << "byte " << s.length - 1 - i << " from the end";
        }
        int peak = 0;
        for (std::size_t i = 0; i < s.length; ++i) peak = std::max(peak, std::abs(int(s.data[i])));
        EXPECT_GE(peak, 64) << "a sample this quiet wastes the 8 bits";
    }
    EXPECT_EQ(vd::data::moduleSize, kHeaderSize + kPatternSize * kPatternCount + total);
}

TEST(Module, CellsUseOnlyThePlayersEffectsAndTablePeriods) {
    for (int p = 0; p < kPatternCount; ++p) {
        for (int r = 0; r < 64; ++r) {
            for (int k = 0; k < 4; ++k) {
                const Cell c = cell(p, r, k);
                SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(r) + " channel " + std::to_string(k));
                EXPECT_TRUE(contains({0x0, 0x1, 0x2, 0xA, 0xB, 0xC, 0xF}, c.effect)) << "effect " << c.effect;
                if (c.effect == 0) { EXPECT_EQ(c.param, 0) << "effect 0 with a parameter"; }
                if (c.effect == 0xC) { EXPECT_LE(c.param, 64); }
                if (c.effect == 0xF) { EXPECT_NE(c.param, 0); }
                EXPECT_LE(c.instrument, 26);
                if (c.period != 0) {
                    EXPECT_NE(std::find(kPeriods.begin(), kPeriods.end(), c.period), kPeriods.end()) << "period " << c.period;
                    EXPECT_GE(c.instrument, 1) << "a note without an instrument";
                }
            }
        }
    }
}

TEST(Module, SpeedChangesOnRowZeroOfTheirPatternsAndOneJump) {
    auto speedOf = [](int p) {
        if (contains({8, 27, 28, 29, 30, 31, 32, 51}, p)) return 5;
        if (contains({0, 2, 3, 9, 11, 12, 13, 14, 15, 16, 23, 34, 46, 47}, p)) return 6;
        return 0;
    };
    for (int p = 0; p < kPatternCount; ++p) {
        int speeds = 0;
        for (int r = 0; r < 64; ++r) {
            for (int k = 0; k < 4; ++k) {
                const Cell c = cell(p, r, k);
                SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(r) + " channel " + std::to_string(k));
                if (c.effect == 0xF) {
                    ++speeds;
                    EXPECT_EQ(r, 0);
                    EXPECT_EQ(c.param, speedOf(p));
                }
                if (c.effect == 0xB) {
                    EXPECT_EQ(p, 52);
                    EXPECT_EQ(r, 63);
                    EXPECT_EQ(c.param, 79);
                }
            }
        }
        EXPECT_EQ(speeds, speedOf(p) ? 1 : 0) << "pattern " << p;
    }
    bool jump = false;
    for (int k = 0; k < 4; ++k) jump |= cell(52, 63, k).effect == 0xB;
    EXPECT_TRUE(jump) << "pattern 52 must end with the jump back to order 79";
}

// Plays the periods through the song as the demo's player does (five ticks a row, portamento
// on every tick, a note resetting the period) and checks that a slide carries a period out of
// the step table's range only in the zap rows, where it passes 0 after the row's first tick and
// the next row silences channel 2 or gives it a new note. A slide on a channel whose period is
// already out of range (a zap without a new note since) counts as leaving it again.
TEST(Module, SlidesPastPeriodZeroOnlyInTheZapRows) {
    std::array<int, 4> period{};
    std::set<std::pair<int, int>> seen;
    for (int order = 0; order < kSongLength - 1; ++order) {
        const int p = kOrderList[std::size_t(order)];
        for (int r = 0; r < 64; ++r) {
            for (int k = 0; k < 4; ++k) {
                const Cell c = cell(p, r, k);
                SCOPED_TRACE("order " + std::to_string(order) + " pattern " + std::to_string(p) + " row " + std::to_string(r) + " channel " + std::to_string(k));
                if (c.period != 0) period[std::size_t(k)] = c.period;
                int slide = c.effect == 1 ? -c.param : c.effect == 2 ? c.param : 0;
                bool outside = false;
                for (int tick = 0; tick < 5 && slide != 0; ++tick) {
                    period[std::size_t(k)] += slide;
                    if (period[std::size_t(k)] < 0 || period[std::size_t(k)] > 1711) {
                        EXPECT_GT(tick, 0) << "already outside on the row's first tick";
                        outside = true;
                    }
                }
                const bool zap = k == 2 && kZapRows.count({p, r});
                EXPECT_EQ(outside, zap);
                if (!zap) continue;
                seen.insert({p, r});
                EXPECT_NE(c.period, 0);
                EXPECT_EQ(c.effect, 1);
                EXPECT_EQ(c.param, 0x20);
                const Cell next = r < 63 ? cell(p, r + 1, 2) : cell(kOrderList[std::size_t(order) + 1], 0, 2);
                EXPECT_TRUE(next.period != 0 || (next.effect == 0xC && next.param == 0)) << "the next row leaves the channel sounding";
            }
        }
    }
    EXPECT_EQ(seen, kZapRows);
}

// The fundamental of one stretch of a sample, in samples per cycle, by normalised
// autocorrelation over lags within a fifth either side of the expected one.
double cycleLength(const Sample& s, std::size_t from, std::size_t count, double expected) {
    auto corr = [&](int lag) {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            double x = s.data[i], y = s.data[i + std::size_t(lag)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        return xy / std::sqrt(xx * yy + 1e-9);
    };
    const int lo = int(expected / 1.5), hi = int(expected * 1.5) + 1;
    int best = lo;
    for (int lag = lo; lag <= hi; ++lag) {
        if (corr(lag) > corr(best)) best = lag;
    }
    if (best == lo || best == hi) return 0.0;  // no peak inside the window
    const double a = corr(best - 1), b = corr(best), c = corr(best + 1);
    return best + 0.5 * (a - c) / (a - 2 * b + c);
}

// Each pitched instrument, played at C-2 (period 428: 3,546,895 / 428 Hz), sounds its concert
// pitch, so a note in the patterns sounds the note written.
TEST(Module, PitchedInstrumentsSoundTheirNoteAtPeriod428) {
    const double rateAtC2 = 3546895.0 / 428.0;
    struct Tuning {
        const char* name;
        double hz;
    };
    const Tuning tunings[] = {{"bass", 130.81}, {"subbass", 130.81}, {"lead", 261.63},   {"brass", 261.63},
                              {"pluck", 261.63}, {"chip", 261.63},   {"marimba", 261.63}, {"organ", 261.63},
                              {"flute", 261.63}, {"strings", 261.63}};
    const std::vector<Sample> all = samples();
    for (const Tuning& t : tunings) {
        auto it = std::find_if(all.begin(), all.end(), [&](const Sample& s) { return s.name == t.name; });
        ASSERT_NE(it, all.end()) << t.name;
        const double expected = rateAtC2 / t.hz;
        // Short windows spread over the body of the sample: vibrato moves each window's pitch
        // a little, their mean is the note.
        const std::size_t count = std::size_t(8 * expected);
        const int windows = 12;
        double sum = 0;
        for (int w = 0; w < windows; ++w) {
            const std::size_t from = it->length * std::size_t(15 + 5 * w) / 100;
            ASSERT_LT(from + count + 2 * std::size_t(expected) + 2, it->length) << t.name;
            const double measured = cycleLength(*it, from, count, expected);
            ASSERT_GT(measured, 0.0) << t.name << ": no clear pitch at byte " << from;
            const double cents = 1200.0 * std::log2(expected / measured);
            EXPECT_LT(std::abs(cents), 40.0) << t.name << " at byte " << from << " is " << cents << " cents off";
            sum += cents;
        }
        EXPECT_LT(std::abs(sum / windows), 10.0) << t.name << " is " << sum / windows << " cents off on average";
    }
}

// The module file written beside the build (for players and for reading) is the embedded image.
TEST(Module, FileBesideTheBuildIsTheEmbeddedImage) {
    std::ifstream in(VD_MODULE_FILE, std::ios::binary);
    ASSERT_TRUE(in) << VD_MODULE_FILE;
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(std::equal(file.begin(), file.end(), vd::data::moduleImage, vd::data::moduleImage + vd::data::moduleSize));
}

TEST(Module, LoadsAndPlaysInAStandardPlayer) {
    std::ostringstream log;
    openmpt::module player(vd::data::moduleImage, vd::data::moduleSize, log);
    EXPECT_EQ(player.get_num_channels(), 4);
    EXPECT_EQ(player.get_num_orders(), kSongLength);
    EXPECT_EQ(player.get_num_patterns(), kPatternCount);
    EXPECT_EQ(player.get_num_samples(), 31);
    player.set_repeat_count(-1);

    // Every passage plays at a sane level with no clipping: (first order, orders).
    struct Passage {
        const char* name;
        int order, orders;
    };
    const Passage passages[] = {{"opening", 0, 2},   {"waiting", 2, 12},  {"planes", 14, 2},  {"starfield", 16, 16},
                                {"interlude", 32, 10}, {"scroller", 42, 2}, {"jelly", 44, 4},   {"objects", 48, 8},
                                {"finale", 56, 23},  {"end loop", 79, 38}};
    const int rate = 22050;
    std::vector<float> buffer(static_cast<std::size_t>(rate));
    for (const Passage& passage : passages) {
        player.set_position_order_row(passage.order, 0);
        double energy = 0, peak = 0;
        std::size_t frames = 0;
        for (int last = passage.order; player.get_current_order() >= last && player.get_current_order() < passage.order + passage.orders;) {
            last = player.get_current_order();
            const std::size_t got = player.read(rate, buffer.size(), buffer.data());
            ASSERT_GT(got, 0u) << passage.name << ": the player stopped";
            for (std::size_t i = 0; i < got; ++i) {
                ASSERT_TRUE(std::isfinite(buffer[i]));
                energy += double(buffer[i]) * buffer[i];
                peak = std::max(peak, double(std::abs(buffer[i])));
            }
            frames += got;
        }
        const double rmsDb = 10 * std::log10(energy / double(frames));
        EXPECT_LT(peak, 1.0) << passage.name << " clips";
        EXPECT_GT(rmsDb, -28.0) << passage.name << " is too quiet";
        EXPECT_LT(rmsDb, -10.0) << passage.name << " is too loud";
    }

    // After the last row of order 116 the song goes on at order 79, row 0.
    player.set_position_order_row(116, 62);
    for (int i = 0; i < 40 && player.get_current_order() != 79; ++i) player.read(rate, std::size_t(rate / 50), buffer.data());
    EXPECT_EQ(player.get_current_order(), 79);
    EXPECT_EQ(player.get_current_row(), 0);
    EXPECT_EQ(log.str().find("rror"), std::string::npos) << log.str();
}

}  // namespace
