// Host selection: the cost list offered, the counting, and every way an answer
// can be refused or invalid.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "wide/full_expansion.h"
#include "wide/key_sort.h"
#include "wide/select_host.h"
#include "wide/workspace.h"

using namespace nibwell;

namespace {

// The callback sees only n; what it answers and what it saw live here.
struct {
    std::vector<int64_t> answer;
    int32_t result = 1;
    int64_t n_seen = -1;
    int64_t callbacks_seen = -1;
    std::vector<double> costs_seen;
    const ima_wide_stats *stats = nullptr;
    double *costs = nullptr;
    int64_t *selection = nullptr;
} g;

// The callback gets no pointers, so the buffers reach it through g. Costs are copied here to
// record what was visible during the call, and the whole scripted answer is written even when it
// is longer than k.
int32_t scripted(int64_t n) {
    g.n_seen = n;
    g.callbacks_seen = g.stats ? g.stats->callbacks : -1;
    g.costs_seen.assign(g.costs, g.costs + n);
    for (size_t j = 0; j < g.answer.size(); ++j) g.selection[j] = g.answer[j];
    return g.result;
}

// Build the fixture before setting g.answer or g.result: its constructor resets g and points it at
// this fixture's buffers, so the fixture built last is the one scripted serves.
struct fixture {
    std::unique_ptr<search_workspace> ws{new search_workspace};
    // Squared distances are never negative, so -1.5 marks entries that were not written; 15 states
    // leave the last two untouched.
    std::vector<double> costs = std::vector<double>(17, -1.5);
    std::vector<int64_t> selection = std::vector<int64_t>(16, -99);
    ima_wide_stats stats{0, 0, 0, 0};

    // One sample 5 from (0, 0): 15 states, costs 256, 225, ... in key order.
    explicit fixture(double w = 1.0) {
        init_tables();
        std::fill(std::begin(ws->index.stamp), std::end(ws->index.stamp), 0u);
        ws->index.generation = 0;
        survivor_set s{};
        s.count = 1;
        expand_full(*ws, s, 5, w, ws->sets[0]);
        // Restores the default result of 1 and clears the previous answer. The pointers must be
        // set after this or they would be lost.
        g = {};
        g.stats = &stats;
        g.costs = costs.data();
        g.selection = selection.data();
    }
    int32_t offer(int k, bool bound_check = false, double bound = 0.0,
                  ima_select_fn cb = scripted) {
        return select_by_host(*ws, ws->sets[0], k, costs.data(), selection.data(), cb, bound_check,
                              bound, &stats);
    }
    // selected holds candidate indices in arrival order, not positions in the offered list: answer
    // 10 becomes candidate 3, whose predictor is 4.
    int32_t predictor_of(int j) const { return ws->sets[0].predictor[ws->selected[j]]; }
};

TEST(HostOffer, CostsInKeyOrderCountedBeforeTheCall) {
    fixture f;
    g.answer = {10};
    ASSERT_EQ(f.offer(1), IMA_OK);
    EXPECT_EQ(g.n_seen, 15);
    EXPECT_EQ(g.costs_seen,
              (std::vector<double>{256, 225, 169, 144, 81, 64, 36, 25, 16, 4, 1, 4, 9, 25, 36}));
    EXPECT_EQ(f.costs[15], -1.5) << "wrote past the cost list";
    EXPECT_EQ(g.callbacks_seen, 1) << "the call must be counted before it is made";
    EXPECT_EQ(f.stats.callbacks, 1);
    EXPECT_EQ(f.stats.samples + f.stats.selections + f.stats.reselections, 0);
    EXPECT_EQ(f.predictor_of(0), 4);
}

// Key order runs by predictor from -11 to 11 here, so positions 14, 0 and 7 are predictors 11, -11
// and 0.
TEST(HostOffer, SelectedFollowsTheHostsOrder) {
    fixture f;
    g.answer = {14, 0, 7};
    ASSERT_EQ(f.offer(3), IMA_OK);
    EXPECT_EQ(f.predictor_of(0), 11);
    EXPECT_EQ(f.predictor_of(1), -11);
    EXPECT_EQ(f.predictor_of(2), 0);
}

// Each row: the callback's result and answer, the bound check, the outcome.
TEST(HostAnswerRejected, RefusalsAndInvalidAnswers) {
    struct Case {
        const char *name;
        int32_t result;
        std::vector<int64_t> answer;
        bool bound_check;
        double bound;
        int32_t rc;
    };
    // Valid indices are 0 to 14. Positions 10, 9 and 11 cost 1, 4 and 4 and pass a bound of 4;
    // position 12 costs 9. No cost compares as within a NaN bound, so that row is refused.
    const Case cases[] = {
        {"returns 0", 0, {1, 2, 3}, false, 0, IMA_ERR_CALLBACK},
        {"returns 2", 2, {1, 2, 3}, false, 0, IMA_ERR_CALLBACK},
        {"returns -1", -1, {1, 2, 3}, false, 0, IMA_ERR_CALLBACK},
        {"index n", 1, {1, 2, 15}, false, 0, IMA_ERR_SELECTION},
        {"index -1", 1, {-1, 2, 3}, false, 0, IMA_ERR_SELECTION},
        {"huge index", 1, {1, INT64_MAX, 3}, false, 0, IMA_ERR_SELECTION},
        {"index twice", 1, {4, 9, 4}, false, 0, IMA_ERR_SELECTION},
        {"valid, bound not checked", 1, {0, 1, 2}, false, 0, IMA_OK},
        {"cost equal to the bound passes", 1, {10, 9, 11}, true, 4.0, IMA_OK},
        {"cost above the bound", 1, {10, 9, 12}, true, 4.0, IMA_ERR_SELECTION},
        {"bound NaN", 1, {10, 9, 11}, true, NAN, IMA_ERR_SELECTION},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fixture f;
        g.result = c.result;
        g.answer = c.answer;
        EXPECT_EQ(f.offer(3, c.bound_check, c.bound), c.rc);
        EXPECT_EQ(f.stats.callbacks, 1);
    }
}

// A NaN weight makes every cost NaN, which is not within even a bound of 1e300.
TEST(HostAnswerRejected, NaNCostFailsTheBoundCheck) {
    fixture f(NAN);
    g.answer = {0};
    EXPECT_EQ(f.offer(1, true, 1e300), IMA_ERR_SELECTION);
    // The second fixture repoints g and clears the answer, so the answer has to be set again.
    fixture plain(NAN);
    g.answer = {0};
    EXPECT_EQ(plain.offer(1), IMA_OK)
        << "without the bound check NaN costs are the host's business";
}

TEST(HostAnswerRejected, NullCallbackIsARefusalNotACall) {
    fixture f;
    EXPECT_EQ(f.offer(2, false, 0.0, nullptr), IMA_ERR_CALLBACK);
    EXPECT_EQ(f.stats.callbacks, 0);
    EXPECT_EQ(f.costs[0], 256) << "the cost list is still written";
}

// The callback writes k + 1 entries, at most 15, which fits the 16-entry selection buffer.
TEST(HostOffer, ReadsExactlyKAnswers) {
    for (int k : {1, 3, 14}) {
        SCOPED_TRACE(k);
        fixture f;
        g.answer.clear();
        for (int j = 0; j < k; ++j) g.answer.push_back(j);
        g.answer.push_back(0);  // a duplicate just past K must not be read
        ASSERT_EQ(f.offer(k), IMA_OK);
    }
}

}  // namespace
