// Optimised kernels against plain in-test references on generated input: the
// fast paths must give the same bits as the rules written out naively.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "encode/beam.h"
#include "nibwell.h"
#include "reference.h"
#include "tables/tables.h"

namespace {

using nibwell::next_index_table;
using nibwell::sorted_code;
using nibwell::sorted_delta;

int64_t clamp16(int64_t v) {
    return std::clamp<int64_t>(v, -32768, 32767);
}

// The greedy rule, unoptimised: count the sorted deltas below the exact
// difference, weigh pos - 1 and pos by clamped error, keep pos - 1 on a tie.
void plain_greedy(const std::vector<int32_t> &x, int32_t p0, int32_t s0,
                  std::vector<uint8_t> &codes, int32_t &p_out, int32_t &s_out) {
    nibwell::init_tables();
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

TEST(PcChannelsMatchPlainDecoder, BothLayouts) {
    for (uint32_t seed = 0; seed < 30; ++seed) {
        const size_t n = 1 + seed * 97;
        const std::vector<uint8_t> b = coded_bytes(seed, n);
        for (int layout : {IMA_PC_MONO, IMA_PC_STEREO}) {
            std::vector<int16_t> got(2 * n + 2, 0x5A5A);
            ASSERT_EQ(ima_pc_decode(b.data(), static_cast<int64_t>(n), layout, got.data() + 1),
                      IMA_OK);
            EXPECT_EQ(got.front(), 0x5A5A);
            EXPECT_EQ(got.back(), 0x5A5A) << "wrote past the samples";
            const std::vector<int16_t> inner(got.begin() + 1, got.end() - 1);
            ASSERT_EQ(inner, nwtest::ref_pc_decode(b.data(), static_cast<int64_t>(n), layout))
                << "seed " << seed << " layout " << layout;
        }
    }
}

// Streams whose headers mostly continue the channel (as an encoder writes
// them), sometimes not, with out-of-range step indices and reserved bytes.
TEST(XboxLanesMatchPlainDecoder, EveryChannelCount) {
    for (uint32_t seed = 0; seed < 48; ++seed) {
        const int C = 1 + static_cast<int>(seed % 8);
        std::mt19937 rng(seed);
        const int64_t B = 1 + rng() % 9;
        std::vector<uint8_t> d = coded_bytes(seed, static_cast<size_t>(B * 36 * C + rng() % 40));
        std::vector<int32_t> ends_p(static_cast<size_t>(B * C)), ends_s(static_cast<size_t>(B * C));
        for (int64_t b = 1; b < B; ++b)
            for (int j = 0; j < C; ++j) {
                uint8_t *h = &d[static_cast<size_t>(b * 36 * C + 4 * j)];
                const int kind = static_cast<int>(rng() % 6);
                if (kind < 3) {  // continue: the previous block's end state
                    const nwtest::xbox_reference before =
                        nwtest::ref_xbox_decode(d.data(), b * 36 * C, C);
                    const int16_t end =
                        before.pcm[static_cast<size_t>(j * b * 64 + (b - 1) * 64 + 63)];
                    h[0] = static_cast<uint8_t>(end & 255);
                    h[1] = static_cast<uint8_t>((end >> 8) & 255);
                    h[2] = kind == 0 ? static_cast<uint8_t>(89 + rng() % 167) : h[2];
                } else if (kind == 3) {
                    h[3] = static_cast<uint8_t>(rng());
                }
            }
        const nwtest::xbox_reference ref =
            nwtest::ref_xbox_decode(d.data(), static_cast<int64_t>(d.size()), C);
        const std::vector<int16_t> &want = ref.pcm;
        const ima_xbox_stats &ws = ref.stats;
        std::vector<int16_t> got(want.size() + 2, 0x5A5A);
        ima_xbox_stats gs{-1, -1, -1, -1, -1};
        ASSERT_EQ(ima_xbox_decode(d.data(), static_cast<int64_t>(d.size()), C, got.data() + 1, &gs),
                  IMA_OK);
        EXPECT_EQ(got.front(), 0x5A5A);
        EXPECT_EQ(got.back(), 0x5A5A) << "wrote past the samples";
        ASSERT_EQ(std::vector<int16_t>(got.begin() + 1, got.end() - 1), want) << "seed " << seed;
        EXPECT_EQ(gs.blocks, ws.blocks);
        EXPECT_EQ(gs.clamped_indices, ws.clamped_indices) << "seed " << seed;
        EXPECT_EQ(gs.reserved_nonzero, ws.reserved_nonzero) << "seed " << seed;
        EXPECT_EQ(gs.discontinuities, ws.discontinuities) << "seed " << seed;
        EXPECT_EQ(gs.trailing_bytes, ws.trailing_bytes);
    }
}

// Beam inputs for the kernels of the common sample: quiet passages (paths
// meet in one state, row 0 with its zero-delta tie), loud ones (rows beyond
// the 16-bit ones, clamped windows), flat runs with ties, wild samples and
// jumps (the general path in between), and the bench-like mixture.
std::vector<int32_t> beam_input(uint32_t seed, size_t n) {
    std::mt19937 rng(seed);
    std::vector<int32_t> x(n);
    int32_t walk = 0;
    for (size_t t = 0; t < n; ++t) {
        switch ((t / 700 + seed) % 6) {
            case 0:  // quiet: a few steps around zero
                x[t] = static_cast<int32_t>(rng() % 9) - 4;
                break;
            case 1:  // full scale, on and off the rails
                x[t] = static_cast<int32_t>(rng() % 3) * 32767 - 32767 - (rng() % 2);
                break;
            case 2:  // steps of a coarse staircase: equal costs
                x[t] = static_cast<int32_t>((t / 13) % 5) * 256 - 512;
                break;
            case 3:  // a random walk
                walk += static_cast<int32_t>(rng() % 801) - 400;
                walk = std::clamp(walk, -32768, 32767);
                x[t] = walk;
                break;
            case 4:  // noise with rare samples far outside 16 bits
                x[t] = rng() % 64 == 0 ? static_cast<int32_t>(rng())
                                       : static_cast<int32_t>(rng() % 20001) - 10000;
                break;
            default:
                x[t] = static_cast<int32_t>(20000 * __builtin_sin(0.01 * t * (1 + seed % 7)));
                break;
        }
    }
    return x;
}

// Every kernel of the beam's common sample, forced in turn, against the
// general path alone: same codes, state and result.
TEST(BeamKernelsMatchGeneralPath, GeneratedSignals) {
    using nibwell::beam_lanes;
    const beam_lanes kernels[] = {beam_lanes::sse2, beam_lanes::sse41};
    bool any = false;
    for (beam_lanes k : kernels) any |= nibwell::beam_lanes_available(k);
    if (!any) GTEST_SKIP() << "no vector kernel in this build";
    for (uint32_t seed = 0; seed < 36; ++seed) {
        const size_t n = 3000 + seed * 211;
        const std::vector<int32_t> x = beam_input(seed, n);
        const int32_t p0 = static_cast<int32_t>(seed * 7919u % 65536) - 32768;
        const int32_t s0 = static_cast<int32_t>(seed * 13 % 89);
        const int64_t chunk = std::vector<int64_t>{1, 2, 5, 64, 1024, 4096}[seed % 6];
        std::vector<uint8_t> want(n);
        int32_t ws[2];
        ASSERT_EQ(nibwell::encode_beam4_using(beam_lanes::none, x.data(), static_cast<int64_t>(n),
                                              p0, s0, chunk, want.data(), ws),
                  IMA_OK);
        for (beam_lanes k : kernels) {
            if (!nibwell::beam_lanes_available(k)) continue;
            SCOPED_TRACE(testing::Message()
                         << "seed " << seed << " kernel " << static_cast<int>(k));
            std::vector<uint8_t> got(n + 1, 0xAA);
            int32_t st[3] = {-7, -7, -7};
            ASSERT_EQ(nibwell::encode_beam4_using(k, x.data(), static_cast<int64_t>(n), p0, s0,
                                                  chunk, got.data(), st),
                      IMA_OK);
            ASSERT_EQ(got.back(), 0xAA) << "wrote past the codes";
            got.pop_back();
            ASSERT_EQ(got, want);
            EXPECT_EQ(st[0], ws[0]);
            EXPECT_EQ(st[1], ws[1]);
            EXPECT_EQ(st[2], -7);
        }
    }
}

// The beam's 16-bit rows hold the sorted rows they are made from, and every
// row below kBeamShortRows fits 16 bits with room for the sentinel.
TEST(BeamRowsMatchSortedRows, EveryRow) {
    nibwell::init_tables();
    for (int i = 0; i < 89; ++i) {
        int32_t widest = 0;
        for (int k = 0; k < 16; ++k) widest = std::max(widest, std::abs(sorted_delta[i][k]));
        EXPECT_EQ(widest <= 32766, i < nibwell::kBeamShortRows) << "row " << i;
        if (i >= nibwell::kBeamShortRows) continue;
        const nibwell::beam_row &row = nibwell::beam_rows[i];
        for (int k = 0; k < 16; ++k) {
            const uint32_t w = row.window[k];
            EXPECT_EQ(static_cast<int16_t>(w & 0xffff), sorted_delta[i][k]) << i << "/" << k;
            EXPECT_EQ((w >> 16) & 0xff, static_cast<uint32_t>(nibwell::sorted_next_index[i][k]));
            EXPECT_EQ(w >> 24, static_cast<uint32_t>(sorted_code[i][k]));
            EXPECT_EQ(row.window_below[k], k >= 1 && k <= 13 ? sorted_delta[i][k] : 32767);
        }
        for (int k = 16; k < 20; ++k) EXPECT_EQ(row.window[k], 0u);
    }
}

}  // namespace
