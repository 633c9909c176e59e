// Nibble-stream decoder: worked vectors, argument handling, agreement with a
// plain table decode on random bytes, and the round trip with ima_greedy.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "guarded.h"
#include "nibwell.h"
#include "reference.h"

namespace {

using nwtest::guarded;
using nwtest::kGuard;
using nwtest::kSentinel;

std::vector<int16_t> repeat(std::vector<int16_t> head, int16_t tail, size_t total) {
    head.resize(total, tail);
    return head;
}

const std::vector<int16_t> kRise = {11, 41, 104, 240, 533, 1164, 2521, 5431, 11667, 25039, 32767};

std::vector<int16_t> negated(std::vector<int16_t> v) {
    for (int16_t &x : v) x = static_cast<int16_t>(x == 32767 ? -32768 : -x);
    return v;
}

struct Vector {
    const char *name;
    std::vector<uint8_t> bytes;
    int32_t layout;
    std::vector<int16_t> samples;
};

TEST(PcDecodeVectors, KnownStreams) {
    std::vector<int16_t> rise_then_fall = kRise;
    rise_then_fall.insert(rise_then_fall.end(), {32767, -28669, -32768});
    const Vector cases[] = {
        {"three bytes of code 7", {0x77, 0x77, 0x77}, IMA_PC_MONO, {11, 41, 104, 240, 533, 1164}},
        {"saturates at the top and stays", std::vector<uint8_t>(10, 0x77), IMA_PC_MONO,
         repeat(kRise, 32767, 20)},
        {"saturates at the bottom and stays", std::vector<uint8_t>(10, 0xFF), IMA_PC_MONO,
         repeat(negated(kRise), -32768, 20)},
        // -28669 comes from the clamped 32767, not from the unclamped sum.
        {"falls from the clamped predictor",
         {0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0xFF},
         IMA_PC_MONO,
         rise_then_fall},
        {"zero changes at step 0, mono", {0x00, 0x08, 0x80}, IMA_PC_MONO, {0, 0, 0, 0, 0, 0}},
        {"zero changes at step 0, stereo", {0x00, 0x08, 0x80}, IMA_PC_STEREO, {0, 0, 0, 0, 0, 0}},
        {"stereo is planar with independent channels",
         {0x70, 0x07},
         IMA_PC_STEREO,
         {0, 11, 11, 13}},
        {"stereo saturates each channel",
         {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F},
         IMA_PC_STEREO,
         [] {
             // Low nibbles (code 15) are channel one, high nibbles (code 7) two.
             std::vector<int16_t> v = repeat(negated(kRise), -32768, 12);
             const std::vector<int16_t> high = repeat(kRise, 32767, 12);
             v.insert(v.end(), high.begin(), high.end());
             return v;
         }()},
    };
    for (const Vector &c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t n = static_cast<int64_t>(c.bytes.size());
        guarded out(2 * c.bytes.size());
        ASSERT_EQ(ima_pc_decode(c.bytes.data(), n, c.layout, out.body()), IMA_OK);
        EXPECT_EQ(out.inside(), c.samples);
        EXPECT_TRUE(out.guards_intact());
    }
}

TEST(PcDecodeArguments, BadLayoutWritesNothing) {
    const uint8_t bytes[2] = {0x77, 0x77};
    for (int32_t layout : {0, 3, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(layout);
        guarded out(4);
        EXPECT_EQ(ima_pc_decode(bytes, 2, layout, out.body()), IMA_ERR_ARG);
        EXPECT_EQ(out.inside(), std::vector<int16_t>(4, kSentinel));
        EXPECT_TRUE(out.guards_intact());
    }
}

TEST(PcDecodeArguments, EmptyOrNegativeLengthWritesNothing) {
    const uint8_t bytes[2] = {0x77, 0x77};
    for (int32_t layout : {IMA_PC_MONO, IMA_PC_STEREO}) {
        for (int64_t n : {int64_t{0}, int64_t{-1}, int64_t{-2}, INT64_MIN}) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << " n " << n);
            guarded out(0);
            EXPECT_EQ(ima_pc_decode(bytes, n, layout, out.body()), IMA_OK);
            EXPECT_TRUE(out.guards_intact());
        }
    }
}

// Random bytes, some biased to large codes so that the step index climbs to
// 88, and runs that climb to the rails and sit there: both layouts agree
// with the plain reference decoder and stay inside 2n samples.
TEST(PcDecodeMatchesPlainDecoder, RandomBytesAndRailRuns) {
    for (uint32_t seed = 0; seed < 70; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        std::vector<uint8_t> bytes;
        if (seed < 40) {
            bytes.resize(1 + rng() % 700);
            for (uint8_t &b : bytes) b = static_cast<uint8_t>(seed % 3 ? rng() : (rng() | 0x44));
        } else {
            bytes = nwtest::coded_bytes(seed, 1 + (seed - 40) * 97);
        }
        const int64_t n = static_cast<int64_t>(bytes.size());
        for (int layout : {IMA_PC_MONO, IMA_PC_STEREO}) {
            guarded out(2 * bytes.size());
            ASSERT_EQ(ima_pc_decode(bytes.data(), n, layout, out.body()), IMA_OK);
            EXPECT_TRUE(out.guards_intact()) << "layout " << layout;
            EXPECT_EQ(out.inside(), nwtest::ref_pc_decode(bytes.data(), n, layout))
                << "layout " << layout;
        }
    }
}

// Nothing carries from one call to the next: after a stream that leaves the
// channels at a high step index, the next call still starts from (0, 0).
TEST(PcDecodeStateDoesNotCarry, SecondCallStartsFromZero) {
    const std::vector<uint8_t> first(50, 0x77), second = {0x70, 0x07, 0x12};
    for (int32_t layout : {IMA_PC_MONO, IMA_PC_STEREO}) {
        SCOPED_TRACE(layout);
        guarded fresh(6), after(6), scratch(100);
        ASSERT_EQ(ima_pc_decode(second.data(), 3, layout, fresh.body()), IMA_OK);
        ASSERT_EQ(ima_pc_decode(first.data(), 50, layout, scratch.body()), IMA_OK);
        ASSERT_EQ(ima_pc_decode(second.data(), 3, layout, after.body()), IMA_OK);
        EXPECT_EQ(after.inside(), fresh.inside());
    }
}

// ima_greedy's codes from (0, 0), packed two per byte by the test, decode to
// exactly the encoder's reconstructions; the last one is its final predictor.
TEST(PcDecodeRoundTrip, GreedyCodesMonoAndStereo) {
    for (uint32_t seed = 0; seed < 25; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const size_t n = 2 * (1 + seed * 37 % 1500);
        const std::vector<int32_t> xa = nwtest::signal(seed, n, seed);
        const std::vector<int32_t> xb = nwtest::signal(seed + 2, n, seed + 100);
        std::vector<uint8_t> ca(n), cb(n);
        int32_t sa[2], sb[2];
        ASSERT_EQ(ima_greedy(xa.data(), static_cast<int64_t>(n), 0, 0, ca.data(), sa), IMA_OK);
        ASSERT_EQ(ima_greedy(xb.data(), static_cast<int64_t>(n), 0, 0, cb.data(), sb), IMA_OK);
        const nwtest::decoded ra = nwtest::table_decode(ca.data(), static_cast<int64_t>(n), 0, 0);
        const nwtest::decoded rb = nwtest::table_decode(cb.data(), static_cast<int64_t>(n), 0, 0);
        ASSERT_EQ(ra.samples.back(), sa[0]);
        ASSERT_EQ(rb.samples.back(), sb[0]);

        // Mono: codes 2k and 2k + 1 of channel a share byte k, low nibble first.
        std::vector<uint8_t> mono(n / 2);
        for (size_t k = 0; k < n / 2; ++k)
            mono[k] = static_cast<uint8_t>(ca[2 * k] | ca[2 * k + 1] << 4);
        guarded m(n);
        ASSERT_EQ(ima_pc_decode(mono.data(), static_cast<int64_t>(n / 2), IMA_PC_MONO, m.body()),
                  IMA_OK);
        EXPECT_EQ(m.inside(), std::vector<int16_t>(ra.samples.begin(), ra.samples.end()));
        EXPECT_TRUE(m.guards_intact());

        // Stereo: byte k holds code k of channel a (low) and of channel b (high).
        std::vector<uint8_t> stereo(n);
        for (size_t k = 0; k < n; ++k) stereo[k] = static_cast<uint8_t>(ca[k] | cb[k] << 4);
        guarded s(2 * n);
        ASSERT_EQ(ima_pc_decode(stereo.data(), static_cast<int64_t>(n), IMA_PC_STEREO, s.body()),
                  IMA_OK);
        std::vector<int16_t> want(ra.samples.begin(), ra.samples.end());
        want.insert(want.end(), rb.samples.begin(), rb.samples.end());
        EXPECT_EQ(s.inside(), want);
        EXPECT_TRUE(s.guards_intact());
    }
}

}  // namespace
