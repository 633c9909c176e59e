// The reachability sets behind loop closing: exact against brute force, and full by 88 codes.
#include "loop/loop_reach.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ima_ref.h"

namespace {

namespace lp = nibwell_toolkit::loop;

struct state {
    int32_t p, i;
};

// Whether some r codes lead from s to t, by trying every sequence.
bool reaches(state s, state t, int r) {
    if (r == 0) return s.p == t.p && s.i == t.i;
    for (int c = 0; c < 16; ++c) {
        state n = s;
        nwtest_ref_decode(&n.p, &n.i, c);
        if (reaches(n, t, r - 1)) return true;
    }
    return false;
}

// States to ask about: ones that reach the target (walked back from it by
// construction), their neighbours, and the rails.
std::vector<state> probes(std::mt19937 &rng, state target, int r) {
    std::vector<state> out;
    for (int k = 0; k < 6; ++k) {
        // A random start, then r random codes: its end is a target it reaches.
        state s{int32_t(rng() % 65536) - 32768, int32_t(rng() % 89)};
        state e = s;
        for (int j = 0; j < r; ++j) nwtest_ref_decode(&e.p, &e.i, int(rng() % 16));
        // Shift the start so that it ends on the target where no rail is met.
        s.p += target.p - e.p;
        if (s.p < -32768 || s.p > 32767) continue;
        out.push_back(s);
        for (int32_t dp : {-1, 1, -7, 13})
            if (s.p + dp >= -32768 && s.p + dp <= 32767) out.push_back({s.p + dp, s.i});
        if (s.i > 0) out.push_back({s.p, s.i - 1});
    }
    for (int32_t p : {-32768, 32767, target.p})
        for (int32_t i : {0, target.i, 88}) out.push_back({p, i});
    return out;
}

TEST(LoopReach, SetsEqualBruteForceOverShortStretches) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        const state target{seed % 3 == 0 ? 32767 : int32_t(rng() % 65536) - 32768,
                           int32_t(rng() % 89)};
        lp::Reach reach;
        ASSERT_TRUE(reach.build(target.p, target.i, 3));
        int found = 0;
        for (int r = 0; r <= 3; ++r)
            for (const state &s : probes(rng, target, r)) {
                const bool expect = reaches(s, target, r);
                found += expect;
                EXPECT_EQ(reach.reachable(s.p, s.i, r), expect)
                    << "seed " << seed << " target (" << target.p << ", " << target.i << ") from ("
                    << s.p << ", " << s.i << ") in " << r;
            }
        EXPECT_GT(found, 0) << "seed " << seed << ": no probe reached the target";
    }
}

// The shortest loop rests on this: from every state, every target is
// reached in exactly 88 codes. 88 are needed (the step index falls by one a
// code, from 88 to 0); the predictor, rails included, never needs more.
// Checked here on the corners and a few random targets; nibwell_loop_cost
// --scan=65536 checks all 89 x 65536 targets (hours, so not a test).
TEST(LoopReach, EveryStateReachesEveryTargetIn88Codes) {
    std::vector<state> targets;
    for (int32_t i : {0, 1, 44, 87, 88})
        for (int32_t p : {-32768, -32767, 0, 1, 32767}) targets.push_back({p, i});
    std::mt19937 rng(2024);
    for (int k = 0; k < 4; ++k)
        targets.push_back({int32_t(rng() % 65536) - 32768, int32_t(rng() % 89)});
    for (const state &t : targets) {
        lp::Reach reach;
        ASSERT_TRUE(reach.build(t.p, t.i, lp::kReachAll));
        EXPECT_GE(reach.all_from(), 0) << "(" << t.p << ", " << t.i << ")";
        EXPECT_LE(reach.all_from(), lp::kReachAll) << "(" << t.p << ", " << t.i << ")";
        EXPECT_TRUE(reach.reachable(t.p, t.i, 1000));
    }
    // And 88 are needed: step index 88 cannot fall to 0 in 87.
    lp::Reach reach;
    ASSERT_TRUE(reach.build(0, 0, lp::kReachAll));
    EXPECT_EQ(reach.all_from(), lp::kReachAll);
    EXPECT_FALSE(reach.reachable(0, 88, lp::kReachAll - 1));
    EXPECT_TRUE(reach.reachable(0, 88, lp::kReachAll));
}

}  // namespace
