// Xbox block decoder: worked blocks, argument and length handling, agreement
// with a plain position-by-position decoder, block independence, the ignored
// 64th code, and the discontinuity counter over ima_greedy streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <utility>
#include <vector>

#include "guarded.h"
#include "nibwell.h"
#include "reference.h"

namespace {

using nwtest::guarded;
using nwtest::kGuard;
using nwtest::kSentinel;
constexpr int64_t kJunk = 0x1234567890;

ima_xbox_stats junk_stats() {
    return {kJunk, kJunk, kJunk, kJunk, kJunk};
}

std::vector<int64_t> fields(const ima_xbox_stats &s) {
    return {s.blocks, s.clamped_indices, s.reserved_nonzero, s.discontinuities, s.trailing_bytes};
}

// Byte offset of code position q (1 .. 64) of channel j within a block, and
// whether it is the high nibble.
size_t code_byte(int channels, int j, int q, bool &high) {
    high = q % 2 == 0;
    return static_cast<size_t>(nwtest::xbox_code_byte(channels, j, q));
}

void put_code(std::vector<uint8_t> &block, int channels, int j, int q, unsigned c) {
    bool high;
    uint8_t &b = block[code_byte(channels, j, q, high)];
    b = static_cast<uint8_t>(high ? (b & 0x0F) | c << 4 : (b & 0xF0) | c);
}

void put_header(std::vector<uint8_t> &block, int j, int32_t p, int step, int reserved = 0) {
    block[4 * j] = static_cast<uint8_t>(p & 0xFF);
    block[4 * j + 1] = static_cast<uint8_t>((p >> 8) & 0xFF);
    block[4 * j + 2] = static_cast<uint8_t>(step);
    block[4 * j + 3] = static_cast<uint8_t>(reserved);
}

// The plain reference decoder of the support layer over a whole stream.
nwtest::xbox_reference plain_decode(const std::vector<uint8_t> &data, int channels) {
    return nwtest::ref_xbox_decode(data.data(), static_cast<int64_t>(data.size()), channels);
}

struct decoded_call {
    int32_t rc;
    std::vector<int16_t> out;
    ima_xbox_stats stats;
    bool guards_intact;
};

// Calls the export with an output of exactly channels * B * 64 samples between guards.
decoded_call decode(const std::vector<uint8_t> &data, int channels) {
    const int64_t len = static_cast<int64_t>(data.size());
    guarded out(static_cast<size_t>(channels * (len / (36 * channels)) * 64));
    decoded_call r{0, {}, junk_stats(), false};
    r.rc = ima_xbox_decode(data.data(), len, channels, out.body(), &r.stats);
    r.out = out.inside();
    r.guards_intact = out.guards_intact();
    return r;
}

// A random stream: headers with any predictor, step bytes 0 .. 255 (mostly in
// range), reserved bytes mostly 0, random codes; plus trailing bytes.
std::vector<uint8_t> random_stream(std::mt19937 &rng, int channels, int blocks, int trailing) {
    std::vector<uint8_t> data(static_cast<size_t>(36 * channels * blocks + trailing));
    for (uint8_t &b : data) b = static_cast<uint8_t>(rng());
    for (int b = 0; b < blocks; ++b) {
        for (int j = 0; j < channels; ++j) {
            uint8_t *h = data.data() + 36 * channels * b + 4 * j;
            if (rng() % 4) h[2] = static_cast<uint8_t>(rng() % 89);
            if (rng() % 3) h[3] = 0;
        }
    }
    return data;
}

struct Vector {
    const char *name;
    std::vector<uint8_t> data;
    int channels;
    std::vector<std::pair<int, int16_t>> samples;  // (index into out, value)
    std::vector<int64_t> stats;
};

std::vector<uint8_t> one_block(int32_t p, int step, std::vector<uint8_t> words) {
    std::vector<uint8_t> block(36, 0);
    put_header(block, 0, p, step);
    std::copy(words.begin(), words.end(), block.begin() + 4);
    return block;
}

TEST(XboxDecodeVectors, KnownBlocks) {
    std::vector<uint8_t> two(75, 0);
    put_header(two, 0, -32768, 0);
    put_header(two, 1, 32767, 88, 5);
    two[8] = 0x07;
    two[12] = 0x0F;
    const std::vector<uint8_t> first = one_block(1000, 10, {0x70, 0x08});
    std::vector<std::pair<int, int16_t>> first_samples = {{0, 1000}, {1, 1002}, {2, 1033},
                                                          {3, 1029}, {4, 1033}, {5, 1036},
                                                          {6, 1039}, {7, 1042}, {63, 1059}};
    const Vector cases[] = {
        {"one channel, predictor 1000 at step 10", first, 1, first_samples, {1, 0, 0, 0, 0}},
        {"two channels, saturation, reserved byte, trailing bytes",
         two,
         2,
         {{0, -32768},
          {1, -32757},
          {2, -32755},
          {3, -32754},
          {64, 32767},
          {65, -28669},
          {66, -24574},
          {67, -20850}},
         {1, 0, 1, 0, 3}},
        {"predictor 0x8000 is -32768",
         one_block(-32768, 0, {}),
         1,
         {{0, -32768}, {63, -32768}},
         {1, 0, 0, 0, 0}},
        {"predictor 0x7FFF is 32767",
         one_block(32767, 0, {}),
         1,
         {{0, 32767}, {63, 32767}},
         {1, 0, 0, 0, 0}},
        {"predictor 0xFFFF is -1", one_block(-1, 0, {}), 1, {{0, -1}, {63, -1}}, {1, 0, 0, 0, 0}},
        // Step byte 200 decodes as 88: code 7 adds 61436 and saturates.
        {"step index above 88 is clamped and counted",
         one_block(0, 200, {0x07}),
         1,
         {{0, 0}, {1, 32767}, {2, 32767}},
         {1, 1, 0, 0, 0}},
    };
    for (const Vector &c : cases) {
        SCOPED_TRACE(c.name);
        const decoded_call r = decode(c.data, c.channels);
        ASSERT_EQ(r.rc, IMA_OK);
        for (const auto &s : c.samples)
            EXPECT_EQ(r.out[s.first], s.second) << "out[" << s.first << "]";
        EXPECT_EQ(fields(r.stats), c.stats);
        EXPECT_TRUE(r.guards_intact);
        EXPECT_EQ(r.out, plain_decode(c.data, c.channels).pcm);
    }
}

TEST(XboxDecodeArguments, BadChannelCountTouchesNothing) {
    const std::vector<uint8_t> data(36 * 9, 0x11);
    for (int32_t channels : {0, 9, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(channels);
        guarded out(64 * 9);
        ima_xbox_stats stats = junk_stats();
        EXPECT_EQ(ima_xbox_decode(data.data(), static_cast<int64_t>(data.size()), channels,
                                  out.body(), &stats),
                  IMA_ERR_ARG);
        EXPECT_EQ(fields(stats), fields(junk_stats()));
        EXPECT_EQ(out.inside(), std::vector<int16_t>(64 * 9, kSentinel));
        EXPECT_TRUE(out.guards_intact());
    }
}

// No whole block: the record gets the truncated quotient and the remainder
// (both carry the length's sign), zero counters, and out is not written.
TEST(XboxDecodeLengths, NoWholeBlockDecodesNothing) {
    struct Case {
        int64_t length;
        int channels;
        int64_t blocks, trailing;
    };
    const Case cases[] = {
        {0, 1, 0, 0},
        {35, 1, 0, 35},
        {71, 2, 0, 71},
        {287, 8, 0, 287},
        {-1, 1, 0, -1},
        {-100, 1, -2, -28},
        {-100, 3, 0, -100},
        {-288, 8, -1, 0},
        {INT64_MIN, 1, -256204778801521550, -8},
        {INT64_MIN, 8, -32025597350190193, -224},
    };
    const std::vector<uint8_t> data(300, 0x33);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " channels " << c.channels);
        guarded out(0);
        ima_xbox_stats stats = junk_stats();
        EXPECT_EQ(ima_xbox_decode(data.data(), c.length, c.channels, out.body(), &stats), IMA_OK);
        EXPECT_EQ(fields(stats), (std::vector<int64_t>{c.blocks, 0, 0, 0, c.trailing}));
        EXPECT_TRUE(out.guards_intact());
    }
}

// Over random streams of 1 to 8 channels, with out-of-range step bytes,
// reserved bytes and trailing bytes: samples and record match the plain
// decoder, and exactly C * B * 64 samples are written.
TEST(XboxDecodeMatchesPlainDecoder, RandomStreams) {
    for (uint32_t seed = 0; seed < 120; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        const int channels = 1 + static_cast<int>(seed % 8);
        const int blocks = static_cast<int>(rng() % 6);
        const int trailing = static_cast<int>(rng() % (36 * channels));
        const std::vector<uint8_t> data = random_stream(rng, channels, blocks, trailing);
        const decoded_call r = decode(data, channels);
        const nwtest::xbox_reference want = plain_decode(data, channels);
        ASSERT_EQ(r.rc, IMA_OK);
        EXPECT_EQ(r.out, want.pcm);
        EXPECT_EQ(fields(r.stats), fields(want.stats));
        EXPECT_TRUE(r.guards_intact);
    }
}

// Every block decodes from its own header: the samples of a stream equal
// those of each block decoded alone, and the per-header counters add up.
TEST(XboxBlocksAreIndependent, StreamEqualsEachBlockAlone) {
    for (uint32_t seed = 0; seed < 40; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed + 1000);
        const int channels = 1 + static_cast<int>(seed % 8);
        const int blocks = 2 + static_cast<int>(rng() % 5);
        const std::vector<uint8_t> data = random_stream(rng, channels, blocks, 0);
        const decoded_call whole = decode(data, channels);
        ASSERT_EQ(whole.rc, IMA_OK);
        int64_t clamped = 0, reserved = 0;
        const size_t bytes = static_cast<size_t>(36 * channels);
        for (int b = 0; b < blocks; ++b) {
            const std::vector<uint8_t> block(data.begin() + b * bytes,
                                             data.begin() + (b + 1) * bytes);
            const decoded_call alone = decode(block, channels);
            ASSERT_EQ(alone.rc, IMA_OK);
            EXPECT_EQ(alone.stats.discontinuities, 0);
            clamped += alone.stats.clamped_indices;
            reserved += alone.stats.reserved_nonzero;
            for (int j = 0; j < channels; ++j) {
                const auto from = whole.out.begin() + (j * blocks + b) * 64;
                EXPECT_EQ(std::vector<int16_t>(from, from + 64),
                          std::vector<int16_t>(alone.out.begin() + j * 64,
                                               alone.out.begin() + (j + 1) * 64))
                    << "block " << b << " channel " << j;
            }
        }
        EXPECT_EQ(whole.stats.clamped_indices, clamped);
        EXPECT_EQ(whole.stats.reserved_nonzero, reserved);
    }
}

// The high nibble of byte 3 of word 7 is position 64: it changes no sample and
// no counter, while its neighbour, position 63, changes exactly one sample.
TEST(XboxPosition64, IsNeverDecoded) {
    for (uint32_t seed = 0; seed < 40; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed + 2000);
        const int channels = 1 + static_cast<int>(seed % 8);
        const int blocks = 1 + static_cast<int>(rng() % 4);
        std::vector<uint8_t> data = random_stream(rng, channels, blocks, 0);
        const decoded_call before = decode(data, channels);
        for (int b = 0; b < blocks; ++b) {
            std::vector<uint8_t> block(data.begin() + b * 36 * channels,
                                       data.begin() + (b + 1) * 36 * channels);
            for (int j = 0; j < channels; ++j) put_code(block, channels, j, 64, rng() % 16);
            std::copy(block.begin(), block.end(), data.begin() + b * 36 * channels);
        }
        const decoded_call after = decode(data, channels);
        EXPECT_EQ(after.out, before.out);
        EXPECT_EQ(fields(after.stats), fields(before.stats));

        // Position 63 of one channel in the last block: codes 7 and 15 move
        // the predictor in opposite directions, so exactly that sample differs.
        const int j = static_cast<int>(rng() % channels), b = blocks - 1;
        bool high;
        const size_t at = static_cast<size_t>(b * 36 * channels) + code_byte(channels, j, 63, high);
        ASSERT_FALSE(high);
        data[at] = static_cast<uint8_t>((data[at] & 0xF0) | 7);
        const decoded_call up = decode(data, channels);
        data[at] = static_cast<uint8_t>((data[at] & 0xF0) | 15);
        const decoded_call down = decode(data, channels);
        const size_t moved = static_cast<size_t>((j * blocks + b) * 64 + 63);
        for (size_t k = 0; k < up.out.size(); ++k) {
            if (k == moved) {
                EXPECT_NE(down.out[k], up.out[k]);
            } else {
                ASSERT_EQ(down.out[k], up.out[k]) << "sample " << k;
            }
        }
        EXPECT_EQ(fields(down.stats), fields(up.stats));
    }
}

// Blocks built from ima_greedy codes per channel: the header of each block is
// the coder state, then 63 codes, then a 64th code encoding the next block's
// first sample. Headers that continue the state after the 63rd code count no
// discontinuity; headers taken after the 64th count one wherever that code
// moved the state. Either way the samples are the encoder's reconstructions.
TEST(XboxDiscontinuities, CountedAgainstTheStateAfter63Codes) {
    for (uint32_t seed = 0; seed < 24; ++seed) {
        const int channels = 1 + static_cast<int>(seed % 8);
        const int blocks = 5;
        for (bool after_64 : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "seed " << seed << " channels " << channels
                         << (after_64 ? " headers after 64 codes" : " headers after 63 codes"));
            std::vector<uint8_t> data(static_cast<size_t>(36 * channels * blocks), 0);
            std::vector<int16_t> want(static_cast<size_t>(channels * blocks * 64));
            int64_t moved_by_64th = 0;
            for (int j = 0; j < channels; ++j) {
                const std::vector<int32_t> x =
                    nwtest::signal(seed + j, 64 * blocks + 1, seed * 8 + j);
                int32_t state[2] = {0, 0};
                for (int b = 0; b < blocks; ++b) {
                    std::vector<uint8_t> block(data.begin() + b * 36 * channels,
                                               data.begin() + (b + 1) * 36 * channels);
                    put_header(block, j, state[0], state[1]);
                    uint8_t codes[64];
                    int32_t s63[2], s64[2];
                    ASSERT_EQ(ima_greedy(&x[64 * b + 1], 63, state[0], state[1], codes, s63),
                              IMA_OK);
                    ASSERT_EQ(ima_greedy(&x[64 * b + 64], 1, s63[0], s63[1], codes + 63, s64),
                              IMA_OK);
                    for (int q = 1; q <= 64; ++q) put_code(block, channels, j, q, codes[q - 1]);
                    std::copy(block.begin(), block.end(), data.begin() + b * 36 * channels);

                    const nwtest::decoded d = nwtest::table_decode(codes, 63, state[0], state[1]);
                    ASSERT_EQ(d.predictor, s63[0]);
                    int16_t *dst = want.data() + (j * blocks + b) * 64;
                    dst[0] = static_cast<int16_t>(state[0]);
                    for (int q = 1; q <= 63; ++q) dst[q] = static_cast<int16_t>(d.samples[q - 1]);

                    const int32_t *next = after_64 ? s64 : s63;
                    if (b + 1 < blocks && (s64[0] != s63[0] || s64[1] != s63[1])) ++moved_by_64th;
                    state[0] = next[0];
                    state[1] = next[1];
                }
            }
            const decoded_call r = decode(data, channels);
            ASSERT_EQ(r.rc, IMA_OK);
            EXPECT_EQ(r.out, want);
            EXPECT_TRUE(r.guards_intact);
            EXPECT_EQ(fields(r.stats),
                      (std::vector<int64_t>{blocks, 0, 0, after_64 ? moved_by_64th : 0, 0}));
            if (after_64) {
                EXPECT_GT(moved_by_64th, 0);
            }
        }
    }
}

// A header whose step byte is above 88 continues a channel that ended at step
// 88 without a discontinuity, and decodes exactly as 88.
TEST(XboxDiscontinuities, ClampedStepIndexContinuesStep88) {
    for (int step : {89, 120, 255}) {
        SCOPED_TRACE(step);
        // Code 4 at step 88 keeps the step index and saturates: ends at (32767, 88).
        std::vector<uint8_t> data = one_block(0, 88, std::vector<uint8_t>(32, 0x44));
        // Codes 15 then 9 at step 88: 32767 - 61436, then 12286 lower, clamped.
        const std::vector<uint8_t> next = one_block(32767, step, {0x9F});
        data.insert(data.end(), next.begin(), next.end());
        const decoded_call r = decode(data, 1);
        ASSERT_EQ(r.rc, IMA_OK);
        EXPECT_EQ(fields(r.stats), (std::vector<int64_t>{2, 1, 0, 0, 0}));
        EXPECT_EQ(r.out[63], 32767);
        EXPECT_EQ(r.out[64], 32767);
        EXPECT_EQ(r.out[65], -28669);
        EXPECT_EQ(r.out[66], -32768);
        data[36 + 2] = 88;
        const decoded_call unclamped = decode(data, 1);
        EXPECT_EQ(unclamped.out, r.out);
        EXPECT_EQ(fields(unclamped.stats), (std::vector<int64_t>{2, 0, 0, 0, 0}));
    }
}

// Streams whose headers mostly continue the channel (as an encoder writes
// them), sometimes not, with out-of-range step indices and reserved bytes.
TEST(XboxDecodeMatchesPlainDecoder, ContinuingHeadersEveryChannelCount) {
    for (uint32_t seed = 0; seed < 48; ++seed) {
        const int C = 1 + static_cast<int>(seed % 8);
        std::mt19937 rng(seed);
        const int64_t B = 1 + rng() % 9;
        std::vector<uint8_t> d =
            nwtest::coded_bytes(seed, static_cast<size_t>(B * 36 * C + rng() % 40));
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

}  // namespace
