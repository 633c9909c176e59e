// The middle search's nearest code: the estimate's bound, ima_greedy's choice, the continuation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mid/mid_rank.h"
#include "mid/mid_tables.h"
#include "nibwell_host.h"
#include "reference.h"
#include "search_signals.h"
#include "signal_table.h"

namespace {

namespace mid = nibwell_toolkit::mid;

// The magnitude nearest |d| on one side, by the tests' own deltas: a rising
// difference keeps the smaller magnitude on a tie, a falling one the larger.
int nearest_magnitude(int64_t ad, int index, bool fall) {
    int best = 0;
    int64_t best_err = std::llabs(ad - nwtest::ref_delta(index, 0));
    for (int m = 1; m < 8; ++m) {
        const int64_t e = std::llabs(ad - nwtest::ref_delta(index, m));
        if (e < best_err || (fall && e == best_err)) best = m, best_err = e;
    }
    return best;
}

// The fast choice tries the estimate and the magnitude above it, which is
// exact only if the estimate is never above the nearest and at most one
// below, for every step index, every difference and either tie rule.
TEST(MidNearest, EstimateIsNeverAboveTheNearestAndAtMostOneBelow) {
    std::vector<int64_t> big = {100000, 1 << 20, int64_t{1} << 31, (int64_t{1} << 32) + 32768};
    for (int i = 0; i < mid::kSteps; ++i)
        for (int fall = 0; fall < 2; ++fall) {
            std::vector<int64_t> ads = big;
            for (int64_t ad = 0; ad <= 70000; ++ad) ads.push_back(ad);
            for (int64_t ad : ads) {
                const int n = nearest_magnitude(ad, i, fall);
                const int m = int(mid::magnitude_floor(uint64_t(ad), i));
                ASSERT_LE(m, n) << "index " << i << " |d| " << ad << " falling " << fall;
                ASSERT_GE(m, n - 1) << "index " << i << " |d| " << ad << " falling " << fall;
            }
        }
}

// One sample from every step index and a spread of predictors (the rails and
// beyond them included, where clamping decides), at every delta and every
// midpoint between two, give the code ima_greedy gives.
TEST(MidNearest, IsTheCodeGreedyTakes) {
    const int32_t preds[] = {INT32_MIN, -70000, -32768, -32767, -32700, -30000, -1,       0,
                             1,         5000,   32000,  32760,  32767,  40000,  INT32_MAX};
    for (int i = 0; i < mid::kSteps; ++i)
        for (int32_t pred : preds) {
            std::vector<int64_t> xs = {INT32_MIN, INT32_MIN + 1, -32769, 32768, INT32_MAX};
            for (int c = 0; c < 16; ++c)
                for (int c2 = 0; c2 < 16; ++c2) {
                    const int64_t a = int64_t{pred} + nwtest::ref_delta(i, c);
                    const int64_t b = int64_t{pred} + nwtest::ref_delta(i, c2);
                    for (int64_t off = -2; off <= 2; ++off) xs.push_back((a + b) / 2 + off);
                    xs.push_back(nwtest::ref_clamp16(a) + (c2 % 3) - 1);
                }
            for (int64_t x64 : xs) {
                if (x64 < INT32_MIN || x64 > INT32_MAX) continue;
                const int32_t x = int32_t(x64);
                uint8_t code;
                int32_t state[2];
                ASSERT_EQ(ima_greedy(&x, 1, pred, i, &code, state), IMA_OK);
                const int q = mid::nearest_position(x, pred, i);
                ASSERT_EQ(mid::code_at(q), code)
                    << "index " << i << " predictor " << pred << " sample " << x;
                ASSERT_EQ(nwtest::ref_greedy_code(x, pred, i), code)
                    << "reference: index " << i << " predictor " << pred << " sample " << x;
            }
        }
}

nibwell_encoder mid_encoder(const char *text) {
    nibwell_encoder e{};
    EXPECT_EQ(nibwell_encoder_parse(text, &e, nullptr), NIBWELL_OK) << text;
    return e;
}

// Excerpts of the signal table (quiet sines, low noise, fades, clicks, the
// chime) and the search tests' signals, extremes included.
std::vector<signals::signal> table_excerpts(int64_t n) {
    std::vector<signals::signal> out = signals::make_all(n, 21);
    for (int k = 0; k < NWSIG_COUNT; ++k) {
        const nwsig_entry &e = nwsig_table[k];
        std::vector<int32_t> x(size_t(n), 0);
        nwsig_make(&e, int64_t(e.focus * e.rate), n, x.data());
        out.push_back({e.name, x});
    }
    std::vector<int32_t> wild;
    uint32_t r = 3;
    for (int64_t t = 0; t < n; ++t) {
        const uint32_t v = signals::next_random(&r);
        wild.push_back(v % 4 == 0 ? (v & 1 ? INT32_MAX : INT32_MIN) : int32_t(v % 90001) - 45000);
    }
    out.push_back({"beyond 16 bits", wild});
    return out;
}

// One survivor, one code, no continuation and no extremes is the greedy
// coder: the same codes and end state from any start.
TEST(MidNearest, OneSurvivorOneCodeNoLookaheadIsGreedy) {
    const nibwell_encoder e = mid_encoder("mid:K=1:look=0:fork=0:near=1:ends=0");
    const int32_t starts[][2] = {{0, 0}, {0, 40}, {-32768, 88}, {32767, 3}, {123456, 17}};
    for (const auto &sig : table_excerpts(1500))
        for (const auto &s : starts) {
            const int64_t n = int64_t(sig.samples.size());
            std::vector<uint8_t> want(sig.samples.size()), got(sig.samples.size());
            int32_t want_state[2], got_state[2];
            ASSERT_EQ(ima_greedy(sig.samples.data(), n, s[0], s[1], want.data(), want_state),
                      IMA_OK);
            ASSERT_EQ(nibwell_encode(&e, sig.samples.data(), nullptr, n, s[0], s[1], got.data(),
                                     got_state, nullptr),
                      NIBWELL_OK);
            const std::string what =
                sig.name + " from " + std::to_string(s[0]) + ", " + std::to_string(s[1]);
            ASSERT_EQ(got, want) << what;
            EXPECT_EQ(got_state[0], want_state[0]) << what;
            EXPECT_EQ(got_state[1], want_state[1]) << what;
        }
}

// The rank's continuation without forks is the squared error ima_greedy
// makes from the same state over the same samples, weighted or not.
TEST(MidNearest, ContinuationWithoutForksIsGreedysError) {
    const int32_t starts[][2] = {{0, 0}, {-5, 12}, {-32768, 88}, {32767, 60}, {-90000, 30}};
    std::vector<double> w(64);
    for (size_t k = 0; k < w.size(); ++k) w[k] = 0.5 + double(k % 5);
    for (const auto &sig : table_excerpts(400))
        for (const auto &s : starts)
            for (int n : {1, 3, 8, 64})
                for (int64_t t0 : {int64_t(0), int64_t(200)}) {
                    const int32_t *x = sig.samples.data() + t0;
                    std::vector<uint8_t> codes(size_t(n), 0);
                    int32_t state[2];
                    ASSERT_EQ(ima_greedy(x, n, s[0], s[1], codes.data(), state), IMA_OK);
                    const nwtest::decoded d = nwtest::table_decode(codes.data(), n, s[0], s[1]);
                    double plain = 0, weighted = 0;
                    for (int u = 0; u < n; ++u) {
                        const double e = double(int64_t{x[u]} - d.samples[size_t(u)]);
                        plain += e * e;
                        weighted += w[size_t(u)] * e * e;
                    }
                    const std::string what = sig.name + " n " + std::to_string(n);
                    EXPECT_EQ(mid::continuation(x, nullptr, n, s[0], s[1], 0), plain) << what;
                    EXPECT_EQ(mid::continuation(x, w.data(), n, s[0], s[1], 0), weighted) << what;
                }
}

}  // namespace
