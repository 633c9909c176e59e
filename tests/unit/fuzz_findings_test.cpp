// Cases that fuzzing turned up, kept as named regressions.
#include <gtest/gtest.h>

#include <cstdint>

#include "nibwell.h"

namespace {

double g_costs[16];
int64_t g_pick[1];
int g_offered = 0;

// K = 1: the cheapest candidate, the lowest index among equal costs.
int32_t first_cheapest(int64_t n) {
    g_offered = static_cast<int>(n);
    int64_t best = 0;
    for (int64_t i = 1; i < n; ++i)
        if (g_costs[i] < g_costs[best]) best = i;
    g_pick[0] = best;
    return 1;
}

// From (-32389, 40) the sample -32768 is reached exactly by code 12 and,
// clamped, by code 13: both errors are 0. Greedy keeps the lower position of
// its bracket (code 13, step index 44); the wide search offers both states in
// key order, so a host that takes the first of equal costs gets code 12 (step
// index 42). A one-path wide search equals greedy only away from such ties.
TEST(WideOnePathClampTie, EqualCostsGoToTheLowerStateKeyNotToGreedysChoice) {
    const int32_t x = -32768;
    const double w = 1.0;
    uint8_t greedy_code = 0xAA, wide_code = 0xAA;
    int32_t greedy_state[2], wide_state[2];
    ASSERT_EQ(ima_greedy(&x, 1, -32389, 40, &greedy_code, greedy_state), IMA_OK);
    EXPECT_EQ(greedy_code, 13);
    EXPECT_EQ(greedy_state[0], -32768);
    EXPECT_EQ(greedy_state[1], 44);
    for (int32_t prune : {0, 1}) {
        SCOPED_TRACE(prune ? "fast mode" : "plain mode");
        g_offered = 0;
        ASSERT_EQ(ima_wide(&x, &w, 1, -32389, 40, 1, prune, g_costs, g_pick, first_cheapest,
                           &wide_code, wide_state, nullptr),
                  IMA_OK);
        EXPECT_EQ(wide_code, 12);
        EXPECT_EQ(wide_state[0], -32768);
        EXPECT_EQ(wide_state[1], 42);
        EXPECT_EQ(g_offered, 16) << "every state offered";
    }
}

}  // namespace
