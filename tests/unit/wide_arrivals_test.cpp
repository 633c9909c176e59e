// Lean full expansion against a plain reference: states, costs, tags, ties in key order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "reference.h"
#include "wide/arrivals.h"

using namespace nibwell;

namespace {

struct ref_state {
    int32_t p, s;
    double cost;
    int32_t tag;
    bool tie;
};

// Arrivals inserted one by one in survivor-major, code-minor order into a
// map by (predictor, step): a strictly lower cost takes over and clears the
// mark, an equal cost from another parent sets it. The map's order is the
// key order.
std::vector<ref_state> reference(const survivor_set &sv, int32_t x, double w) {
    std::map<std::pair<int32_t, int32_t>, ref_state> states;
    for (int i = 0; i < sv.count; ++i)
        for (int c = 0; c < 16; ++c) {
            const int64_t sum = int64_t{sv.predictor[i]} + nwtest::ref_delta(sv.step_index[i], c);
            const int32_t r = nwtest::ref_clamp16(sum);
            const int32_t s = nwtest::ref_next_index(sv.step_index[i], c);
            const double d = static_cast<double>(int64_t{r} - x);
            const double v = sv.cost[i] + d * d * w;
            const int32_t tag = i * 16 + c;
            auto [it, fresh] = states.insert({{r, s}, ref_state{r, s, v, tag, false}});
            if (fresh) continue;
            ref_state &st = it->second;
            if (st.cost > v) {
                st.cost = v;
                st.tag = tag;
                st.tie = false;
            } else if (v == st.cost && (st.tag >> 4) != i) {
                st.tie = true;
            }
        }
    std::vector<ref_state> out;
    for (const auto &kv : states) out.push_back(kv.second);
    return out;
}

bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Survivor sets of four shapes: crowded into a few dozen values (merges,
// ties), spread over thousands (one or two counting passes), over the whole
// range at large steps (wide entries, clamps at both ends), and pressed
// against a limit (many arrivals clamping onto one state). Costs come from a
// few values so that equal costs meet.
survivor_set generate(std::mt19937 &rng, int shape) {
    survivor_set s{};
    s.count = 1 + static_cast<int>(rng() % 64);
    const int32_t centre = static_cast<int32_t>(rng() % 65536) - 32768;
    const int32_t spread[4] = {20, 2000 + static_cast<int32_t>(rng() % 13000), 32768, 120};
    for (int i = 0; i < s.count; ++i) {
        int32_t p = centre + static_cast<int32_t>(rng() % (2 * spread[shape] + 1)) - spread[shape];
        const int32_t near = static_cast<int32_t>(rng() % 128);
        if (shape == 3) p = centre < 0 ? -32768 + near : 32767 - near;
        s.predictor[i] = std::clamp<int32_t>(p, -32768, 32767);
        const int32_t steps[4][2] = {{0, 6}, {15, 50}, {55, 34}, {0, 89}};
        s.step_index[i] = steps[shape][0] + static_cast<int32_t>(rng() % steps[shape][1]);
        s.cost[i] = static_cast<double>(rng() % 3);
    }
    return s;
}

struct coverage {
    int one_pass = 0, two_pass = 0, wide = 0, ties = 0, merges = 0, clamps = 0;
};

void check(arrival_space &sp, const survivor_set &sv, int32_t x, double w, coverage &seen) {
    const std::vector<ref_state> ref = reference(sv, x, w);
    for (bool ties : {false, true}) {
        SCOPED_TRACE(ties ? "with ties" : "without ties");
        expand_arrivals(sp, sv, x, w, ties);
        ASSERT_EQ(sp.count, static_cast<int>(ref.size()));
        for (int j = 0; j < sp.count; ++j) {
            ASSERT_TRUE(same_bits(sp.cost[j], ref[j].cost)) << j << ": " << sp.cost[j];
            ASSERT_EQ(sp.tag[j], ref[j].tag) << j;
            if (ties) {
                ASSERT_EQ(sp.tie[j], ref[j].tie ? 1 : 0) << j;
            }
        }
    }
    // Survivors rebuilt from the tags, in a shuffled order of states.
    std::vector<int32_t> list(ref.size());
    for (size_t j = 0; j < list.size(); ++j) list[j] = static_cast<int32_t>(j);
    std::shuffle(list.begin(), list.end(), std::mt19937(static_cast<uint32_t>(ref.size())));
    const int n = std::min<int>(sp.count, kMaxSurvivors);
    survivor_set dest{};
    uint8_t parents[kMaxSurvivors], codes[kMaxSurvivors];
    commit_arrivals(sp, sv, list.data(), n, dest, parents, codes);
    ASSERT_EQ(dest.count, n);
    for (int j = 0; j < n; ++j) {
        const ref_state &st = ref[list[j]];
        ASSERT_EQ(dest.predictor[j], st.p) << j;
        ASSERT_EQ(dest.step_index[j], st.s) << j;
        ASSERT_TRUE(same_bits(dest.cost[j], st.cost)) << j;
        ASSERT_EQ(parents[j] * 16 + codes[j], st.tag) << j;
    }

    const int32_t span = ref.back().p - ref.front().p;
    seen.one_pass += span < kOnePassSpan;
    seen.two_pass += span >= kOnePassSpan && span < 32768;
    seen.wide += span >= 32768;
    seen.merges += sv.count * 16 - sp.count;
    for (const ref_state &st : ref) {
        seen.ties += st.tie;
        seen.clamps += st.p == 32767 || st.p == -32768;
    }
}

TEST(LeanExpansion, MatchesThePlainReferenceOnEveryShapeOfSurvivorSet) {
    init_tables();
    std::unique_ptr<arrival_space> sp(new arrival_space);
    coverage seen;
    const double weights[] = {1.0, 0.0, 0.5, -1.0};
    for (uint32_t seed = 0; seed < 800; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const survivor_set sv = generate(rng, static_cast<int>(seed % 4));
        const int32_t x = sv.predictor[0] + static_cast<int32_t>(rng() % 41) - 20;
        check(*sp, sv, x, weights[(seed / 4) % 4], seen);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(seen.one_pass, 100);
    EXPECT_GT(seen.two_pass, 100);
    EXPECT_GT(seen.wide, 100);
    EXPECT_GT(seen.ties, 1000);
    EXPECT_GT(seen.merges, 10000);
    EXPECT_GT(seen.clamps, 1000);
}

// Inputs no encoder sees in range: a starting predictor beyond 16 bits, a
// sample far outside, weights that make every cost NaN or infinite.
TEST(LeanExpansion, MatchesThePlainReferenceOnExtremeInputs) {
    init_tables();
    std::unique_ptr<arrival_space> sp(new arrival_space);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int32_t predictor, step, x;
        double w;
    } cases[] = {
        {std::numeric_limits<int32_t>::max(), 88, 0, 1.0},
        {std::numeric_limits<int32_t>::min(), 0, 0, 1.0},
        {100000, 40, -5, 1.0},
        {0, 88, std::numeric_limits<int32_t>::min(), 1.0},
        {0, 88, std::numeric_limits<int32_t>::max(), 1e300},
        {5, 0, 5, nan},
        {5, 30, 5, inf},
        {-7, 60, 3, -inf},
    };
    coverage seen;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.predictor);
        survivor_set one{};
        one.predictor[0] = c.predictor;
        one.step_index[0] = c.step;
        one.count = 1;
        check(*sp, one, c.x, c.w, seen);
        // The same in a full set, where the other survivors are ordinary.
        std::mt19937 rng(static_cast<uint32_t>(c.step));
        survivor_set many = generate(rng, 2);
        many.predictor[0] = c.predictor;
        check(*sp, many, c.x, c.w, seen);
    }
}

}  // namespace
