// Optimised kernels against plain in-test references on generated input: the
// fast paths must give the same bits as the rules written out naively.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "nibwell.h"
#include "reference.h"
#include "tables/tables.h"

namespace {

using nibwell::delta_table;
using nibwell::next_index_table;
using nibwell::sorted_code;
using nibwell::sorted_delta;

int64_t clamp16(int64_t v) { return std::clamp<int64_t>(v, -32768, 32767); }

// The greedy rule, unoptimised: count the sorted deltas below the exact
// difference, weigh pos - 1 and pos by clamped error, keep pos - 1 on a tie.
void plain_greedy(const std::vector<int32_t> &x, int32_t p0, int32_t s0, std::vector<uint8_t> &codes,
                  int32_t &p_out, int32_t &s_out) {
    int64_t p = p0;
    int s = s0;
    codes.assign(x.size(), 0);
    for (size_t t = 0; t < x.size(); ++t) {
        int pos = 0;
        for (int j = 0; j < 16; ++j) pos += sorted_delta[s][j] < int64_t{x[t]} - p;
        int k = -1;
        int64_t best = 0;
        for (int j = pos - 1; j <= pos; ++j) {
            if (j < 0 || j > 15) continue;
            const int64_t e = std::llabs(x[t] - clamp16(p + sorted_delta[s][j]));
            if (k < 0 || e < best) k = j, best = e;
        }
        const int c = sorted_code[s][k];
        codes[t] = static_cast<uint8_t>(c);
        p = clamp16(p + sorted_delta[s][k]);
        s = next_index_table[s][c];
    }
    p_out = static_cast<int32_t>(x.empty() ? p0 : p);
    s_out = s;
}

// Where nothing clamps, the midpoint count equals the bracket followed by the
// nearer of its two positions, for every row and every difference in reach.
TEST(NearestPositionAgreesWithBracket, EveryRowEveryDifference) {
    nibwell::init_tables();
    for (int i = 0; i <= 88; ++i) {
        for (int32_t d = -70000; d <= 70000; ++d) {
            const int pos = nibwell::bracket_position(i, d);
            int k = pos > 0 ? pos - 1 : 0;
            if (pos > 0 && pos < 16 &&
                std::abs(d - sorted_delta[i][pos]) < std::abs(d - sorted_delta[i][pos - 1]))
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
    for (size_t t = 0; t < n; t += 1 + rng() % 97) {
        switch (rng() % 4) {
            case 0: x[t] = 32767; break;
            case 1: x[t] = -32768; break;
            case 2: x[t] = static_cast<int32_t>(rng());  // far outside 16 bits
                break;
            default: break;
        }
    }
    return x;
}

TEST(GreedyMatchesPlainRule, GeneratedSignals) {
    const int32_t starts[][2] = {{0, 0}, {32767, 88}, {-32768, 60}, {100000, 10},
                                 {INT32_MIN, 0}, {1234, 44}};
    for (uint32_t seed = 0; seed < 40; ++seed) {
        const std::vector<int32_t> x = greedy_input(seed, 5000);
        const int32_t p0 = starts[seed % 6][0], s0 = starts[seed % 6][1];
        std::vector<uint8_t> want;
        int32_t wp, ws;
        plain_greedy(x, p0, s0, want, wp, ws);
        std::vector<uint8_t> got(x.size() + 1, 0xAA);
        int32_t st[3] = {-7, -7, -7};
        ASSERT_EQ(ima_greedy(x.data(), static_cast<int64_t>(x.size()), p0, s0, got.data(), st), IMA_OK);
        ASSERT_EQ(got.back(), 0xAA) << "seed " << seed << ": wrote past the codes";
        got.pop_back();
        ASSERT_EQ(got, want) << "seed " << seed;
        EXPECT_EQ(st[0], wp) << "seed " << seed;
        EXPECT_EQ(st[1], ws) << "seed " << seed;
        EXPECT_EQ(st[2], -7);
    }
}

// Byte streams that climb to the rails and sit there, and random ones.
std::vector<uint8_t> coded_bytes(uint32_t seed, size_t n) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(n);
    for (size_t k = 0; k < n;) {
        const size_t run = 1 + rng() % 40;
        const uint8_t pick[] = {0x77, 0xFF, 0x7F, 0xF7, 0x00, 0x88};
        const bool random = rng() % 2;
        const uint8_t v = pick[rng() % 6];
        for (size_t j = 0; j < run && k < n; ++j, ++k)
            b[k] = random ? static_cast<uint8_t>(rng()) : v;
    }
    return b;
}

void plain_decode_channel(const std::vector<int> &codes, std::vector<int16_t> &out) {
    int32_t p = 0, s = 0;
    for (int c : codes) {
        p = static_cast<int32_t>(clamp16(int64_t{p} + delta_table[s][c]));
        s = next_index_table[s][c];
        out.push_back(static_cast<int16_t>(p));
    }
}

TEST(PcDecodeMatchesPlainDecoder, BothLayouts) {
    for (uint32_t seed = 0; seed < 30; ++seed) {
        const size_t n = 1 + seed * 97;
        const std::vector<uint8_t> b = coded_bytes(seed, n);
        std::vector<int> lo, hi, mono;
        for (uint8_t v : b) {
            lo.push_back(v & 15);
            hi.push_back(v >> 4);
            mono.push_back(v & 15);
            mono.push_back(v >> 4);
        }
        std::vector<int16_t> want_mono, want_stereo;
        plain_decode_channel(mono, want_mono);
        plain_decode_channel(lo, want_stereo);
        plain_decode_channel(hi, want_stereo);
        for (int layout : {IMA_PC_MONO, IMA_PC_STEREO}) {
            std::vector<int16_t> got(2 * n + 2, 0x5A5A);
            ASSERT_EQ(ima_pc_decode(b.data(), static_cast<int64_t>(n), layout, got.data() + 1), IMA_OK);
            EXPECT_EQ(got.front(), 0x5A5A);
            EXPECT_EQ(got.back(), 0x5A5A) << "wrote past the samples";
            const std::vector<int16_t> inner(got.begin() + 1, got.end() - 1);
            ASSERT_EQ(inner, layout == IMA_PC_MONO ? want_mono : want_stereo)
                << "seed " << seed << " layout " << layout;
        }
    }
}

}  // namespace
