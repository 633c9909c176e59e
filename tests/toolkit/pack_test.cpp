// Packing helpers, read back by the module's decoders.
#include <gtest/gtest.h>

#include <vector>

#include "blocks_support.h"
#include "nibwell_host.h"

namespace {

using blocktest::decode_codes;
using blocktest::next_random;

// The seed is taken by value, so the caller's generator state does not advance; masking with 15
// keeps every value a valid 4-bit code.
std::vector<uint8_t> random_codes(size_t n, uint32_t seed) {
    std::vector<uint8_t> c(n);
    for (auto &v : c) v = (uint8_t)(next_random(&seed) & 15);
    return c;
}

TEST(PackMono, NibbleStreamDecodesToTheCodesReconstruction) {
    for (int64_t n : {1, 2, 7, 200, 201}) {
        const std::vector<uint8_t> codes = random_codes((size_t)n, (uint32_t)n);
        const int64_t bytes = (n + 1) / 2;
        std::vector<uint8_t> packed((size_t)bytes + 1, 0xEE);
        nibwell_pack_mono(codes.data(), n, packed.data());
        EXPECT_EQ(packed[(size_t)bytes], 0xEE) << "write past (n + 1) / 2 bytes, n=" << n;
        if (n % 2) {
            EXPECT_EQ(packed[(size_t)bytes - 1] >> 4, 0) << "odd last byte, n=" << n;
        }
        // Decoding yields two samples per byte, so an odd n gives one extra from the padding
        // nibble. For n = 7 there are 4 bytes and 8 samples, and the resize below drops the
        // eighth.
        std::vector<int16_t> out((size_t)(2 * bytes));
        ASSERT_EQ(ima_pc_decode(packed.data(), bytes, IMA_PC_MONO, out.data()), NIBWELL_OK);
        out.resize((size_t)n);
        EXPECT_EQ(out, decode_codes(codes.data(), n, 0, 0)) << "n=" << n;
    }
}

TEST(PackStereo, EachChannelDecodesAsItsOwnStream) {
    const int64_t n = 333;
    const std::vector<uint8_t> left = random_codes(n, 5), right = random_codes(n, 6);
    // One byte holds one code of each channel, so n frames fill exactly n bytes even for odd n,
    // and the extra byte is a guard.
    std::vector<uint8_t> packed((size_t)n + 1, 0xEE);
    nibwell_pack_stereo(left.data(), right.data(), n, packed.data());
    EXPECT_EQ(packed[(size_t)n], 0xEE);
    std::vector<int16_t> out((size_t)(2 * n));
    ASSERT_EQ(ima_pc_decode(packed.data(), n, IMA_PC_STEREO, out.data()), NIBWELL_OK);
    // The stereo output is planar: n samples of left, then n of right.
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + n),
              decode_codes(left.data(), n, 0, 0));
    EXPECT_EQ(std::vector<int16_t>(out.begin() + n, out.end()),
              decode_codes(right.data(), n, 0, 0));
}

TEST(PackXboxBlock, EveryChannelCountDecodesFromItsHeaders) {
    for (int32_t ch = 1; ch <= IMA_XBOX_MAX_CHANNELS; ++ch) {
        uint32_t seed = 77u + (uint32_t)ch;
        std::vector<int16_t> first(ch);
        std::vector<int32_t> index(ch);
        for (int32_t j = 0; j < ch; ++j) {
            first[j] = (int16_t)(next_random(&seed) & 0xFFFF);
            index[j] = (int32_t)(next_random(&seed) % 89);
        }
        first[0] = -32768;  // the sign of the header's predictor
        const std::vector<uint8_t> codes = random_codes(63 * (size_t)ch, seed);
        // Each channel takes a 4-byte header and 32 data bytes. Those hold 64 nibbles, one more
        // than the 63 codes packed, plus a guard byte for the whole block.
        std::vector<uint8_t> block(36 * (size_t)ch + 1, 0xEE);
        nibwell_pack_xbox_block(ch, first.data(), index.data(), codes.data(), block.data());
        EXPECT_EQ(block[36 * (size_t)ch], 0xEE) << "write past the block, ch=" << ch;
        std::vector<int16_t> out(64 * (size_t)ch);
        ima_xbox_stats stats;
        ASSERT_EQ(ima_xbox_decode(block.data(), 36 * ch, ch, out.data(), &stats), NIBWELL_OK);
        EXPECT_EQ(stats.reserved_nonzero, 0);
        for (int32_t j = 0; j < ch; ++j) {
            std::vector<int16_t> want =
                decode_codes(&codes[63 * (size_t)j], 63, first[j], index[j]);
            // The header's predictor is itself the first output sample, which makes 64 samples
            // from 63 codes.
            want.insert(want.begin(), first[j]);
            EXPECT_EQ(std::vector<int16_t>(out.begin() + 64 * j, out.begin() + 64 * (j + 1)), want)
                << "ch=" << ch << " channel " << j;
            // Position 64, the high nibble of the channel's last data byte, is 0.
            EXPECT_EQ(block[4 * ch + 4 * (7 * ch + j) + 3] >> 4, 0) << "ch=" << ch;
        }
    }
}

}  // namespace
