// Wide search kernels against plain in-test references: the row of sixteen
// reconstructions and costs, the full expansion's merge by sorting, the
// pruned expansion's tables and windows, the quantile search and the
// threshold take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "nibwell.h"
#include "reference.h"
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

bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Candidate c of two sets: every field, the cost bit for bit.
testing::AssertionResult same_candidate(const candidate_set &got, const candidate_set &want,
                                        int c) {
    if (got.key[c] != want.key[c] || got.predictor[c] != want.predictor[c] ||
        got.step_index[c] != want.step_index[c] || got.tag[c] != want.tag[c] ||
        got.tie[c] != want.tie[c] || !same_bits(got.cost[c], want.cost[c]))
        return testing::AssertionFailure()
               << "candidate " << c << ": key " << got.key[c] << "/" << want.key[c]
               << ", predictor " << got.predictor[c] << "/" << want.predictor[c] << ", step "
               << got.step_index[c] << "/" << want.step_index[c] << ", tag " << got.tag[c] << "/"
               << want.tag[c] << ", tie " << int{got.tie[c]} << "/" << int{want.tie[c]} << ", cost "
               << got.cost[c] << "/" << want.cost[c];
    return testing::AssertionSuccess();
}

// Predictors and samples from every range the search can meet: inside 16
// bits, at the clamp edges, and (the unclamped starting predictor, an
// unchecked sample) anywhere in 32 bits.
int32_t any_value(std::mt19937 &rng) {
    switch (rng() % 4) {
        case 0:
            return static_cast<int32_t>(rng() % 65536) - 32768;
        case 1:
            return (rng() & 1 ? 32767 : -32768) - static_cast<int32_t>(rng() % 200) + 100;
        case 2:
            return static_cast<int32_t>(rng());
        default:
            return static_cast<int32_t>(rng() % 201) - 100;
    }
}

double any_weight(std::mt19937 &rng) {
    const double special[] = {0.0,
                              -0.0,
                              1.0,
                              -0.5,
                              1e-300,
                              1e300,
                              std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    if (rng() % 3 == 0) return special[rng() % 8];
    return std::ldexp(static_cast<double>(rng() % 100000) / 1000.0,
                      static_cast<int>(rng() % 40) - 20);
}

TEST(ExpansionRowKernel, EqualsReconstructAndCandidateCostBitForBit) {
    init_tables();
    for (uint32_t seed = 0; seed < 20000; ++seed) {
        std::mt19937 rng(seed);
        const int32_t p = any_value(rng), x = any_value(rng);
        const int32_t s = static_cast<int32_t>(rng() % 89);
        const double parent = rng() % 5 == 0 ? 0.0 : static_cast<double>(rng()) * 0.37;
        const double w = any_weight(rng);
        int32_t r[18];
        double v[18];
        r[16] = r[17] = 0x5A5A5A5A;
        v[16] = v[17] = 12345.0;
        expand_row(p, s, parent, x, w, r, v);
        for (int c = 0; c < 16; ++c) {
            const int32_t want_r = reconstruct(p, delta_table[s][c]);
            ASSERT_EQ(r[c], want_r) << "seed " << seed << " code " << c;
            const double want_v = candidate_cost(parent, want_r, x, w);
            ASSERT_TRUE(same_bits(v[c], want_v) || (std::isnan(v[c]) && std::isnan(want_v)))
                << "seed " << seed << " code " << c << ": " << v[c] << " vs " << want_v;
        }
        ASSERT_EQ(r[16], 0x5A5A5A5A) << "write past the row";
        ASSERT_EQ(v[16], 12345.0) << "write past the row";
    }
}

// expand_full merges by sorting its arrivals instead of through the index;
// the set must be that of a plain loop of insert_candidate, with key_order
// that of a plain sort by key, over sets of every density, rows clamped at
// both limits, unclamped starting predictors and NaN costs.
TEST(FullExpansionMerge, SameSetAsInsertCandidateAndKeyOrderAsASort) {
    auto ws = fresh_workspace();
    auto ref = fresh_workspace();
    int merged = 0, tied = 0, nan = 0, wide = 0, three_passes = 0, one_pass = 0, by_digits = 0;
    for (uint32_t seed = 0; seed < 1500; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        survivor_set sv{};
        sv.count = 1 + static_cast<int>(rng() % 64);
        const int spread = seed % 3 == 0 ? 40 : (seed % 3 == 1 ? 2000 : 65536);
        const int32_t centre = static_cast<int32_t>(rng() % 65536) - 32768;
        for (int i = 0; i < sv.count; ++i) {
            sv.predictor[i] =
                clamp_sample(centre + static_cast<int32_t>(rng() % spread) - spread / 2);
            sv.step_index[i] = static_cast<int32_t>(rng() % (seed % 2 ? 89 : 8));
            sv.cost[i] = static_cast<double>(rng() % 4);
            if (seed % 11 == 0 && rng() % 8 == 0) sv.cost[i] = std::nan("");
        }
        if (seed % 7 == 0) sv.predictor[0] = static_cast<int32_t>(rng());  // unclamped start
        const int32_t x = seed % 5 == 0 ? static_cast<int32_t>(rng()) : clamp_sample(centre);
        const double w = seed % 4 == 0 ? 0.0 : (seed % 13 == 0 ? any_weight(rng) : 1.0);

        candidate_set &got = ws->sets[seed & 1];
        std::fill(std::begin(got.key_order), std::end(got.key_order), 0xBEEF);
        expand_full(*ws, sv, x, w, got);

        candidate_set &want = ref->sets[seed & 1];
        new_generation(*ref);
        want.count = 0;
        for (int i = 0; i < sv.count; ++i)
            for (int c = 0; c < 16; ++c) {
                const int32_t r = reconstruct(sv.predictor[i], delta_table[sv.step_index[i]][c]);
                insert_candidate(*ref, want, i * 16 + c, r, next_index_table[sv.step_index[i]][c],
                                 candidate_cost(sv.cost[i], r, x, w));
            }

        ASSERT_EQ(got.count, want.count);
        ASSERT_EQ(got.from_full, 1);
        for (int c = 0; c < got.count; ++c) {
            ASSERT_TRUE(same_candidate(got, want, c));
            tied += got.tie[c];
            nan += std::isnan(got.cost[c]);
        }
        merged += sv.count * 16 - got.count;
        // Which sorts ran: the spread of the keys (reconstructions times 89
        // plus step index) picks the entry width and the number of passes.
        int32_t lo = 32767, hi = -32768;
        for (int c = 0; c < want.count; ++c) {
            lo = std::min(lo, want.predictor[c]);
            hi = std::max(hi, want.predictor[c]);
        }
        const int64_t span = int64_t{hi - lo} * 89;
        // From eight survivors on: reconstructions spanning below 4096 are
        // laid out by step and sorted in one pass, wider ones by digits.
        one_pass += sv.count >= 8 && hi - lo < 4096;
        by_digits += sv.count >= 8 && hi - lo >= 4096;
        wide += span >= (int64_t{1} << 22);
        three_passes += span >= (int64_t{1} << 20) && span < (int64_t{1} << 22);

        // The order sort_by_key would give; a set left sorted is not sorted again.
        std::vector<uint16_t> order(static_cast<size_t>(want.count));
        for (int c = 0; c < want.count; ++c)
            order[static_cast<size_t>(c)] = static_cast<uint16_t>(c);
        std::sort(order.begin(), order.end(),
                  [&](uint16_t a, uint16_t b) { return want.key[a] < want.key[b]; });
        sort_by_key(*ws, got);
        ASSERT_EQ(got.sorted, 1);
        ASSERT_EQ(std::vector<uint16_t>(got.key_order, got.key_order + got.count), order);
        ASSERT_EQ(got.key_order[got.count < 1024 ? got.count : 0],
                  got.count < 1024 ? 0xBEEF : order[0])
            << "key_order written past the count";
    }
    EXPECT_GT(merged, 10000);
    EXPECT_GT(tied, 1000);
    EXPECT_GT(nan, 100);
    EXPECT_GT(wide, 50) << "keys spanning 2^22 and more (64-bit entries) hardly met";
    EXPECT_GT(three_passes, 50) << "keys spanning 2^20 to 2^22 hardly met";
    EXPECT_GT(one_pass, 200) << "the one-pass sort by step and reconstruction hardly met";
    EXPECT_GT(by_digits, 200) << "the sort by digits hardly met";
}

// The pruned expansion step by step: bracket candidates merged through
// insert_candidate, the bound from select_kth, and each survivor's window
// scanned outward and inserted in code order.
bool plain_pruned(search_workspace &ws, const survivor_set &sv, int32_t x, double w, int k,
                  candidate_set &set) {
    if (2 * sv.count <= k || x < -32768 || x > 32767 || !(w >= 0.0)) return false;
    int bracket[kMaxSurvivors];
    new_generation(ws);
    set.count = 0;
    for (int i = 0; i < sv.count; ++i) {
        const int32_t p = sv.predictor[i], s = sv.step_index[i];
        bracket[i] = bracket_position(s, saturating_diff(x, p));
        for (int j = bracket[i] - 1; j <= bracket[i]; ++j) {
            if (j < 0 || j > 15) continue;
            const int32_t r = reconstruct(p, sorted_delta[s][j]);
            insert_candidate(ws, set, 0, r, sorted_next_index[s][j],
                             candidate_cost(sv.cost[i], r, x, w));
        }
    }
    const int m = set.count;
    if (m <= k) return false;
    std::vector<double> a(set.cost, set.cost + m);
    const double bound = select_kth(a.data(), m, k);
    new_generation(ws);
    set.count = 0;
    for (int i = 0; i < sv.count; ++i) {
        const int32_t p = sv.predictor[i], s = sv.step_index[i];
        std::vector<int> window;
        for (int j = bracket[i] - 1; j >= 0; --j) {
            if (candidate_cost(sv.cost[i], reconstruct(p, sorted_delta[s][j]), x, w) > bound) break;
            window.push_back(j);
        }
        for (int j = bracket[i]; j < 16; ++j) {
            if (candidate_cost(sv.cost[i], reconstruct(p, sorted_delta[s][j]), x, w) > bound) break;
            window.push_back(j);
        }
        std::sort(window.begin(), window.end(),
                  [&](int a1, int b1) { return sorted_code[s][a1] < sorted_code[s][b1]; });
        for (int j : window) {
            const int32_t r = reconstruct(p, sorted_delta[s][j]);
            insert_candidate(ws, set, i * 16 + sorted_code[s][j], r, sorted_next_index[s][j],
                             candidate_cost(sv.cost[i], r, x, w));
        }
    }
    return set.count > k;
}

// Survivor sets that reach every path of the pruned expansion: crowded
// states that merge, brackets at the row ends (0, 1, 15, 16) and clamped
// reconstructions, an unclamped start predictor, wide windows (zero or tiny
// weights), infinite and negative parent costs, and NaN, which takes the
// step-by-step path.
survivor_set pruned_survivors(std::mt19937 &rng, int count, int32_t &x, double &w) {
    survivor_set sv{};
    sv.count = count;
    const unsigned kind = rng() % 6;
    const int32_t centre =
        kind == 1 ? (rng() % 2 ? 32767 : -32768) : static_cast<int32_t>(rng() % 65536) - 32768;
    for (int i = 0; i < count; ++i) {
        const int spread = kind == 0 ? 8 : (kind == 2 ? 20000 : 300);
        sv.predictor[i] = clamp_sample(centre + static_cast<int32_t>(rng() % spread) - spread / 2);
        sv.step_index[i] = static_cast<int32_t>(kind == 0 ? rng() % 4 : rng() % 89);
        sv.cost[i] = kind == 0 ? static_cast<double>(rng() % 3) : static_cast<double>(rng() % 5000);
    }
    if (rng() % 10 == 0) sv.predictor[0] = static_cast<int32_t>(rng());
    if (rng() % 8 == 0) sv.cost[rng() % count] = rng() % 2 ? INFINITY : -1e6;
    if (rng() % 25 == 0) sv.cost[rng() % count] = NAN;
    x = clamp_sample(centre + static_cast<int32_t>(rng() % 2001) - 1000);
    const double weights[] = {1.0, 0.0, 1e-9, 0.25, 3.0, 1e300};
    w = weights[rng() % 6];
    return sv;
}

TEST(PrunedExpansionKernels, SameSetAsTheStepByStepOperation) {
    auto ws = fresh_workspace();
    auto ref = fresh_workspace();
    int accepted = 0, scanned = 0, boundary_known = 0, tied = 0;
    for (uint32_t seed = 0; seed < 4000; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const int k = 1 + static_cast<int>(rng() % 64);
        const int count = std::min(64, k / 2 + 1 + static_cast<int>(rng() % 64));
        int32_t x;
        double w;
        const survivor_set sv = pruned_survivors(rng, count, x, w);
        candidate_set &got = ws->sets[seed & 1];
        candidate_set &want = ref->sets[seed & 1];
        boundary_costs boundary{true, -1.0, -1.0, -1};
        const bool a = expand_pruned(*ws, sv, x, w, k, got, &boundary);
        ASSERT_EQ(a, plain_pruned(*ref, sv, x, w, k, want));
        if (!a) {
            ASSERT_FALSE(boundary.known);
            continue;
        }
        ++accepted;
        ASSERT_EQ(got.count, want.count);
        ASSERT_EQ(got.from_full, 0);
        ASSERT_EQ(got.sorted, 0);
        int per_parent[kMaxSurvivors] = {};
        for (int c = 0; c < got.count; ++c) {
            ASSERT_TRUE(same_candidate(got, want, c));
            ++per_parent[got.tag[c] >> 4];
            tied += got.tie[c];
        }
        for (int i = 0; i < count; ++i) scanned += per_parent[i] > 2;
        // Boundary costs found on the way must be the threshold test's.
        if (boundary.known) {
            ++boundary_known;
            ASSERT_EQ(got.count, k + 1);
            double h = 0, e = 0;
            threshold_costs(*ref, want, k, &h, &e);
            ASSERT_TRUE(same_bits(boundary.h, h)) << boundary.h << " vs " << h;
            ASSERT_TRUE(same_bits(boundary.e, e)) << boundary.e << " vs " << e;
            if (h < e) {  // the take it implies is the threshold take
                int32_t take[kMaxSurvivors];
                ASSERT_EQ(select_by_threshold(want, k, h, take), IMA_OK);
                for (int j = 0; j < k; ++j)
                    ASSERT_EQ(take[j], j + (j >= boundary.above_h)) << "chosen " << j;
            }
        }
    }
    EXPECT_GT(accepted, 2000);
    EXPECT_GT(scanned, 200) << "few windows wider than the bracket";
    EXPECT_GT(boundary_known, 100) << "few sets of exactly K + 1";
    EXPECT_GT(tied, 100) << "few tie marks";
}

// The quantile search against a sort. The sizes sit at and around each size
// the search switches on (the networks over 4, 8, 16 and 32 values, and the
// rounds above), with k at both ends and in the middle, and values that tie
// often: few distinct ones, infinities, zeros of both signs (equal, so
// either may come back), or all equal. Half the arrays sit between NaN
// guards, which a read past either end would bring into the result, and
// which must come out unchanged; the others are exactly n long, for the
// address sanitizer.
TEST(QuantileKernel, KthLowestEqualsTheSortedValue) {
    const int sizes[] = {2,  3,  4,  5,  6,  7,  8,  9,  10, 15,  16,  17,  18,  24,
                         31, 32, 33, 34, 40, 63, 64, 65, 66, 127, 128, 129, 200, 401};
    std::mt19937 rng(41);
    std::vector<double> parts(2 * kMaxCandidates);
    for (int round = 0; round < 12000; ++round) {
        const int n = round % 2 ? sizes[(round / 2) % (sizeof sizes / sizeof *sizes)]
                                : 2 + static_cast<int>(rng() % (round % 8 == 0 ? 400 : 70));
        const int kind = static_cast<int>(rng() % 4);
        const int spread = 1 + static_cast<int>(rng() % (round % 3 == 0 ? 3 : 1000));
        const bool guarded = round % 4 < 2;
        const int g = guarded ? 2 : 0;
        std::vector<double> buf(static_cast<size_t>(n + 2 * g), NAN);
        double *a = buf.data() + g;
        for (int i = 0; i < n; ++i) {
            const unsigned r = rng() % 40;
            double v =
                r == 0 ? INFINITY : (r == 1 ? -INFINITY : static_cast<double>(rng() % spread) - 5);
            if (kind == 1) v = rng() % 2 ? 0.0 : -0.0;
            if (kind == 2) v = rng() % 3 ? 7.5 : (rng() % 2 ? 0.0 : -0.0);
            if (kind == 3) v = 3.25;
            a[i] = v;
        }
        const std::vector<double> values(a, a + n);
        const int ends[] = {0, 1, 3, 4, n / 2, n - 5, n - 4, n - 2, n - 1};
        const int pick = static_cast<int>(rng() % 10);
        int k = pick < 9 ? ends[pick] : static_cast<int>(rng() % n);
        k = std::min(std::max(k, 0), n - 1);
        ASSERT_EQ(kth_lowest(a, n, k, parts.data()), nwtest::kth_by_sort(values, k))
            << "round " << round << " n " << n << " k " << k << " kind " << kind;
        for (int i = 0; i < g; ++i)
            ASSERT_TRUE(std::isnan(buf[static_cast<size_t>(i)]) &&
                        std::isnan(buf[static_cast<size_t>(n + g + i)]))
                << "round " << round << ": write past a";
    }
}

// Larger arrays are first narrowed to one bucket of [min, max]: finite
// values of the shapes that stress it (fine steps on a large base, an outlier
// that crowds every other value into one bucket, two values, signed zeros,
// spans too small or too large for the scale), every k checked.
TEST(QuantileKernel, BucketNarrowingKeepsTheSortedValue) {
    std::mt19937 rng(53);
    std::vector<double> parts(2 * kMaxCandidates);
    const char *const shapes[] = {"fine steps", "outlier",   "two values", "zeros",
                                  "tiny span",  "huge span", "spread"};
    for (int round = 0; round < 1200; ++round) {
        const int shape = round % 7;
        const int n = 20 + static_cast<int>(rng() % (round % 5 == 0 ? 1005 : 200));
        std::vector<double> a(static_cast<size_t>(n));
        for (double &v : a) {
            const double u = static_cast<double>(rng() % 4000);
            switch (shape) {
                case 0:
                    v = 1e6 + u * 0.25;
                    break;
                case 1:
                    v = u;
                    break;
                case 2:
                    v = rng() % 2 ? 3.5 : 7.0;
                    break;
                case 3:
                    v = rng() % 3 == 0 ? -0.0 : (rng() % 2 ? 0.0 : u);
                    break;
                case 4:
                    v = 1.0 + u * 1e-300 * 1e-20;
                    break;
                case 5:
                    v = (rng() % 2 ? 1e308 : -1e308) * (u / 4000);
                    break;
                default:
                    v = std::ldexp(u, static_cast<int>(rng() % 60) - 30);
                    break;
            }
        }
        if (shape == 1) a[rng() % static_cast<unsigned>(n)] = 1e12;
        for (int k : {0, 1, 3, 4, n / 2, n / 2 + 1, n - 5, n - 2, n - 1}) {
            std::vector<double> b = a;
            ASSERT_EQ(kth_lowest(b.data(), n, k, parts.data()), nwtest::kth_by_sort(a, k))
                << shapes[shape] << ", round " << round << " n " << n << " k " << k;
        }
    }
}

// The threshold test and take against their plain definitions: h and e the
// K-th and (K+1)-th lowest, positions of cost <= h in order, exactly K of them.
TEST(ThresholdKernels, QuantilesAndTakeMatchTheirDefinitions) {
    auto ws = fresh_workspace();
    candidate_set &set = ws->sets[0];
    std::mt19937 rng(77);
    int taken_ok = 0, refused = 0;
    for (int round = 0; round < 6000; ++round) {
        const int k = 1 + static_cast<int>(rng() % 64);
        const int n = k + 1 + (rng() % 2 ? 0 : static_cast<int>(rng() % 100));
        const int spread = 1 + static_cast<int>(rng() % 30);
        set.count = n;
        for (int c = 0; c < n; ++c) set.cost[c] = static_cast<double>(rng() % spread);
        std::vector<double> sorted(set.cost, set.cost + n);
        std::sort(sorted.begin(), sorted.end());
        double h = 0, e = 0;
        threshold_costs(*ws, set, k, &h, &e);
        ASSERT_EQ(h, sorted[static_cast<size_t>(k - 1)]) << "round " << round;
        ASSERT_EQ(e, sorted[static_cast<size_t>(k)]) << "round " << round;

        // Any h: the take succeeds exactly when K costs are at most h.
        const double at = rng() % 2 ? h : static_cast<double>(rng() % spread);
        std::vector<int32_t> want;
        for (int c = 0; c < n; ++c)
            if (set.cost[c] <= at) want.push_back(c);
        int32_t chosen[kMaxSurvivors + 1];
        chosen[k] = -77;
        const int32_t rc = select_by_threshold(set, k, at, chosen);
        if (static_cast<int>(want.size()) == k) {
            ASSERT_EQ(rc, IMA_OK) << "round " << round;
            ASSERT_EQ(std::vector<int32_t>(chosen, chosen + k), want) << "round " << round;
            ++taken_ok;
        } else {
            ASSERT_EQ(rc, IMA_ERR_SELECTION) << "round " << round;
            ++refused;
        }
        ASSERT_EQ(chosen[k], -77) << "write past the K chosen";
    }
    EXPECT_GT(taken_ok, 500);
    EXPECT_GT(refused, 1000);
}

}  // namespace
