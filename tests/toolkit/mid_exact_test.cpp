// The middle search's exact continuation: equal to the recursion over doubles, and its bound.
#include "mid/mid_exact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mid/mid_params.h"
#include "mid/mid_rank.h"
#include "search_signals.h"

namespace {

namespace mid = nibwell_toolkit::mid;

// States from the rails inwards, at low, middle and the highest step
// indices, where clamping decides and where it cannot.
const int32_t kPreds[] = {-32768, -32000, -1000, -1, 0, 7, 1000, 32000, 32767};
const int kIndices[] = {0, 1, 8, 30, 55, 70, 80, 88};

// Every path kept or left, and every early end, must leave the minimum the
// nested recursion over doubles finds: on signals that move the paths to
// the rails, at every fork count and length of continuation.
TEST(MidExact, EqualsTheRecursionOverDoubles) {
    std::vector<signals::signal> sigs = signals::make_all(600, 3);
    // The largest errors the integer path takes: samples at its bound.
    std::vector<int32_t> edge;
    for (int i = 0; i < 600; ++i)
        edge.push_back((i / 3) % 2 ? mid::kExactSample : -mid::kExactSample);
    sigs.push_back({"at the bound", edge});
    long compared = 0;
    for (const auto &sig : sigs)
        for (size_t t = 0; t + mid::kMaxLook < sig.samples.size(); t += 37)
            for (int32_t pred : kPreds)
                for (int index : kIndices)
                    for (int forks = 0; forks <= 3; ++forks)
                        for (int n = 0; n <= mid::kMaxLook; ++n) {
                            const int32_t *x = sig.samples.data() + t;
                            const double want =
                                mid::continuation(x, nullptr, n, pred, index, forks);
                            const int64_t got =
                                mid::continuation_within(x, n, pred, index, forks, 0, HUGE_VAL);
                            ASSERT_EQ(double(got), want)
                                << sig.name << " at " << t << " from (" << pred << ", " << index
                                << "), " << forks << " forks, " << n << " samples";
                            ++compared;
                        }
    EXPECT_GT(compared, 100000);
}

// The continuation is given up exactly when the rank cost + continuation
// would lie above the limit; at the limit itself it is still exact.
TEST(MidExact, GivesUpOnlyAboveTheLimit) {
    std::vector<signals::signal> sigs = signals::make_all(300, 9);
    for (const auto &sig : sigs)
        for (size_t t = 0; t + 8 < sig.samples.size(); t += 23)
            for (int forks = 0; forks <= 3; ++forks) {
                const int32_t *x = sig.samples.data() + t;
                const int32_t pred = sig.samples[t] / 2;
                const int index = int(t % 89);
                const int64_t cont =
                    mid::continuation_within(x, 4, pred, index, forks, 0, HUGE_VAL);
                const double cost = double(t * 1000);
                const double at = cost + double(cont);
                const std::string what = sig.name + " at " + std::to_string(t);
                EXPECT_EQ(mid::continuation_within(x, 4, pred, index, forks, cost, at), cont)
                    << what;
                EXPECT_EQ(mid::continuation_within(x, 4, pred, index, forks, cost, at + 1), cont)
                    << what;
                EXPECT_EQ(mid::continuation_within(x, 4, pred, index, forks, cost, at - 1), -1)
                    << what;
                EXPECT_EQ(mid::continuation_within(x, 4, pred, index, forks, cost, cost - 1), -1)
                    << what;
            }
}

}  // namespace
