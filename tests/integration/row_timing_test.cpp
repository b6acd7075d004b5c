// The music keeps its time through the whole demo: every row lasts as long as the same row of the
// music played alone, within one timer interrupt, whatever the sections do around it (mode sets,
// palette work, drawing). Rows cut short by a jump of the music are left out.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "host/headless.h"
#include "host/music.h"
#include "host/script.h"
#include "host/trace_lines.h"

namespace vd::host {
namespace {

using RowKey = std::tuple<std::int64_t, std::int64_t, std::int64_t>;  // order, pattern, row

struct RowStart {
    RowKey key;
    std::int64_t t;  // microseconds
};

struct Timeline {
    std::vector<RowStart> rows;
    std::vector<std::int64_t> jumps;  // times of the jumps
};

Timeline timeline(const HeadlessResult& r) {
    Timeline out;
    for (const std::string& line : r.trace) {
        const std::string ev = fieldString(line, "ev").value_or("");
        // The time leads the line: {"t":...
        const std::int64_t t = fieldInteger("," + line.substr(1), "t").value_or(-1);
        if (ev == "row") {
            out.rows.push_back({{fieldInteger(line, "order").value_or(-1), fieldInteger(line, "pattern").value_or(-1),
                                 fieldInteger(line, "row").value_or(-1)},
                                t});
        } else if (ev == "jump") {
            out.jumps.push_back(t);
        }
    }
    return out;
}

struct Machine {
    const char* cpu;
    const char* adapter;
};

class RowTiming : public testing::TestWithParam<Machine> {};

TEST_P(RowTiming, EveryRowOfTheDemoLastsAsTheMusicAlone) {
    HeadlessOptions options;
    options.machine.cpu = pc::findCpuProfile(GetParam().cpu);
    options.machine.adapter = pc::findAdapterProfile(GetParam().adapter);
    options.collectTrace = true;
    options.traceRows = true;
    const HeadlessResult demo = runHeadless(options);
    ASSERT_EQ(demo.exitCode, 0) << demo.error;

    HeadlessOptions musicOptions = options;
    musicOptions.keys = {};
    musicOptions.until = momentFrom("1000000ms");  // one pass of the song and into the loop
    const MusicChoice choice;                      // the menu's defaults: Sound Blaster, 12 kHz
    const HeadlessResult music = runMusicHeadless(musicOptions, choice);
    ASSERT_EQ(music.exitCode, 0) << music.error;

    std::map<RowKey, std::int64_t> alone;
    const Timeline m = timeline(music);
    for (std::size_t i = 0; i + 1 < m.rows.size(); ++i) alone.emplace(m.rows[i].key, m.rows[i + 1].t - m.rows[i].t);
    ASSERT_GT(alone.size(), 7000u);
    ASSERT_GT(m.rows.back().t, m.rows.front().t);

    // One interrupt at 12 kHz (divisor 99), and the microsecond rounding of both ends.
    const std::int64_t tolerance = 99 * 1'000'000 / 1'193'182 + 2;
    const Timeline d = timeline(demo);
    std::size_t compared = 0, cut = 0;
    std::size_t jump = 0;
    for (std::size_t i = 0; i + 1 < d.rows.size(); ++i) {
        const RowStart& a = d.rows[i];
        const RowStart& b = d.rows[i + 1];
        while (jump < d.jumps.size() && d.jumps[jump] < a.t) ++jump;
        if (jump < d.jumps.size() && d.jumps[jump] <= b.t) {
            ++cut;
            continue;
        }
        const auto it = alone.find(a.key);
        ASSERT_NE(it, alone.end()) << "order " << std::get<0>(a.key) << " pattern " << std::get<1>(a.key) << " row "
                                   << std::get<2>(a.key);
        EXPECT_NEAR(b.t - a.t, it->second, tolerance)
            << "order " << std::get<0>(a.key) << " pattern " << std::get<1>(a.key) << " row " << std::get<2>(a.key)
            << " at " << a.t << " us";
        ++compared;
    }
    EXPECT_EQ(cut, d.jumps.size());
    EXPECT_EQ(compared + cut + 1, d.rows.size());
    EXPECT_GT(compared, 25000u);
}

INSTANTIATE_TEST_SUITE_P(Machines, RowTiming, testing::Values(Machine{"386sx", "ega"}, Machine{"486", "vga"}),
                         [](const testing::TestParamInfo<Machine>& param) {
                             return std::string("cpu_") + param.param.cpu + "_" + param.param.adapter;
                         });

}  // namespace
}  // namespace vd::host
