// The landing search: it ends on its target, equals brute force when exhaustive, refuses the rest.
#include "loop/loop_land.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ima_ref.h"
#include "loop/loop_reach.h"
#include "nibwell_host.h"

namespace {

namespace lp = nibwell_toolkit::loop;

struct decoded {
    int32_t p, i;
    double error;
};

// Decodes with the reference decoder, independently of the search, and returns the final state
// with the summed squared error. The decoder advances d.p and d.i in place, so codes must be taken
// in order, and x needs at least as many samples as there are codes.
decoded replay(const std::vector<int32_t> &x, const std::vector<uint8_t> &codes, int32_t p,
               int32_t i) {
    decoded d{p, i, 0};
    for (size_t t = 0; t < codes.size(); ++t) {
        const double e = double(x[t]) - nwtest_ref_decode(&d.p, &d.i, codes[t]);
        d.error += e * e;
    }
    return d;
}

std::vector<int32_t> random_signal(std::mt19937 &rng, size_t n) {
    std::vector<int32_t> x(n);
    // A random walk with steps from -range to range, where range is a power of two from 1 to
    // 32768. Clamping keeps the samples within 16 bits.
    const int32_t range = int32_t(1u << (rng() % 16));
    int32_t v = 0;
    for (int32_t &s : x) {
        v += int32_t(rng() % (2 * range + 1)) - range;
        v = v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
        s = v;
    }
    return x;
}

TEST(LoopLand, LandsOnRandomTargetsFromRandomStates) {
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        std::mt19937 rng(seed);
        // Some seeds force the extremes: the lowest predictor on multiples of 4, the highest step
        // index on multiples of 5, and both at seed 20.
        const int32_t target_p = seed % 4 == 0 ? -32768 : int32_t(rng() % 65536) - 32768;
        const int32_t target_i = seed % 5 == 0 ? 88 : int32_t(rng() % 89);
        const int32_t from_p = int32_t(rng() % 65536) - 32768, from_i = int32_t(rng() % 89);
        // The sets are built for kReachAll codes only, so the counts 50 and 100 above that check
        // landing from further away than the sets extend.
        const int64_t count = lp::kReachAll + int64_t(rng() % 3) * 50;
        const std::vector<int32_t> x = random_signal(rng, size_t(count));
        lp::Reach reach;
        ASSERT_TRUE(reach.build(target_p, target_i, lp::kReachAll));
        lp::Beam beam;
        beam.width = 64;
        std::vector<uint8_t> codes(size_t(count), 0xEE);
        double error = -1;
        ASSERT_EQ(lp::land(reach, x.data(), count, from_p, from_i, beam, codes.data(), &error),
                  NIBWELL_OK)
            << "seed " << seed;
        const decoded d = replay(x, codes, from_p, from_i);
        EXPECT_EQ(d.p, target_p) << "seed " << seed;
        EXPECT_EQ(d.i, target_i) << "seed " << seed;
        // Exact equality is sound: 16-bit differences square to less than 2^32, so a double sums
        // these few whole numbers without rounding.
        EXPECT_EQ(d.error, error) << "seed " << seed;
    }
}

// Over four samples at most 16^3 states follow the start, so a beam that
// wide, trying every code, keeps them all and must find the cheapest
// landing there is.
TEST(LoopLand, AnExhaustiveBeamFindsBruteForcesBest) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        const std::vector<int32_t> x = random_signal(rng, 4);
        const int32_t from_p = x[0] / 2, from_i = int32_t(rng() % 40);
        // A target some sequence reaches: the end of random codes.
        decoded end{from_p, from_i, 0};
        // Taking the target from real codes guarantees that at least one of the sequences below
        // lands on it, so best cannot stay at -1.
        for (int k = 0; k < 4; ++k) nwtest_ref_decode(&end.p, &end.i, int(rng() % 16));
        double best = -1;
        // All 16^4 = 65,536 sequences of four codes, the first code in the lowest four bits.
        for (uint32_t seq = 0; seq < 65536; ++seq) {
            std::vector<uint8_t> c = {uint8_t(seq & 15), uint8_t(seq >> 4 & 15),
                                      uint8_t(seq >> 8 & 15), uint8_t(seq >> 12)};
            const decoded d = replay(x, c, from_p, from_i);
            if (d.p == end.p && d.i == end.i && (best < 0 || d.error < best)) best = d.error;
        }
        lp::Reach reach;
        ASSERT_TRUE(reach.build(end.p, end.i, 4));
        lp::Beam beam;
        beam.width = 4096;
        beam.near_codes = 0;
        std::vector<uint8_t> codes(4);
        double error = -1;
        ASSERT_EQ(lp::land(reach, x.data(), 4, from_p, from_i, beam, codes.data(), &error),
                  NIBWELL_OK);
        // Errors are compared rather than codes, since different sequences may tie for the
        // cheapest landing.
        EXPECT_EQ(error, best) << "seed " << seed;
        const decoded d = replay(x, codes, from_p, from_i);
        EXPECT_EQ(d.p, end.p) << "seed " << seed;
        EXPECT_EQ(d.error, best) << "seed " << seed;
    }
}

TEST(LoopLand, RefusesWhatCannotLandAndWritesNothing) {
    lp::Reach reach;
    ASSERT_TRUE(reach.build(0, 0, 40));
    const std::vector<int32_t> x(100, 0);
    std::vector<uint8_t> codes(100, 0xEE);
    double error = -7;
    lp::Beam beam;
    // Step index 60 falls to 0 in no fewer than 60 codes.
    EXPECT_EQ(lp::land(reach, x.data(), 40, 0, 60, beam, codes.data(), &error), NIBWELL_ERR_ARG);
    // Past the sets built, and not every state reaches the target by then.
    EXPECT_EQ(lp::land(reach, x.data(), 41, 0, 0, beam, codes.data(), &error), NIBWELL_ERR_ARG);
    // From (0, 0) code 0 stays at (0, 0), as the smallest step, 7, adds 7 >> 3 = 0. Ten codes
    // could therefore land, which leaves the width as the reason for refusal.
    beam.width = 0;
    EXPECT_EQ(lp::land(reach, x.data(), 10, 0, 0, beam, codes.data(), &error), NIBWELL_ERR_ARG);
    // One check after all three calls suffices, because codes and error are never reset between
    // them: a write by any refused call would still show.
    EXPECT_EQ(codes, std::vector<uint8_t>(100, 0xEE));
    EXPECT_EQ(error, -7);
}

}  // namespace
