// Greedy encoder: worked vectors, argument checks, the plain greedy rule, the
// nearest-position kernel, nearest-code optimality, and continuation across calls.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "nibwell.h"
#include "reference.h"
#include "tables/tables.h"

namespace {

// Runs ima_greedy from a start predictor and step index and checks the codes and the end state it
// writes back. Fixed vectors pin exact streams, while generated signals are compared with the
// helpers in nwtest, with plain_greedy and with a search over all sixteen codes. Predictor and
// step index travel together: each code moves both, so one wrong code shifts everything after it.
// Buffers are filled with 0xAA and states with -7 beforehand, so that a stray or missing write
// shows.
struct Vector {
    const char *name;
    std::vector<int32_t> samples;
    int32_t predictor, step_index;
    std::vector<uint8_t> codes;
    int32_t out_p, out_s;
};

TEST(GreedyVectors, KnownStreams) {
    // In the first case, the third sample starts from -4 at step index 2, where codes 1 and 2 add
    // 3 and 5. Both miss 0 by 1, so the smaller delta, code 1, is expected.
    const Vector cases[] = {
        {"tie keeps the smaller delta", {3, -3, 0, 0}, 0, 0, {2, 12, 1, 0}, 0, 0},
        {"clamped at the top",
         {32767, 32767, 32767, 32767, 32767},
         32767,
         88,
         {0, 0, 0, 0, 0},
         32767,
         83},
        {"unclamped start", {0, 0, 0}, 100000, 10, {15, 15, 15}, 32526, 34},
        {"silence at step 0", {0, 0, 0}, 0, 0, {0, 0, 0}, 0, 0},
        // Far outside 16 bits: differences are formed exactly, never wrapped.
        {"extreme samples",
         {INT32_MIN, INT32_MAX, INT32_MIN},
         INT32_MAX,
         88,
         {15, 7, 15},
         -28669,
         88},
        {"extreme predictor", {0}, INT32_MIN, 0, {7}, -32768, 8},
    };
    for (const Vector &v : cases) {
        SCOPED_TRACE(v.name);
        // The spare last byte and the third state element lie just past what the encoder may
        // write, and both are checked afterwards.
        std::vector<uint8_t> codes(v.samples.size() + 1, 0xAA);
        int32_t st[3] = {-7, -7, -7};
        ASSERT_EQ(ima_greedy(v.samples.data(), static_cast<int64_t>(v.samples.size()), v.predictor,
                             v.step_index, codes.data(), st),
                  IMA_OK);
        EXPECT_EQ(std::vector<uint8_t>(codes.begin(), codes.end() - 1), v.codes);
        EXPECT_EQ(codes.back(), 0xAA) << "wrote past the codes";
        EXPECT_EQ(st[0], v.out_p);
        EXPECT_EQ(st[1], v.out_s);
        EXPECT_EQ(st[2], -7);
    }
}

// 88 is the last valid step index. The closing call accepts it, so the bound is tested from both
// sides.
TEST(GreedyArguments, RejectedStepIndexWritesNothing) {
    const int32_t x[2] = {5, 6};
    for (int32_t bad : {89, -1, INT32_MIN, INT32_MAX}) {
        uint8_t codes[2] = {0xAA, 0xAA};
        int32_t st[2] = {-7, -7};
        EXPECT_EQ(ima_greedy(x, 2, 0, bad, codes, st), IMA_ERR_ARG) << bad;
        EXPECT_EQ(codes[0], 0xAA);
        EXPECT_EQ(st[0], -7);
        EXPECT_EQ(st[1], -7);
    }
    uint8_t codes[2];
    int32_t st[2];
    EXPECT_EQ(ima_greedy(x, 2, 0, 88, codes, st), IMA_OK);
}

// With a count of zero or less the samples may be null, and the start predictor comes back
// unclamped: 100000 stays 100000. Chained calls rely on this when one piece is empty.
TEST(GreedyArguments, EmptyCountReturnsTheStartingState) {
    for (int64_t count : {int64_t{0}, int64_t{-1}, INT64_MIN}) {
        uint8_t code = 0xAA;
        int32_t st[2] = {-7, -7};
        EXPECT_EQ(ima_greedy(nullptr, count, 100000, 17, &code, st), IMA_OK);
        EXPECT_EQ(code, 0xAA);
        EXPECT_EQ(st[0], 100000);
        EXPECT_EQ(st[1], 17);
    }
}

// Over generated signals: every code is 0..15, its reconstruction is as near as
// any of the sixteen codes allow, and decoding by table ends in state_out.
TEST(GreedyProperties, NearestCodeAndTableRoundTrip) {
    for (uint32_t seed = 0; seed < 60; ++seed) {
        SCOPED_TRACE(seed);
        const std::vector<int32_t> x = nwtest::signal(seed, 3000, seed);
        // The largest product is 59 * 1103 = 65077, so the start predictor stays within 16 bits,
        // from -32768 to 32309.
        const int32_t p0 = static_cast<int32_t>(seed * 1103) % 65536 - 32768, s0 = seed % 89;
        std::vector<uint8_t> codes(x.size());
        int32_t st[2];
        ASSERT_EQ(ima_greedy(x.data(), static_cast<int64_t>(x.size()), p0, s0, codes.data(), st),
                  IMA_OK);
        const nwtest::decoded d =
            nwtest::table_decode(codes.data(), static_cast<int64_t>(codes.size()), p0, s0);
        EXPECT_EQ(d.predictor, st[0]);
        EXPECT_EQ(d.step_index, st[1]);
        int32_t p = p0, s = s0;
        for (size_t t = 0; t < x.size(); ++t) {
            ASSERT_LT(codes[t], 16);
            // Tries every code from the state the encoder had at this sample. Errors are compared
            // rather than codes, since clamping or equal deltas can let several codes reach the
            // same value.
            int64_t best = INT64_MAX;
            for (int c = 0; c < 16; ++c) {
                const int64_t r = nwtest::ref_clamp16(int64_t{p} + nwtest::ref_delta(s, c));
                best = std::min<int64_t>(best, std::llabs(x[t] - r));
            }
            ASSERT_EQ(std::llabs(int64_t{x[t]} - d.samples[t]), best) << "sample " << t;
            // Follows the code that was emitted, not the one found by the search, so the next
            // sample is judged from the encoder's own state.
            p = d.samples[t];
            s = nwtest::ref_next_index(s, codes[t]);
        }
    }
}

// Encoding in pieces chained through state_out equals one call, at every split.
TEST(GreedyContinuation, EverySplitPointMatchesOneCall) {
    for (uint32_t seed = 0; seed < 5; ++seed) {
        const std::vector<int32_t> x = nwtest::signal(seed, 300, seed + 11);
        const int64_t n = static_cast<int64_t>(x.size());
        std::vector<uint8_t> whole(x.size());
        int32_t st[2];
        ASSERT_EQ(ima_greedy(x.data(), n, 1234, 30, whole.data(), st), IMA_OK);
        // Both ends are included, so one of the two calls gets no samples at split 0 and at split
        // n.
        for (int64_t split = 0; split <= n; ++split) {
            std::vector<uint8_t> parts(x.size());
            int32_t a[2], b[2];
            ASSERT_EQ(ima_greedy(x.data(), split, 1234, 30, parts.data(), a), IMA_OK);
            ASSERT_EQ(ima_greedy(x.data() + split, n - split, a[0], a[1], parts.data() + split, b),
                      IMA_OK);
            ASSERT_EQ(parts, whole) << "seed " << seed << " split " << split;
            ASSERT_EQ(b[0], st[0]);
            ASSERT_EQ(b[1], st[1]);
        }
    }
}

// The greedy rule, unoptimised: count the sorted deltas below the exact
// difference, weigh pos - 1 and pos by clamped error, keep pos - 1 on a tie.
void plain_greedy(const std::vector<int32_t> &x, int32_t p0, int32_t s0,
                  std::vector<uint8_t> &codes, int32_t &p_out, int32_t &s_out) {
    // Held in 64 bits because the start may be any int32 value, and a sample minus such a
    // predictor can exceed 32 bits.
    int64_t p = p0;
    int s = s0;
    codes.assign(x.size(), 0);
    for (size_t t = 0; t < x.size(); ++t) {
        // The codes by ascending delta, the lower code first among equals.
        int order[16];
        for (int c = 0; c < 16; ++c) order[c] = c;
        // Stability matters at step index 0, where codes 0 and 8 both have delta 0. Code 0 must
        // come first, or silence would encode as 8 instead of 0.
        std::stable_sort(order, order + 16, [s](int a, int b) {
            return nwtest::ref_delta(s, a) < nwtest::ref_delta(s, b);
        });
        // pos runs from 0 to 16. At step index 2 with difference 4, ten deltas are smaller, so
        // positions 9 and 10 compete with deltas 3 and 5. Both errors are 1, and position 9 wins.
        int pos = 0;
        for (int j = 0; j < 16; ++j) pos += nwtest::ref_delta(s, order[j]) < int64_t{x[t]} - p;
        int k = -1;
        int64_t best = 0;
        for (int j = pos - 1; j <= pos; ++j) {
            // At pos 0 or 16 one neighbour falls outside the row. The other remains, so k is set
            // for every sample.
            if (j < 0 || j > 15) continue;
            const int64_t e =
                std::llabs(x[t] - nwtest::ref_clamp16(p + nwtest::ref_delta(s, order[j])));
            if (k < 0 || e < best) k = j, best = e;
        }
        const int c = order[k];
        codes[t] = static_cast<uint8_t>(c);
        p = nwtest::ref_clamp16(p + nwtest::ref_delta(s, c));
        s = nwtest::ref_next_index(s, c);
    }
    p_out = static_cast<int32_t>(x.empty() ? p0 : p);
    s_out = s;
}

// Where nothing clamps, the midpoint count equals the bracket followed by the
// nearer of its two positions, for every row and every difference in reach.
TEST(NearestPositionAgreesWithBracket, EveryRowEveryDifference) {
    // The loops read the tables directly, without an encoder call first, so they must be filled
    // here.
    nibwell::init_tables();
    for (int i = 0; i <= 88; ++i) {
        // The range reaches past the largest delta, 61436 at row 88, so positions 0 and 16 occur
        // in every row. There the expected k is the end position, 0 or 15.
        for (int32_t d = -70000; d <= 70000; ++d) {
            const int pos = nibwell::bracket_position(i, d);
            int k = pos > 0 ? pos - 1 : 0;
            if (pos > 0 && pos < 16 &&
                std::abs(d - nibwell::sorted_delta[i][pos]) <
                    std::abs(d - nibwell::sorted_delta[i][pos - 1]))
                k = pos;
            ASSERT_EQ(nibwell::nearest_position(i, d), k) << "row " << i << " d " << d;
        }
    }
}

// Signals that spend time on the rails, jump across them, and start from
// predictors outside 16 bits, so that both paths of the encoder run.
std::vector<int32_t> greedy_input(uint32_t seed, size_t n) {
    std::vector<int32_t> x = nwtest::signal(seed, n, seed, seed % 3 ? 32767 : 20000);
    std::mt19937 rng(seed);
    // Gaps of 1 to 97 samples leave stretches of the signal intact between the jumps. The default
    // case leaves its sample unchanged as well.
    for (size_t t = 0; t < n; t += 1 + rng() % 97) {
        switch (rng() % 4) {
            case 0:
                x[t] = 32767;
                break;
            case 1:
                x[t] = -32768;
                break;
            case 2:
                x[t] = static_cast<int32_t>(rng());  // far outside 16 bits
                break;
            default:
                break;
        }
    }
    return x;
}

TEST(GreedyMatchesPlainRule, GeneratedSignals) {
    // Pairs of predictor and step index, taken in turn by seed. They include both rails and two
    // predictors outside 16 bits, which the first reconstruction clamps.
    const int32_t starts[][2] = {{0, 0},       {32767, 88},    {-32768, 60},
                                 {100000, 10}, {INT32_MIN, 0}, {1234, 44}};
    for (uint32_t seed = 0; seed < 40; ++seed) {
        const std::vector<int32_t> x = greedy_input(seed, 5000);
        const int32_t p0 = starts[seed % 6][0], s0 = starts[seed % 6][1];
        std::vector<uint8_t> want;
        int32_t wp, ws;
        plain_greedy(x, p0, s0, want, wp, ws);
        std::vector<uint8_t> got(x.size() + 1, 0xAA);
        int32_t st[3] = {-7, -7, -7};
        ASSERT_EQ(ima_greedy(x.data(), static_cast<int64_t>(x.size()), p0, s0, got.data(), st),
                  IMA_OK);
        ASSERT_EQ(got.back(), 0xAA) << "seed " << seed << ": wrote past the codes";
        // The guard byte must go before the comparison, because want has exactly one code per
        // sample.
        got.pop_back();
        ASSERT_EQ(got, want) << "seed " << seed;
        EXPECT_EQ(st[0], wp) << "seed " << seed;
        EXPECT_EQ(st[1], ws) << "seed " << seed;
        EXPECT_EQ(st[2], -7);
    }
}

}  // namespace
