// The menu pairs star counts with machines. Each machine with its own count, mixing at 12 kHz,
// draws the starfield at least once a retrace, so that all six fade steps show before the section
// ends, keeps every music wait, and plays the demo to the end page. The next count up falls
// behind the display on the same machine.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/headless.h"
#include "host/script.h"
#include "host/trace_lines.h"

namespace vd::host {
namespace {

struct Preset {
    const char* cpu;
    const char* stars;
    const char* nextStars;  // null for the fastest machine
};

struct StarfieldRun {
    int fadeSteps = 0;
    double framesPerRetrace = 0;  // from the trails' start to the first fade step (150 frames)
    int unreachable = 0;
    bool exited = false;
    bool endPage = false;
    int exitCode = -1;
};

StarfieldRun run(const char* cpu, const char* stars, bool whole) {
    HeadlessOptions options;
    options.machine.cpu = pc::findCpuProfile(cpu);
    options.keys = withPreselection(MenuPreselection{starChoiceIndex(stars), -1, rateChoiceIndex("12"), demoSections().menuStart}, defaultKeys());
    options.collectTrace = true;
    options.until = whole ? Moment{} : momentFrom("section:fakeend");
    const HeadlessResult r = runHeadless(options);
    StarfieldRun out;
    out.exitCode = r.exitCode;
    std::optional<std::int64_t> trails, firstFade, leave;
    for (const std::string& line : r.trace) {
        const std::string ev = fieldString(line, "ev").value_or("");
        if (ev == "formation" && fieldString(line, "name") == "boxWithTrails" && !trails) {
            trails = fieldInteger(line, "frame");
        } else if (ev == "fade") {
            if (out.fadeSteps++ == 0) firstFade = fieldInteger(line, "frame");
        } else if (ev == "unreachable") {
            ++out.unreachable;
        } else if (ev == "section" && fieldString(line, "name") == "starfield" && fieldString(line, "phase") == "leave") {
            leave = fieldInteger(line, "frame");
        } else if (ev == "exit") {
            out.exited = true;
        }
    }
    // Without a fade step the rate stayed below 150 frames in the section's last stretch.
    const std::optional<std::int64_t> reached = firstFade ? firstFade : leave;
    if (trails && reached && *reached > *trails) out.framesPerRetrace = 150.0 / static_cast<double>(*reached - *trails);
    for (const std::string& line : r.screen.lines)
        if (line.find("THE VELDRIME DEMO") != std::string::npos) out.endPage = r.screen.text;
    return out;
}

class Presets : public testing::TestWithParam<Preset> {};

TEST_P(Presets, OwnStarCountKeepsUpAndPlaysToTheEnd) {
    const StarfieldRun own = run(GetParam().cpu, GetParam().stars, true);
    EXPECT_EQ(own.exitCode, 0);
    EXPECT_EQ(own.fadeSteps, 6);
    EXPECT_GE(own.framesPerRetrace, 1.0);
    EXPECT_EQ(own.unreachable, 0) << "a music wait was missed";
    EXPECT_TRUE(own.exited);
    EXPECT_TRUE(own.endPage);
}

TEST_P(Presets, NextStarCountUpFallsBehindTheDisplay) {
    if (!GetParam().nextStars) GTEST_SKIP() << "no larger count in the menu";
    const StarfieldRun next = run(GetParam().cpu, GetParam().nextStars, false);
    EXPECT_GT(next.framesPerRetrace, 0.0);  // zero when the trails never came
    EXPECT_LT(next.framesPerRetrace, 1.0);
    const StarfieldRun own = run(GetParam().cpu, GetParam().stars, false);
    EXPECT_LT(next.framesPerRetrace, 0.8 * own.framesPerRetrace);
}

INSTANTIATE_TEST_SUITE_P(Menu, Presets,
                         testing::Values(Preset{"at10", "200", "400"}, Preset{"at20", "400", "800"},
                                         Preset{"386sx", "800", "1200"}, Preset{"386dx", "1200", "1600"},
                                         Preset{"486", "1600", nullptr}),
                         [](const testing::TestParamInfo<Preset>& param) {
                             return std::string("cpu_") + param.param.cpu + "_stars_" + param.param.stars;
                         });

}  // namespace
}  // namespace vd::host
