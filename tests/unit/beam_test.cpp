// Beam encoder: worked vectors, contract, saturation, its SIMD kernels and rows, plain references.
#include "encode/beam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "heap_refusal.h"
#include "nibwell.h"
#include "reference.h"
#include "tables/tables.h"

namespace {

constexpr int kKeys = 12;  // candidates per sample: four paths, three codes each

// A plain beam: every path carries its own codes, costs are exact 128-bit sums
// compared as min(sum, INT64_MAX), the bracket is counted linearly on the exact
// difference, duplicates are found by (predictor, step index) in a map, and the
// four survivors come from a stable sort. No traceback, no saturating steps.
struct plain_result {
    std::vector<uint8_t> codes;
    int32_t predictor, step_index;
    bool saturated;  // some exact sum exceeded INT64_MAX
};

plain_result plain_beam(const std::vector<int32_t> &x, int32_t p0, int32_t s0, int64_t chunk) {
    using nibwell::sorted_code;
    using nibwell::sorted_delta;
    using nibwell::sorted_next_index;
    nibwell::init_tables();
    struct path {
        int32_t p, s;
        __int128 cost;
        std::vector<uint8_t> codes;
    };
    auto capped = [](__int128 c) { return c > INT64_MAX ? __int128{INT64_MAX} : c; };
    plain_result out{{}, p0, s0, false};
    const size_t n = x.size();
    for (size_t e = 0; e < n; e += static_cast<size_t>(chunk)) {
        std::vector<path> paths{{out.predictor, out.step_index, 0, {}}};
        const size_t end = std::min(n, e + static_cast<size_t>(chunk));
        for (size_t t = e; t < end; ++t) {
            std::vector<path> cands;
            std::map<std::pair<int32_t, int32_t>, size_t> where;
            for (const path &a : paths) {
                const int64_t d = int64_t{x[t]} - a.p;
                int pos = 0;
                for (int k = 0; k < 16; ++k) pos += sorted_delta[a.s][k] < d;
                const int first = std::clamp(pos - 1, 0, 13);
                for (int m = first; m < first + 3; ++m) {
                    const int32_t r = static_cast<int32_t>(
                        std::clamp<int64_t>(int64_t{a.p} + sorted_delta[a.s][m], -32768, 32767));
                    const int32_t s = sorted_next_index[a.s][m];
                    const __int128 err = int64_t{r} - x[t];
                    path b{r, s, a.cost + err * err, a.codes};
                    b.codes.push_back(static_cast<uint8_t>(sorted_code[a.s][m]));
                    out.saturated |= b.cost > INT64_MAX;
                    auto it = where.find({r, s});
                    if (it == where.end()) {
                        where[{r, s}] = cands.size();
                        cands.push_back(std::move(b));
                    } else if (capped(b.cost) < capped(cands[it->second].cost)) {
                        cands[it->second] = std::move(b);
                    }
                }
            }
            std::stable_sort(cands.begin(), cands.end(), [&](const path &a, const path &b) {
                return capped(a.cost) < capped(b.cost);
            });
            if (cands.size() > 4) cands.resize(4);
            paths = std::move(cands);
        }
        out.codes.insert(out.codes.end(), paths[0].codes.begin(), paths[0].codes.end());
        out.predictor = paths[0].p;
        out.step_index = paths[0].s;
    }
    return out;
}

struct encoded {
    int32_t rc;
    std::vector<uint8_t> codes;
    int32_t predictor, step_index;
};

// Calls the export with guard bytes after the codes and after the state.
encoded beam(const std::vector<int32_t> &x, int32_t p0, int32_t s0, int64_t chunk) {
    std::vector<uint8_t> codes(x.size() + 4, 0xAA);
    int32_t st[3] = {-7, -7, -7};
    const int32_t rc =
        ima_beam4(x.data(), static_cast<int64_t>(x.size()), p0, s0, chunk, codes.data(), st);
    EXPECT_EQ(std::vector<uint8_t>(codes.end() - 4, codes.end()), std::vector<uint8_t>(4, 0xAA))
        << "wrote past the codes";
    EXPECT_EQ(st[2], -7) << "wrote past the state";
    codes.resize(x.size());
    return {rc, codes, st[0], st[1]};
}

// The encoder's vector helpers against their plain definitions.
TEST(BeamHelpers, CollisionCheckSeesEveryPair) {
    int32_t keys[kKeys];
    for (int k = 0; k < kKeys; ++k) keys[k] = 1000 + 7 * k;
    EXPECT_FALSE(nibwell::beam_keys_collide(keys));
    for (int i = 0; i < kKeys; ++i) {
        for (int j = i + 1; j < kKeys; ++j) {
            int32_t copy[kKeys];
            std::copy(keys, keys + kKeys, copy);
            copy[j] = copy[i];
            EXPECT_TRUE(nibwell::beam_keys_collide(copy)) << "keys " << i << " and " << j;
        }
    }
}

TEST(BeamHelpers, BracketEqualsTheBisection) {
    nibwell::init_tables();
    std::mt19937 rng(5);
    for (int s = 0; s < 89; ++s) {
        std::vector<int32_t> xs = {INT32_MIN, INT32_MAX, 0, -1, 1};
        for (int k = 0; k < 16; ++k) {
            const int32_t d = nibwell::sorted_delta[s][k];
            xs.insert(xs.end(), {d - 1, d, d + 1});
        }
        for (int r = 0; r < 200; ++r) xs.push_back(static_cast<int32_t>(rng()));
        for (int32_t x : xs) {
            ASSERT_EQ(nibwell::beam_bracket(s, x), nibwell::bracket_position(s, x))
                << "step " << s << " x " << x;
        }
    }
}

#if defined(NIBWELL_SSE2)
// The vector merge and selection against the plain rule: merge by state in
// creation order where the cost is strictly lower, then the four cheapest,
// earlier created first among equal costs. The costs are built as the
// encoder's are, a path's cost plus an error that depends only on the state
// reached, paths in ascending cost. Few states and few costs make merges
// and ties common; wide costs reach the top of the fast range.
TEST(BeamHelpers, FastSelectionEqualsPlainMergeAndRanking) {
    for (uint32_t seed = 0; seed < 4000; ++seed) {
        uint32_t h = seed * 2654435761u + 12345u;
        auto next = [&h] {
            h ^= h << 13;
            h ^= h >> 17;
            h ^= h << 5;
            return h;
        };
        const uint32_t states = 3 + seed % 14, spread = seed % 3 == 0 ? (1u << 24) : 4 + seed % 9;
        uint32_t path_cost[4], error[16];
        for (uint32_t &c : path_cost) c = next() % spread;
        std::sort(path_cost, path_cost + 4);
        for (uint32_t &e : error) e = next() % spread;
        int32_t keys[kKeys];
        uint32_t costs[kKeys];
        for (int k = 0; k < kKeys; ++k) {
            const uint32_t state = next() % states;
            keys[k] = static_cast<int32_t>(state * 100003u + 17u);  // 24 bits
            costs[k] = path_cost[k / 3] + error[state];
        }
        // Plain: lead[k] is the first candidate of k's state.
        std::vector<int> firsts;
        std::vector<uint32_t> best;
        std::vector<int> taker;
        for (int k = 0; k < kKeys; ++k) {
            size_t f = 0;
            while (f < firsts.size() && keys[firsts[f]] != keys[k]) ++f;
            if (f == firsts.size()) {
                firsts.push_back(k);
                best.push_back(costs[k]);
                taker.push_back(k);
            } else if (costs[k] < best[f]) {
                best[f] = costs[k];
                taker[f] = k;
            }
        }
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        ASSERT_EQ(taker, firsts) << "a later candidate of a state cost less";
        std::vector<size_t> order(firsts.size());
        for (size_t f = 0; f < order.size(); ++f) order[f] = f;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return best[a] < best[b]; });
        for (nibwell::beam_lanes lanes : {nibwell::beam_lanes::sse2, nibwell::beam_lanes::sse41}) {
            if (!nibwell::beam_lanes_available(lanes)) continue;
            SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(lanes));
            int chosen[4] = {-1, -1, -1, -1};
            const bool ok = nibwell::beam_select_fast(keys, costs, chosen, lanes);
            ASSERT_EQ(ok, firsts.size() >= 4);
            if (!ok) continue;
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(chosen[i], firsts[order[static_cast<size_t>(i)]]) << "slot " << i;
        }
    }
}
#endif

TEST(BeamVectors, KnownStreams) {
    struct vec {
        const char *name;
        std::vector<int32_t> samples;
        int32_t predictor, step_index;
        int64_t chunk;
        std::vector<uint8_t> codes;
        int32_t out_p, out_s;
    };
    const vec cases[] = {
        // Three candidates tie at cost 2 at the last sample; the first created
        // (code 8 from slot 0) takes slot 0 and decides the traceback.
        {"chunk 4 keeps the first-created of equal costs",
         {3, -3, 0, 0},
         0,
         0,
         4,
         {3, 12, 1, 8},
         -1,
         0},
        {"chunk 2 commits after two samples", {3, -3, 0, 0}, 0, 0, 2, {2, 12, 1, 0}, 0, 0},
        // Codes 0 and 8 at step index 0 reach the same state at the same cost.
        {"merge keeps the first arrival", {0}, 0, 0, 1, {0}, 0, 0},
        // With chunk 1 these are the greedy encoder's known streams.
        {"clamped at the top",
         {32767, 32767, 32767, 32767, 32767},
         32767,
         88,
         1,
         {0, 0, 0, 0, 0},
         32767,
         83},
        {"unclamped start", {0, 0, 0}, 100000, 10, 1, {15, 15, 15}, 32526, 34},
    };
    for (const vec &v : cases) {
        SCOPED_TRACE(v.name);
        const encoded got = beam(v.samples, v.predictor, v.step_index, v.chunk);
        ASSERT_EQ(got.rc, IMA_OK);
        EXPECT_EQ(got.codes, v.codes);
        EXPECT_EQ(got.predictor, v.out_p);
        EXPECT_EQ(got.step_index, v.out_s);
        const plain_result ref = plain_beam(v.samples, v.predictor, v.step_index, v.chunk);
        EXPECT_EQ(ref.codes, v.codes) << "the plain reference disagrees with the vector";
    }
}

TEST(BeamArguments, RejectedArgumentsWriteAndAllocateNothing) {
    const int32_t x[2] = {5, 6};
    const std::pair<int32_t, int64_t> bad[] = {{89, 1}, {-1, 1}, {INT32_MIN, 1}, {INT32_MAX, 1},
                                               {0, 0},  {0, -1}, {0, INT64_MIN}, {-1, 0}};
    for (const auto &[step, chunk] : bad) {
        SCOPED_TRACE(testing::Message() << "step " << step << " chunk " << chunk);
        nwtest::heap_refusal log;
        uint8_t codes[2] = {0xAA, 0xAA};
        int32_t st[2] = {-7, -7};
        EXPECT_EQ(ima_beam4(x, 2, 0, step, chunk, codes, st), IMA_ERR_ARG);
        EXPECT_EQ(codes[0], 0xAA);
        EXPECT_EQ(codes[1], 0xAA);
        EXPECT_EQ(st[0], -7);
        EXPECT_EQ(st[1], -7);
        EXPECT_TRUE(log.sizes().empty());
    }
    uint8_t codes[2];
    int32_t st[2];
    EXPECT_EQ(ima_beam4(x, 2, 0, 88, 1, codes, st), IMA_OK);
}

TEST(BeamArguments, EmptyCountReturnsTheStartingState) {
    for (int64_t count : {int64_t{0}, int64_t{-1}, INT64_MIN}) {
        for (int64_t chunk : {int64_t{1}, int64_t{7}, INT64_MAX}) {
            SCOPED_TRACE(testing::Message() << "count " << count << " chunk " << chunk);
            nwtest::heap_refusal log;
            uint8_t code = 0xAA;
            int32_t st[2] = {-7, -7};
            EXPECT_EQ(ima_beam4(nullptr, count, 100000, 17, chunk, &code, st), IMA_OK);
            EXPECT_EQ(code, 0xAA);
            EXPECT_EQ(st[0], 100000);
            EXPECT_EQ(st[1], 17);
            EXPECT_EQ(log.sizes(), (std::vector<size_t>{4, 4}));
        }
    }
}

// Both buffers are requested before either is tested; any refusal returns
// IMA_ERR_NOMEM with nothing written. (The sanitizer build's leak check sees a
// granted buffer that is not released.)
TEST(BeamAllocation, RefusedBufferWritesNothing) {
    const std::vector<int32_t> x = nwtest::signal(0, 50, 3);
    const std::vector<bool> refusals[] = {{true, false}, {false, true}, {true, true}};
    for (int64_t count : {int64_t{50}, int64_t{0}}) {
        for (const std::vector<bool> &r : refusals) {
            SCOPED_TRACE(testing::Message() << "count " << count << " refuse " << r[0] << r[1]);
            nwtest::heap_refusal log(r);
            std::vector<uint8_t> codes(x.size(), 0xAA);
            int32_t st[2] = {-7, -7};
            EXPECT_EQ(ima_beam4(x.data(), count, 0, 0, 20, codes.data(), st), IMA_ERR_NOMEM);
            const size_t want = count > 0 ? 80 : 4;
            EXPECT_EQ(log.sizes(), (std::vector<size_t>{want, want}));
            EXPECT_EQ(codes, std::vector<uint8_t>(x.size(), 0xAA));
            EXPECT_EQ(st[0], -7);
            EXPECT_EQ(st[1], -7);
        }
    }
}

// 4 x chunk must never wrap into a small buffer. The samples are a single
// element: none may be read before the allocation fails.
TEST(BeamAllocation, OversizedTraceIsRefusedNotWrapped) {
    const int64_t chunks[] = {INT64_MAX, int64_t{1} << 62, (INT64_MAX >> 2) + 1, int64_t{1} << 61,
                              (int64_t{1} << 30) + 1};
    for (int64_t chunk : chunks) {
        SCOPED_TRACE(testing::Message() << "chunk " << chunk);
        // Grants nothing above 1 GiB, so the test never touches that much.
        nwtest::heap_refusal log(0, size_t{1} << 30);
        const int32_t one_sample = 0;
        uint8_t code = 0xAA;
        int32_t st[2] = {-7, -7};
        EXPECT_EQ(ima_beam4(&one_sample, INT64_MAX, 0, 0, chunk, &code, st), IMA_ERR_NOMEM);
        EXPECT_EQ(code, 0xAA);
        EXPECT_EQ(st[0], -7);
        // Whatever is requested is the true size; a size beyond size_t is not asked for.
        const unsigned __int128 bytes = static_cast<unsigned __int128>(chunk) * 4;
        if (bytes > SIZE_MAX) {
            EXPECT_TRUE(log.sizes().empty());
        } else {
            EXPECT_EQ(log.sizes(), (std::vector<size_t>{static_cast<size_t>(bytes),
                                                        static_cast<size_t>(bytes)}));
        }
    }
}

// Samples far outside 16 bits: squared errors near 2^62, whose sums pass
// INT64_MAX. Costs saturate there (defined, no wrap); everything else matches
// exact arithmetic. The reference confirms each case does saturate.
TEST(BeamCostSaturation, HugeErrorsSaturateInsteadOfWrapping) {
    struct vec {
        const char *name;
        std::vector<int32_t> samples;
        int32_t predictor, step_index;
        int64_t chunk;
    };
    const vec cases[] = {
        {"minimum samples", {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}, 0, 0, 4},
        {"alternating extremes",
         {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 0, 5},
         INT32_MAX,
         88,
         3},
        {"saturated paths then in-range samples",
         {INT32_MAX, INT32_MAX, INT32_MAX, 100, -100, 7, 0, 0, 3},
         0,
         40,
         9},
        {"extreme predictor", {INT32_MIN, INT32_MIN, 0, 0}, INT32_MAX, 0, 2},
    };
    for (const vec &v : cases) {
        SCOPED_TRACE(v.name);
        const encoded got = beam(v.samples, v.predictor, v.step_index, v.chunk);
        const plain_result ref = plain_beam(v.samples, v.predictor, v.step_index, v.chunk);
        ASSERT_TRUE(ref.saturated) << "the case does not reach the limit";
        ASSERT_EQ(got.rc, IMA_OK);
        EXPECT_EQ(got.codes, ref.codes);
        EXPECT_EQ(got.predictor, ref.predictor);
        EXPECT_EQ(got.step_index, ref.step_index);
    }
}

// Generated signals: in range and beyond it, with in-range and wild starting
// predictors, over several chunk lengths.
std::vector<int32_t> test_signal(uint32_t seed, size_t n) {
    std::vector<int32_t> x = nwtest::signal(seed, n, seed * 7919u + 1);
    if (seed % 4 == 3) {
        std::mt19937 rng(seed);
        for (int32_t &v : x) {  // far outside 16 bits, some near the int32 limits
            const int pick = rng() % 8;
            v = pick == 0   ? INT32_MIN
                : pick == 1 ? INT32_MAX
                            : v * (1 + static_cast<int32_t>(rng() % 3000));
        }
    }
    return x;
}

TEST(BeamProperties, MatchesPlainReferenceAndDecodesToItsState) {
    for (uint32_t seed = 0; seed < 48; ++seed) {
        const size_t n = 200 + seed * 13;
        const std::vector<int32_t> x = test_signal(seed, n);
        const int32_t p0 = seed % 5 == 4 ? static_cast<int32_t>(seed * 2654435761u)
                                         : static_cast<int32_t>(seed * 1103) % 65536 - 32768;
        const int32_t s0 = static_cast<int32_t>(seed * 37 % 89);
        for (int64_t chunk : {int64_t{1}, int64_t{2}, int64_t{3}, int64_t{17}, int64_t{64},
                              static_cast<int64_t>(n) - 1, static_cast<int64_t>(n)}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " chunk " << chunk);
            const encoded got = beam(x, p0, s0, chunk);
            ASSERT_EQ(got.rc, IMA_OK);
            const plain_result ref = plain_beam(x, p0, s0, chunk);
            ASSERT_EQ(got.codes, ref.codes);
            ASSERT_EQ(got.predictor, ref.predictor);
            ASSERT_EQ(got.step_index, ref.step_index);
            for (uint8_t c : got.codes) ASSERT_LT(c, 16);
            const nwtest::decoded d =
                nwtest::table_decode(got.codes.data(), static_cast<int64_t>(n), p0, s0);
            EXPECT_EQ(d.predictor, got.predictor);
            EXPECT_EQ(d.step_index, got.step_index);
        }
    }
}

// With one sample per chunk the beam decides as the greedy encoder does.
TEST(BeamProperties, ChunkOneEqualsGreedyInRange) {
    for (uint32_t seed = 0; seed < 100; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const std::vector<int32_t> x =
            nwtest::signal(seed, 4000, seed + 101, seed % 3 ? 32767 : 3000);
        const int32_t p0 = static_cast<int32_t>(seed * 7877u % 65536) - 32768;
        const int32_t s0 = static_cast<int32_t>(seed % 89);
        std::vector<uint8_t> greedy(x.size());
        int32_t gs[2];
        ASSERT_EQ(ima_greedy(x.data(), static_cast<int64_t>(x.size()), p0, s0, greedy.data(), gs),
                  IMA_OK);
        const encoded got = beam(x, p0, s0, 1);
        ASSERT_EQ(got.rc, IMA_OK);
        ASSERT_EQ(got.codes, greedy);
        ASSERT_EQ(got.predictor, gs[0]);
        ASSERT_EQ(got.step_index, gs[1]);
    }
}

TEST(BeamProperties, ChunkBeyondCountEqualsChunkOfCount) {
    for (uint32_t seed = 0; seed < 20; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const size_t n = 100 + seed * 37;
        const std::vector<int32_t> x = test_signal(seed, n);
        const int64_t count = static_cast<int64_t>(n);
        const encoded whole = beam(x, 1000, 20, count);
        for (int64_t chunk : {count + 1, 2 * count, int64_t{1} << 40, INT64_MAX}) {
            nwtest::heap_refusal log;
            const encoded got = beam(x, 1000, 20, chunk);
            ASSERT_EQ(got.rc, IMA_OK);
            EXPECT_EQ(got.codes, whole.codes) << "chunk " << chunk;
            EXPECT_EQ(got.predictor, whole.predictor);
            EXPECT_EQ(got.step_index, whole.step_index);
            EXPECT_EQ(log.sizes(), (std::vector<size_t>{4 * n, 4 * n}));
        }
    }
}

// Calls that each cover whole chunks, chained through state_out, equal one call.
TEST(BeamContinuation, SplitAtChunkBoundariesMatchesOneCall) {
    for (uint32_t seed = 0; seed < 30; ++seed) {
        const size_t n = 500 + seed * 11;
        const std::vector<int32_t> x = test_signal(seed, n);
        const int32_t p0 = static_cast<int32_t>(seed * 313) - 4000,
                      s0 = static_cast<int32_t>(seed * 3 % 89);
        for (int64_t chunk : {int64_t{1}, int64_t{5}, int64_t{64}}) {
            const encoded whole = beam(x, p0, s0, chunk);
            std::mt19937 rng(seed);
            // Random cut points on chunk boundaries, the last piece any length.
            std::vector<uint8_t> parts(n, 0xAA);
            int32_t st[2] = {p0, s0};
            size_t at = 0;
            while (at < n) {
                const size_t len = std::min(n - at, static_cast<size_t>(chunk) * (rng() % 9));
                int32_t next[2];
                ASSERT_EQ(ima_beam4(x.data() + at, static_cast<int64_t>(len), st[0], st[1], chunk,
                                    parts.data() + at, next),
                          IMA_OK);
                st[0] = next[0];
                st[1] = next[1];
                at += len;
            }
            SCOPED_TRACE(testing::Message() << "seed " << seed << " chunk " << chunk);
            EXPECT_EQ(parts, whole.codes);
            EXPECT_EQ(st[0], whole.predictor);
            EXPECT_EQ(st[1], whole.step_index);
        }
    }
}

}  // namespace

namespace {

// A chunk beyond 2^29 samples, where 4 x position no longer fits in 32 bits.
// Needs about 7 GB and a few minutes, so it runs only on request
// (--gtest_also_run_disabled_tests). The signal is the decoding of random
// small codes, so a path of zero error exists and the beam must return it:
// a trace row read from the wrong place would break the reproduction.
TEST(BeamLongChunk, DISABLED_ChunkBeyondTwoToTheTwentyNine) {
    const int64_t n = (int64_t{1} << 29) + 1000;
    std::vector<int32_t> x(static_cast<size_t>(n));
    {
        std::mt19937 rng(29);
        nibwell::init_tables();
        int32_t p = 0, s = 0;
        for (int32_t &v : x) {
            // Codes 0..2 and 8..10 only: the signal stays far from the clamps.
            const int c = static_cast<int>(rng() % 3) + (p > 0 ? 8 : 0);
            p += nibwell::delta_table[s][c];
            s = nibwell::next_index_table[s][c];
            v = p;
        }
    }
    std::vector<uint8_t> codes(static_cast<size_t>(n));
    int32_t st[2];
    ASSERT_EQ(ima_beam4(x.data(), n, 0, 0, n, codes.data(), st), IMA_OK);
    int64_t p = 0;
    int32_t s = 0;
    for (int64_t t = 0; t < n; ++t) {
        const int c = codes[static_cast<size_t>(t)];
        p = std::clamp<int64_t>(p + nibwell::delta_table[s][c], -32768, 32767);
        s = nibwell::next_index_table[s][c];
        ASSERT_EQ(p, x[static_cast<size_t>(t)]) << "sample " << t;
    }
    EXPECT_EQ(st[0], p);
    EXPECT_EQ(st[1], s);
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
        for (int k = 0; k < 16; ++k)
            widest = std::max(widest, std::abs(nibwell::sorted_delta[i][k]));
        EXPECT_EQ(widest <= 32766, i < nibwell::kBeamShortRows) << "row " << i;
        if (i >= nibwell::kBeamShortRows) continue;
        const nibwell::beam_row &row = nibwell::beam_rows[i];
        for (int k = 0; k < 16; ++k) {
            const uint32_t w = row.window[k];
            EXPECT_EQ(static_cast<int16_t>(w & 0xffff), nibwell::sorted_delta[i][k])
                << i << "/" << k;
            EXPECT_EQ((w >> 16) & 0xff, static_cast<uint32_t>(nibwell::sorted_next_index[i][k]));
            EXPECT_EQ(w >> 24, static_cast<uint32_t>(nibwell::sorted_code[i][k]));
            EXPECT_EQ(row.window_below[k], k >= 1 && k <= 13 ? nibwell::sorted_delta[i][k] : 32767);
        }
        for (int k = 16; k < 20; ++k) EXPECT_EQ(row.window[k], 0u);
    }
}

}  // namespace
