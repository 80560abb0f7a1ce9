// The low-speed rule: under 1 KB/s over a whole window is a stall, however the bytes trickle in.
#include "net/speed_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace mw {
namespace {

TEST(LowSpeedWatch, WindowOfTenSeconds) {
    struct Step {
        uint64_t ms;
        uint64_t total;
        bool slow;
    };
    struct Case {
        const char* name;
        int seconds;
        std::vector<Step> steps;
    } cases[] = {
        // One byte every 4 s: stalled once a full window has passed, not before.
        {"trickle", 10, {{4000, 1, false}, {8000, 2, false}, {10500, 3, true}}},
        // 2 KB/s throughout: never.
        {"steady", 10, {{1000, 2048, false}, {5000, 10240, false}, {11000, 22528, false}, {30000, 61440, false}}},
        // Fast, then nearly nothing: stalled within a window (and a second) of the slow-down.
        {"slows down", 10, {{5000, 5000000, false}, {10000, 10000000, false}, {15000, 10000001, false},
                            {19000, 10000002, false}, {21000, 10000003, true}}},
        // Exactly 10 KiB in the window is not below the limit.
        {"at the limit", 10, {{10000, 10240, false}}},
        {"off", 0, {{100000, 0, false}}},
    };
    for (const Case& c : cases) {
        LowSpeedWatch watch(c.seconds, 0);
        for (const Step& s : c.steps) EXPECT_EQ(watch.TooSlow(s.ms, s.total), s.slow) << c.name << " at " << s.ms;
    }
}

}  // namespace
}  // namespace mw
