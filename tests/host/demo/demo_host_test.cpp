// The whole demo through the headless host: the menu's choices from the command line reaching
// the menu as keys, --skip-to landing in the named section, the music alone.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/headless.h"
#include "host/music.h"
#include "host/options.h"

namespace vd::host {
namespace {

HeadlessOptions fromCommandLine(std::vector<std::string_view> args) {
    args.insert(args.begin(), "--headless");
    const CommandLineResult parsed = parseCommandLine(args, {}, demoSections());
    EXPECT_TRUE(parsed.ok) << parsed.error;
    HeadlessOptions options = headlessOptions(parsed.line);
    options.collectTrace = true;
    return options;
}

std::vector<std::string> events(const HeadlessResult& r, std::string_view name) {
    std::vector<std::string> out;
    const std::string key = "\"ev\":\"" + std::string(name) + "\"";
    for (const std::string& line : r.trace)
        if (line.find(key) != std::string::npos) out.push_back(line);
    return out;
}

std::uint64_t frameOf(const std::string& line) { return std::stoull(line.substr(line.find("\"frame\":") + 8)); }

TEST(DemoHost, MenuChoicesReachTheMenuAsKeys) {
    struct Case {
        std::vector<std::string_view> args;
        const char* menu;  // the menu event's fields
    };
    const Case cases[] = {
        {{}, "\"stars\":800,\"device\":0,\"rate\":12"},
        {{"--stars", "1600", "--device", "speaker", "--rate", "20"}, "\"stars\":1600,\"device\":3,\"rate\":20"},
        {{"--stars", "100", "--device", "lpt2", "--rate", "4"}, "\"stars\":100,\"device\":2,\"rate\":4"},
        {{"--rate", "none", "--device", "lpt1"}, "\"stars\":800,\"device\":4,\"rate\":2"},  // None: no output
    };
    for (const Case& c : cases) {
        HeadlessOptions options = fromCommandLine(c.args);
        options.until = momentFrom("section:opening+1f");
        const HeadlessResult r = runHeadless(options);
        ASSERT_EQ(r.exitCode, 0) << r.error;
        const auto menu = events(r, "menu");
        ASSERT_EQ(menu.size(), 1u);
        EXPECT_NE(menu[0].find(c.menu), std::string::npos) << menu[0];
    }
}

TEST(DemoHost, SkipToLandsInTheNamedSection) {
    for (const char* target : {"starfield", "scroller", "objects"}) {
        HeadlessOptions options = fromCommandLine({"--skip-to", target});
        options.until = momentFrom(std::string("section:") + target + "+600f");
        const HeadlessResult r = runHeadless(options);
        ASSERT_EQ(r.exitCode, 0) << target << ": " << r.error;
        ASSERT_TRUE(r.stopped) << target << " was never entered";
        // Every section before it was entered and left early; the target runs on.
        std::uint64_t entered = 0;
        std::string order;
        for (const std::string& line : events(r, "section")) {
            const std::size_t at = line.find("\"name\":\"") + 8;
            const std::string name = line.substr(at, line.find('"', at) - at);
            if (line.find("\"enter\"") != std::string::npos) {
                order += name + " ";
                entered = frameOf(line);
            }
        }
        EXPECT_TRUE(order.ends_with(std::string(target) + " ")) << order;
        EXPECT_EQ(r.retraces, entered + 600) << target;
        // Skipping is quick: the demo's own way there takes minutes.
        EXPECT_LT(entered, 60u * 60) << target << " entered at retrace " << entered << " after " << order;
    }
}

// A stop that falls due while the player's position is read with the timer held off: the stop
// leaves through the sti that ends the hold, and the run ends cleanly (it used to abort).
TEST(DemoHost, AStopInsideAPositionReadEndsTheRunCleanly) {
    HeadlessOptions options = fromCommandLine({"--skip-to", "jelly"});
    options.until = momentFrom("section:jelly+1801f");
    const HeadlessResult r = runHeadless(options);
    EXPECT_EQ(r.exitCode, 0) << r.error;
    EXPECT_TRUE(r.stopped);
}

TEST(DemoHost, TheMusicAloneStartsAtOrderZeroAndReportsRows) {
    HeadlessOptions options;
    options.keys = {};
    options.collectTrace = true;
    options.traceRows = true;
    options.until = momentFrom("10000ms");
    MusicChoice choice;
    choice.device = 3;  // the PC speaker
    choice.rate = 3;    // 8 kHz
    const HeadlessResult r = runMusicHeadless(options, choice);
    ASSERT_EQ(r.exitCode, 0) << r.error;
    const auto rows = events(r, "row");
    ASSERT_GT(rows.size(), 50u);
    EXPECT_NE(rows[0].find("\"order\":0,"), std::string::npos) << rows[0];
    const auto init = events(r, "sound_init");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_NE(init[0].find("\"rate\":8"), std::string::npos) << init[0];
    EXPECT_TRUE(events(r, "section").empty());
}

TEST(DemoHost, TheMusicAloneHeadlessPlaysOnePassOfTheSong) {
    HeadlessOptions options;
    options.keys = {};
    options.collectTrace = true;
    options.traceRows = true;
    MusicChoice choice;
    choice.onePass = true;
    const HeadlessResult r = runMusicHeadless(options, choice);
    ASSERT_EQ(r.exitCode, 0) << r.error;
    EXPECT_FALSE(r.stopped);
    // Every order of the song was played, up to the one before it turned back.
    int furthest = -1;
    for (const std::string& line : events(r, "row"))
        furthest = std::max(furthest, std::stoi(line.substr(line.find("\"order\":") + 8)));
    EXPECT_GE(furthest, 100);
    EXPECT_GT(r.end, 10 * 60 * pc::unitsPerSecond);
}

}  // namespace
}  // namespace vd::host
