// A run on a stack of its own, taken in turns by the thread that resumes it.
#include "host/fiber.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vd::host {
namespace {

// Deep enough to need far more stack than a handful of frames (about 600 KB).
int depth(Fiber& fiber, int n, std::vector<int>& seen) {
    char pad[256];
    pad[0] = static_cast<char>(n);
    if (n % 500 == 0) {
        seen.push_back(n);
        fiber.yield();  // deep inside, and back in the same frame afterwards
    }
    return n == 0 ? pad[0] : depth(fiber, n - 1, seen) + (pad[0] == static_cast<char>(n) ? 1 : 0);
}

TEST(Fiber, TakesTurnsWithItsCallerKeepingItsStackAndEnds) {
    std::vector<std::string> order;
    std::vector<int> seen;
    int result = -1;
    Fiber* self = nullptr;
    Fiber fiber([&] {
        order.push_back("start");
        self->yield();
        order.push_back("second");
        result = depth(*self, 2000, seen);
        order.push_back("end");
    }, 4u << 20);
    self = &fiber;
    EXPECT_FALSE(fiber.finished());
    fiber.resume();
    EXPECT_EQ(order, (std::vector<std::string>{"start"}));
    int turns = 1;
    while (!fiber.finished()) {
        order.push_back("caller");
        fiber.resume();
        ++turns;
    }
    // start, second and each 500th level (2000, 1500, 1000, 500, 0) each ended a turn.
    EXPECT_EQ(turns, 7);
    EXPECT_EQ(seen, (std::vector<int>{2000, 1500, 1000, 500, 0}));
    EXPECT_EQ(result, 2000);
    EXPECT_EQ(order.front(), "start");
    EXPECT_EQ(order.back(), "end");
    fiber.resume();  // nothing once finished
    EXPECT_EQ(order.back(), "end");
}

TEST(Fiber, AnExceptionLeavingTheBodyReachesTheResumeThatRanIt) {
    Fiber* self = nullptr;
    Fiber fiber([&] {
        self->yield();
        throw std::runtime_error("from the run");
    });
    self = &fiber;
    fiber.resume();
    EXPECT_FALSE(fiber.finished());
    try {
        fiber.resume();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "from the run");
    }
    EXPECT_TRUE(fiber.finished());
    // An exception thrown and caught inside stays inside.
    bool caught = false;
    Fiber inner([&] {
        try {
            throw std::logic_error("inside");
        } catch (const std::logic_error&) {
            caught = true;
        }
    });
    inner.resume();
    EXPECT_TRUE(caught);
    EXPECT_TRUE(inner.finished());
}

}  // namespace
}  // namespace vd::host
