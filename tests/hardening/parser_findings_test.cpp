// Inputs that the fuzz targets found, kept as cases.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/options.h"
#include "host/script.h"
#include "pc/pc.h"

namespace vd::host {
namespace {

// A moment so far away that its clock time no longer fits 64 bits came out wrapped: the key
// went into the queue at once, and --until stopped the run early. Such moments are refused;
// the furthest one taken is reached no earlier than it says.
TEST(FarMoments, AreRefusedRatherThanWrapped) {
    for (const std::string_view keys : {"R@112111221220f", "ENTER@1844674407371ms", "SPACE@section:jelly+99999999999f",
                                        "ENTER@864000001ms", "ENTER@60480001f"}) {
        SCOPED_TRACE(keys);
        const auto parsed = parseKeys(keys);
        EXPECT_FALSE(parsed.value);
        EXPECT_NE(parsed.error.find("ten days"), std::string::npos) << parsed.error;
    }
    const std::vector<std::string_view> args{"--headless", "--until", "2000000000ms"};
    const CommandLineResult r = parseCommandLine(args);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("--until"), std::string::npos) << r.error;

    pc::Pc machine;
    pc::powerOn(machine, {});
    KeyScript script{keysFrom("ENTER@864000000ms,SPACE@60480000f")};
    advanceKeys(script, machine, RunHistory{}, Trigger::none);
    ASSERT_EQ(machine.keyboard.queue.size(), 4u);
    EXPECT_EQ(machine.keyboard.queue[0].at, pc::unitsFromMilliseconds(864'000'000));
    EXPECT_EQ(machine.keyboard.queue[2].at, 60'480'000 * machine.framePeriod);
    EXPECT_GT(machine.keyboard.queue[3].at, machine.keyboard.queue[2].at);  // the release after the press
}

}  // namespace
}  // namespace vd::host
