// Wide search kernels against plain in-test references: the row of sixteen
// reconstructions and costs, and the full expansion's merge by sorting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "wide/workspace.h"
#include "wide_workspace_fixture.h"

using namespace nibwell;

namespace {

using nwtest::fresh_workspace;

bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Predictors and samples from every range the search can meet: inside 16
// bits, at the clamp edges, and (the unclamped starting predictor, an
// unchecked sample) anywhere in 32 bits.
int32_t any_value(std::mt19937 &rng) {
    switch (rng() % 4) {
    case 0: return static_cast<int32_t>(rng() % 65536) - 32768;
    case 1: return (rng() & 1 ? 32767 : -32768) - static_cast<int32_t>(rng() % 200) + 100;
    case 2: return static_cast<int32_t>(rng());
    default: return static_cast<int32_t>(rng() % 201) - 100;
    }
}

double any_weight(std::mt19937 &rng) {
    const double special[] = {0.0, -0.0, 1.0, -0.5, 1e-300, 1e300,
                              std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    if (rng() % 3 == 0) return special[rng() % 8];
    return std::ldexp(static_cast<double>(rng() % 100000) / 1000.0, static_cast<int>(rng() % 40) - 20);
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
    int merged = 0, tied = 0, nan = 0, wide = 0, three_passes = 0;
    for (uint32_t seed = 0; seed < 1500; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        survivor_set sv{};
        sv.count = 1 + static_cast<int>(rng() % 64);
        const int spread = seed % 3 == 0 ? 40 : (seed % 3 == 1 ? 2000 : 65536);
        const int32_t centre = static_cast<int32_t>(rng() % 65536) - 32768;
        for (int i = 0; i < sv.count; ++i) {
            sv.predictor[i] = clamp_sample(centre + static_cast<int32_t>(rng() % spread) - spread / 2);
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
            ASSERT_EQ(got.key[c], want.key[c]) << c;
            ASSERT_EQ(got.predictor[c], want.predictor[c]) << c;
            ASSERT_EQ(got.step_index[c], want.step_index[c]) << c;
            ASSERT_EQ(got.tag[c], want.tag[c]) << c;
            ASSERT_EQ(got.tie[c], want.tie[c]) << c;
            ASSERT_TRUE(same_bits(got.cost[c], want.cost[c])) << c;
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
        wide += span >= (int64_t{1} << 22);
        three_passes += span >= (int64_t{1} << 20) && span < (int64_t{1} << 22);

        // The order sort_by_key would give; a set left sorted is not sorted again.
        std::vector<uint16_t> order(static_cast<size_t>(want.count));
        for (int c = 0; c < want.count; ++c) order[static_cast<size_t>(c)] = static_cast<uint16_t>(c);
        std::sort(order.begin(), order.end(),
                  [&](uint16_t a, uint16_t b) { return want.key[a] < want.key[b]; });
        sort_by_key(*ws, got);
        ASSERT_EQ(got.sorted, 1);
        ASSERT_EQ(std::vector<uint16_t>(got.key_order, got.key_order + got.count), order);
        ASSERT_EQ(got.key_order[got.count < 1024 ? got.count : 0], got.count < 1024 ? 0xBEEF : order[0])
            << "key_order written past the count";
    }
    EXPECT_GT(merged, 10000);
    EXPECT_GT(tied, 1000);
    EXPECT_GT(nan, 100);
    EXPECT_GT(wide, 50) << "keys spanning 2^22 and more (64-bit entries) hardly met";
    EXPECT_GT(three_passes, 50) << "keys spanning 2^20 to 2^22 hardly met";
}

}  // namespace
