// Pruned expansion and the quantile search: worked examples, declines, NaN
// safety, and exactness against the full expansion over generated sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "wide/full_expansion.h"
#include "wide/key_sort.h"
#include "wide/pruned.h"
#include "wide/quantile.h"
#include "wide/threshold.h"
#include "wide/workspace.h"
#include "wide_workspace_fixture.h"

using namespace nibwell;

namespace {

using nwtest::fresh_workspace;

// The index is zero-based: index 3 of the sorted values 1, 1, 2, 3, 4, 5, 9 is 3. The first case
// also fixes the exact arrangement left behind, in which 4, 9, 5 after the chosen position are not
// sorted. Changing how elements are swapped can therefore fail this test even if the selected
// value is right.
TEST(SelectKth, WorkedArrangements) {
    std::vector<double> a = {5, 1, 4, 1, 3, 9, 2};
    EXPECT_EQ(select_kth(a.data(), 7, 3), 3);
    EXPECT_EQ(a, (std::vector<double>{1, 1, 2, 3, 4, 9, 5}));
    std::vector<double> b = {2, 2, 2, 1};
    EXPECT_EQ(select_kth(b.data(), 4, 1), 2);
    std::vector<double> one = {7};
    EXPECT_EQ(select_kth(one.data(), 1, 0), 7);
}

// Checks the three promises of the selection against a full sort: the value at position k is the
// one sorting would put there, nothing before it is greater, and nothing after it is smaller.
TEST(SelectKth, QuantileAndPartitionOverGeneratedArrays) {
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        const int n = 1 + static_cast<int>(rng() % 300);
        const int spread = 1 + static_cast<int>(rng() % 50);  // small spreads: many equal values
        std::vector<double> a(static_cast<size_t>(n));
        // The values are centred on zero: a spread of 50 gives -25 to 24, and a spread of 1 makes
        // the whole array equal.
        for (double &v : a) v = static_cast<double>(static_cast<int>(rng() % spread) - spread / 2);
        std::vector<double> sorted = a;
        std::sort(sorted.begin(), sorted.end());
        const int k = static_cast<int>(rng() % n);
        const double got = select_kth(a.data(), n, k);
        ASSERT_EQ(got, sorted[static_cast<size_t>(k)]) << "round " << round;
        for (int i = 0; i < n; ++i) {
            if (i < k) {
                ASSERT_LE(a[i], got) << "round " << round << " at " << i;
            } else if (i > k) {
                ASSERT_GE(a[i], got) << "round " << round << " at " << i;
            }
        }
        // Sorting destroys the partition, so this comparison has to come after the checks on both
        // sides of k.
        std::sort(a.begin(), a.end());
        ASSERT_EQ(a, sorted) << "not a permutation, round " << round;
    }
}

// NaN makes every comparison false; the scans must still stay inside the
// array (the vector is exactly n long, so the sanitizer sees any stray read),
// and the array must stay a permutation of its input.
TEST(SelectKth, NaNNeverLeadsOutsideTheArray) {
    std::mt19937 rng(5);
    for (int round = 0; round < 3000; ++round) {
        const int n = 1 + static_cast<int>(rng() % 40);
        std::vector<double> a(static_cast<size_t>(n));
        // About a fifth each of NaN, plus infinity and minus infinity; the rest are 0 to 3, so
        // equal values are frequent too.
        for (double &v : a) {
            const unsigned r = rng() % 5;
            v = r == 0
                    ? NAN
                    : (r == 1 ? INFINITY : (r == 2 ? -INFINITY : static_cast<double>(rng() % 4)));
        }
        const std::vector<double> before = a;
        const int k = static_cast<int>(rng() % n);
        const double got = select_kth(a.data(), n, k);
        // Compares the elements as bit patterns. NaN is not equal to itself, so comparing the
        // doubles would fail on an intact array, and std::sort needs a consistent order, which
        // doubles with NaN do not give. Sorted integers avoid both problems.
        auto bits = [](const std::vector<double> &v) {
            std::vector<uint64_t> out;
            for (double d : v) {
                uint64_t u;
                std::memcpy(&u, &d, 8);
                out.push_back(u);
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        ASSERT_EQ(bits(a), bits(before)) << "round " << round;
        // With NaN present no rank is promised. What remains is that the returned value is the
        // element now stored at position k, bit for bit.
        uint64_t g, at;
        std::memcpy(&g, &got, 8);
        std::memcpy(&at, &a[static_cast<size_t>(k)], 8);
        ASSERT_EQ(g, at);
    }
}

// Without NaN the threshold test finds the K-th and (K+1)-th lowest costs
// (kth_lowest itself is checked against a sort in wide_kernels_test).
TEST(SelectKth, ThresholdFindsTheBoundaryCostsWithoutNaN) {
    auto ws = fresh_workspace();
    candidate_set &set = ws->sets[0];
    std::mt19937 rng(23);
    for (int round = 0; round < 4000; ++round) {
        // Every tenth round can reach n = 1024, the 16 * 64 candidates of a full set; the other
        // rounds stay at 141 or below. At least two values are needed, because both a K-th and a
        // (K+1)-th cost must exist.
        const int n = 2 + static_cast<int>(rng() % (round % 10 == 0 ? 1023 : 140));
        const int spread = 1 + static_cast<int>(rng() % 40);
        std::vector<double> a(static_cast<size_t>(n));
        for (double &v : a) {
            const unsigned r = rng() % 20;
            v = r == 0 ? INFINITY
                       : (r == 1 ? -INFINITY : static_cast<double>(rng() % spread) * 0.5);
        }
        std::vector<double> sorted = a;
        std::sort(sorted.begin(), sorted.end());
        const int k = static_cast<int>(rng() % (n - 1)) + 1;  // 1 .. n-1, as K
        set.count = n;
        // Stepping through the sorted costs by 7919 gives a repeatable shuffle. The number is
        // prime and larger than any n here, so each index is hit once: for n = 7 the order is 0,
        // 2, 4, 6, 1, 3, 5. Only the count and the costs are filled in for the call under test.
        for (int i = 0; i < n; ++i) set.cost[i] = sorted[static_cast<size_t>((i * 7919) % n)];
        std::vector<double> shuffled(set.cost, set.cost + n), check = shuffled;
        std::sort(check.begin(), check.end());
        ASSERT_EQ(check, sorted) << "the shuffle must be a permutation";
        double h = 0, e = 0;
        threshold_costs(*ws, set, k, &h, &e);
        // In zero-based terms the (K+1)-th lowest cost is sorted[k] and the K-th is sorted[k - 1].
        // The two are equal when a tie lies across the boundary.
        ASSERT_EQ(e, sorted[static_cast<size_t>(k)]) << "round " << round;
        ASSERT_EQ(h, sorted[static_cast<size_t>(k - 1)]) << "round " << round;
    }
}

// The other slots are zeroed, so a test can fill slot 1 and raise the count without building a new
// set.
survivor_set one_survivor(int32_t p, int32_t s, double cost) {
    survivor_set sv{};
    sv.predictor[0] = p;
    sv.step_index[0] = s;
    sv.cost[0] = cost;
    sv.count = 1;
    return sv;
}

struct inserted {
    int32_t tag, predictor, step_index;
    double cost;
    bool operator==(const inserted &o) const {
        return tag == o.tag && predictor == o.predictor && step_index == o.step_index &&
               cost == o.cost;
    }
};

// Reads the candidates in stored order, so comparing two lists checks the order of insertion as
// well as the values.
std::vector<inserted> contents(const candidate_set &set) {
    std::vector<inserted> out;
    for (int c = 0; c < set.count; ++c)
        out.push_back({set.tag[c], set.predictor[c], set.step_index[c], set.cost[c]});
    return out;
}

// From (0, 0) the codes around sample 5 reach 4 and 7, with costs 1 and 4. Predictor 3 also costs
// 4 and is kept, while 8 costs 9 and is left out, so three states remain for K = 1.
TEST(PrunedExpansion, WorkedExamples) {
    auto ws = fresh_workspace();
    candidate_set &set = ws->sets[0];
    survivor_set sv = one_survivor(0, 0, 0.0);
    ASSERT_TRUE(expand_pruned(*ws, sv, 5, 1.0, 1, set));
    EXPECT_EQ(contents(set),
              (std::vector<inserted>{{2, 3, 0, 4.0}, {3, 4, 0, 1.0}, {4, 7, 2, 4.0}}));
    EXPECT_EQ(set.from_full, 0);
    EXPECT_EQ(set.sorted, 0);

    // The second survivor has step 12. Its code 9 moves from 10 to 6, which costs 3 + 1 = 4 and
    // just fits, while its neighbours 9 and 3 cost 19 and 7. The tag is 16 times the survivor's
    // position plus the code, here 16 + 9.
    sv.predictor[1] = 10;
    sv.step_index[1] = 5;
    sv.cost[1] = 3.0;
    sv.count = 2;
    ASSERT_TRUE(expand_pruned(*ws, sv, 5, 1.0, 2, set));
    EXPECT_EQ(contents(set),
              (std::vector<inserted>{
                  {2, 3, 0, 4.0}, {3, 4, 0, 1.0}, {4, 7, 2, 4.0}, {16 + 9, 6, 4, 4.0}}));
}

// Each row: the survivors, sample, weight, K, and whether the operation
// accepts. The declines of the first test leave the set and index untouched.
TEST(PrunedExpansion, DeclinesWhereExactnessOrSavingIsNotAssured) {
    struct Case {
        const char *name;
        std::vector<std::pair<int32_t, int32_t>> states;
        int32_t x;
        double w;
        int k;
        bool accepts;
        bool untouched;
    };
    // The first rows show the need for enough survivors: one of them brackets the sample with two
    // codes, which can exceed K = 1 but not K = 2. The sample limits are inclusive, so 32767 is
    // accepted and 32768 is not. In the last row three copies of one state produce the same
    // children, which merge until no more than K = 2 are left.
    const Case cases[] = {
        {"one survivor, K 1", {{0, 0}}, 5, 1.0, 1, true, false},
        {"one survivor, K 2", {{0, 0}}, 5, 1.0, 2, false, true},
        {"one survivor, K 64", {{0, 0}}, 5, 1.0, 64, false, true},
        {"sample 32768", {{0, 0}, {9, 9}}, 32768, 1.0, 1, false, true},
        {"sample -32769", {{0, 0}, {9, 9}}, -32769, 1.0, 1, false, true},
        {"negative weight", {{0, 0}, {9, 9}}, 5, -0.5, 1, false, true},
        {"NaN weight", {{0, 0}, {9, 9}}, 5, NAN, 1, false, true},
        {"zero weight", {{0, 0}, {9, 9}}, 5, 0.0, 1, true, false},
        {"sample 32767", {{32767, 88}, {0, 0}}, 32767, 1.0, 1, true, false},
        {"bracket states merge to K", {{100, 0}, {100, 0}, {100, 0}}, 100, 1.0, 2, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto ws = fresh_workspace();
        survivor_set sv{};
        sv.count = static_cast<int32_t>(c.states.size());
        for (size_t i = 0; i < c.states.size(); ++i) {
            sv.predictor[i] = c.states[i].first;
            sv.step_index[i] = c.states[i].second;
            sv.cost[i] = static_cast<double>(i);
        }
        candidate_set &set = ws->sets[1];
        // Marker values: an early decline has to leave the count at 77 and must not start a new
        // generation of the index. A decline found only after states were inserted is allowed to
        // change both.
        set.count = 77;
        set.from_full = 1;
        EXPECT_EQ(expand_pruned(*ws, sv, c.x, c.w, c.k, set), c.accepts);
        if (c.untouched) {
            EXPECT_EQ(set.count, 77);
            EXPECT_EQ(ws->index.generation, 0u);
        }
        // An accepted set must hold more than K states, because the threshold step that follows
        // needs a (K+1)-th cost.
        if (c.accepts) {
            EXPECT_GT(set.count, c.k);
        }
    }
}

// With a NaN cost among the bracket costs the quantile search guarantees
// nothing, and the window pass can keep K or fewer states (here 15 for
// K = 16). The threshold test needs more than K, so this must decline.
TEST(PrunedExpansion, NaNCostThatLeavesKOrFewerDeclines) {
    const struct {
        int32_t p, s;
        double cost;
    } rows[] = {{32767, 80, 627}, {32766, 88, 68},  {24376, 66, 170}, {32767, 84, 977},
                {32767, 87, NAN}, {32767, 87, 650}, {32765, 87, 22},  {32767, 88, 312},
                {27233, 77, 501}, {-4639, 3, 883},  {32765, 80, 104}};
    // Eleven survivors give 22 bracketing codes, well above K = 16, so a lack of survivors cannot
    // be the reason for the decline. The generation count of 2 below confirms that it came after
    // the second pass.
    auto ws = fresh_workspace();
    survivor_set sv{};
    for (const auto &r : rows) {
        sv.predictor[sv.count] = r.p;
        sv.step_index[sv.count] = r.s;
        sv.cost[sv.count] = r.cost;
        ++sv.count;
    }
    candidate_set &set = ws->sets[0];
    EXPECT_FALSE(expand_pruned(*ws, sv, 28359, 1.0, 16, set));
    EXPECT_EQ(ws->index.generation, 2u) << "both passes ran";
    EXPECT_LE(set.count, 16);
}

// With weight 0 a child costs exactly as much as its parent, so a survivor's 16 children fall
// inside or outside the bound together. For K = 1 the second lowest cost is 1.0, which admits all
// the children of the first two survivors and none of the third.
TEST(PrunedExpansion, ZeroWeightTakesAllOrNoneOfASurvivor) {
    auto ws = fresh_workspace();
    survivor_set sv{};
    sv.count = 3;
    // At step index 30 a code moves the predictor by 16 to 243 either way. The starts are far
    // enough apart that children of different survivors never meet, so each count is a full 16
    // with no merging.
    const int32_t p[3] = {-500, 0, 800};
    const double cost[3] = {1.0, 1.0, 2.0};
    for (int i = 0; i < 3; ++i) {
        sv.predictor[i] = p[i];
        sv.step_index[i] = 30;
        sv.cost[i] = cost[i];
    }
    candidate_set &set = ws->sets[0];
    ASSERT_TRUE(expand_pruned(*ws, sv, 7, 0.0, 1, set));
    int per_parent[3] = {0, 0, 0};
    // Shifting the tag right by 4 drops the code and leaves the position of the parent survivor.
    for (int c = 0; c < set.count; ++c) ++per_parent[set.tag[c] >> 4];
    EXPECT_EQ(per_parent[0], 16);
    EXPECT_EQ(per_parent[1], 16);
    EXPECT_EQ(per_parent[2], 0);
}

// Survivors crowded (merges and equal costs) or spread, a start predictor
// outside 16 bits now and then, weights from zero to fractional.
survivor_set generated_survivors(std::mt19937 &rng, int count) {
    survivor_set s{};
    s.count = count;
    const bool crowded = rng() % 2;
    const int32_t centre = static_cast<int32_t>(rng() % 65536) - 32768;
    // Crowded survivors lie within 30 of the centre, with step indices 0 to 7 and costs 0 to 3, so
    // many children coincide. Spread ones reach 4000 to either side and use the whole step range.
    for (int i = 0; i < count; ++i) {
        const int32_t off = crowded ? static_cast<int32_t>(rng() % 61) - 30
                                    : static_cast<int32_t>(rng() % 8001) - 4000;
        s.predictor[i] = std::clamp<int32_t>(centre + off, -32768, 32767);
        s.step_index[i] =
            crowded ? static_cast<int32_t>(rng() % 8) : static_cast<int32_t>(rng() % 89);
        s.cost[i] =
            crowded ? static_cast<double>(rng() % 4) : static_cast<double>(rng() % 100000) * 0.5;
    }
    // Set after the clamping above, so that the extreme value really reaches the expansion.
    if (rng() % 16 == 0) s.predictor[rng() % count] = (rng() % 2) ? INT32_MAX : INT32_MIN;
    return s;
}

// The pruned set is exactly the full expansion's states of lowest cost up to
// its own dearest cost, each with the same cost, tag and tie, and there are
// more than K of them.
TEST(PrunedExpansion, ExactAgainstFullExpansion) {
    auto ws = fresh_workspace();
    int accepted = 0, ties = 0;
    for (uint32_t seed = 0; seed < 3000; ++seed) {
        std::mt19937 rng(seed);
        const int k = 1 + static_cast<int>(rng() % 64);
        // At least k / 2 + 1 survivors give more than k bracketing codes, so the search is not
        // declined for having too few: k = 64 needs 33 survivors, which supply 66.
        const int count = std::min(64, k / 2 + 1 + static_cast<int>(rng() % 64));
        const survivor_set s = generated_survivors(rng, count);
        // The sample stays within 100 of the first survivor so that costs are close together. The
        // sum is made in 64 bits because that predictor may be INT32_MAX, and clamped because
        // samples outside 16 bits are declined.
        const int64_t near = int64_t{s.predictor[0]} + static_cast<int64_t>(rng() % 201) - 100;
        const int32_t x = static_cast<int32_t>(std::clamp<int64_t>(near, -32768, 32767));
        const double weights[4] = {1.0, 0.0, 0.375, 3.0};
        const double w = weights[rng() % 4];
        candidate_set &full = ws->sets[0];
        candidate_set &pruned = ws->sets[1];
        // The two sets are separate, so the full result can still be read after the pruned
        // expansion has used the same workspace.
        expand_full(*ws, s, x, w, full);
        if (!expand_pruned(*ws, s, x, w, k, pruned)) continue;
        ++accepted;
        ASSERT_GT(pruned.count, k) << "seed " << seed;
        // The same state can sit at different positions in the two sets, so candidates are matched
        // by key.
        std::map<uint32_t, int> in_full;
        for (int c = 0; c < full.count; ++c) in_full[full.key[c]] = c;
        double dearest = -INFINITY;
        for (int c = 0; c < pruned.count; ++c) {
            ASSERT_TRUE(in_full.count(pruned.key[c])) << "seed " << seed;
            const int f = in_full[pruned.key[c]];
            ASSERT_EQ(pruned.cost[c], full.cost[f]) << "seed " << seed << " candidate " << c;
            ASSERT_EQ(pruned.tag[c], full.tag[f]) << "seed " << seed << " candidate " << c;
            ASSERT_EQ(pruned.tie[c], full.tie[f]) << "seed " << seed << " candidate " << c;
            ASSERT_EQ(pruned.predictor[c], full.predictor[f]);
            ASSERT_EQ(pruned.step_index[c], full.step_index[f]);
            dearest = std::max(dearest, pruned.cost[c]);
            ties += pruned.tie[c];
        }
        int within = 0;
        // The loop above shows that the pruned states all occur in the full set. Counting the full
        // states at or below the dearest pruned cost gives the other direction: an equal count
        // means that none was dropped, including those tied at the bound.
        for (int c = 0; c < full.count; ++c) within += full.cost[c] <= dearest;
        ASSERT_EQ(within, pruned.count)
            << "seed " << seed << ": a state within the bound is missing";
    }
    // Declined seeds are skipped, so these minimums make sure that enough sets were really
    // compared and that equal-cost merges occurred among them.
    EXPECT_GT(accepted, 1500);
    EXPECT_GT(ties, 250);
}

}  // namespace
