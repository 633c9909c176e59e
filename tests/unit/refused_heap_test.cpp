// Refused heap requests: each request of ima_beam4 and ima_wide refused in
// turn gives IMA_ERR_NOMEM, writes nothing, counts nothing and leaks nothing
// (the leak check is LeakSanitizer's, in the sanitizer build).
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "heap_refusal.h"
#include "nibwell.h"
#include "reference.h"

namespace {

// Checks what ima_beam4 and ima_wide leave behind when the heap turns a request down. Each test
// first runs the encoder under a heap_refusal that only counts, then repeats the call once per
// counted request with that request refused. Outputs are filled with guard values beforehand, so a
// write on the failure path shows up; 0xAA is 170, outside the code range 0..15. For ima_wide,
// costs and picks travel through globals, and g_k has to match the k passed in.
constexpr uint8_t kGuard = 0xAA;
// A step index lies in 0..88, so -7 in state[1] can't be mistaken for a written result.
constexpr int32_t kStateGuard = -7;

// A host that answers with the K cheapest; it must never be reached here.
int32_t g_k = 1;
int g_calls = 0;
// Room for 64 survivors times 16 codes, 1024 candidates.
double g_costs[16 * 64];
int64_t g_picks[64];
// The callback receives only the list length, so it reads g_costs and leaves its picks in g_picks.
// It needs n >= g_k, or the copy below would read past idx.
int32_t cheapest(int64_t n) {
    ++g_calls;
    std::vector<int64_t> idx(static_cast<size_t>(n));
    std::iota(idx.begin(), idx.end(), 0);
    // Stable, so equal costs stay in index order.
    std::stable_sort(idx.begin(), idx.end(),
                     [](int64_t a, int64_t b) { return g_costs[a] < g_costs[b]; });
    std::copy(idx.begin(), idx.begin() + g_k, g_picks);
    return 1;
}

TEST(RefusedHeapRequest, Beam4FailsCleanlyAtEveryRequest) {
    const std::vector<int32_t> x = nwtest::signal(0, 400, 3);
    // An empty input still has to make both requests, so count 0 takes the same failure path.
    for (int64_t count : {int64_t{0}, int64_t{1}, int64_t{400}}) {
        for (int64_t chunk : {int64_t{1}, int64_t{7}, int64_t{1} << 40}) {
            SCOPED_TRACE(testing::Message() << "count " << count << ", chunk " << chunk);
            std::vector<uint8_t> codes(x.size() + 1, kGuard);
            int32_t st[2];
            int requests;
            {
                // The inner scope ends the counting before a refusing instance is set up below.
                nwtest::heap_refusal counting;
                ASSERT_EQ(ima_beam4(x.data(), count, 0, 0, chunk, codes.data(), st), IMA_OK);
                requests = counting.requests();
            }
            EXPECT_EQ(requests, 2) << "two work buffers";
            // Requests are numbered from 1. Refusing the second tests the path on which the first
            // was already granted.
            for (int refuse = 1; refuse <= requests; ++refuse) {
                SCOPED_TRACE(testing::Message() << "request " << refuse << " refused");
                std::fill(codes.begin(), codes.end(), kGuard);
                int32_t state[2] = {kStateGuard, kStateGuard};
                nwtest::heap_refusal refusal(refuse);
                EXPECT_EQ(ima_beam4(x.data(), count, 0, 0, chunk, codes.data(), state),
                          IMA_ERR_NOMEM);
                // Shows that the chosen request was really reached, so the error code has the
                // intended cause.
                EXPECT_TRUE(refusal.refused());
                EXPECT_TRUE(
                    std::all_of(codes.begin(), codes.end(), [](uint8_t c) { return c == kGuard; }));
                EXPECT_EQ(state[0], kStateGuard);
                EXPECT_EQ(state[1], kStateGuard);
            }
        }
    }
}

TEST(RefusedHeapRequest, WideFailsCleanlyAtEveryRequest) {
    const std::vector<int32_t> x = nwtest::signal(4, 60, 11);
    const std::vector<double> w(x.size(), 1.0);
    for (int32_t prune : {0, 1}) {
        for (int32_t k : {1, 4, 64}) {
            for (int64_t count : {int64_t{0}, int64_t{60}}) {
                SCOPED_TRACE(testing::Message()
                             << "prune " << prune << ", K " << k << ", count " << count);
                // Set before the counting run, which may call the host.
                g_k = k;
                std::vector<uint8_t> codes(x.size() + 1, kGuard);
                int32_t st[2];
                int requests;
                {
                    nwtest::heap_refusal counting;
                    ASSERT_EQ(ima_wide(x.data(), w.data(), count, 0, 0, k, prune, g_costs, g_picks,
                                       cheapest, codes.data(), st, nullptr),
                              IMA_OK);
                    requests = counting.requests();
                }
                EXPECT_EQ(requests, 3) << "the workspace and two traceback arrays";
                for (int refuse = 1; refuse <= requests; ++refuse) {
                    SCOPED_TRACE(testing::Message() << "request " << refuse << " refused");
                    std::fill(codes.begin(), codes.end(), kGuard);
                    int32_t state[2] = {kStateGuard, kStateGuard};
                    // Four different values, so that a cleared, bumped or swapped counter is
                    // noticed.
                    ima_wide_stats stats = {5, 6, 7, 8};
                    // Drops the calls made during the counting run.
                    g_calls = 0;
                    nwtest::heap_refusal refusal(refuse);
                    EXPECT_EQ(ima_wide(x.data(), w.data(), count, 0, 0, k, prune, g_costs, g_picks,
                                       cheapest, codes.data(), state, &stats),
                              IMA_ERR_NOMEM);
                    EXPECT_TRUE(refusal.refused());
                    // Zero calls means that the requests come before the first selection.
                    EXPECT_EQ(g_calls, 0) << "the host was consulted";
                    EXPECT_TRUE(std::all_of(codes.begin(), codes.end(),
                                            [](uint8_t c) { return c == kGuard; }));
                    EXPECT_EQ(state[0], kStateGuard);
                    EXPECT_EQ(state[1], kStateGuard);
                    EXPECT_EQ(stats.samples, 5);
                    EXPECT_EQ(stats.selections, 6);
                    EXPECT_EQ(stats.callbacks, 7);
                    EXPECT_EQ(stats.reselections, 8);
                }
            }
        }
    }
}

}  // namespace
