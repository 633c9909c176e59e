// Fuzz target for ima_xbox_decode: arbitrary bytes, lengths and channel
// counts. Oracle: the output fills exactly channels * blocks * 64 samples
// (guards around it), equals a plain decode of the block layout, equals each
// block decoded on its own, and the counters agree with the headers and the
// length.
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "nibwell.h"
#include "reference.h"

namespace {

// Fills the whole output buffer before the decode, so a stray write outside the produced samples
// shows unless it happens to store this same value.
constexpr int16_t kGuard = 0x5A5A;
constexpr int64_t kPad = 8;
constexpr int64_t kStatsGuard = -99;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    nwfuzz::reader in(data, size);
    const uint8_t chan_sel = in.byte();
    const uint8_t length_sel = in.byte();
    int32_t channels;
    // Selectors 0 to 223 give a valid count (10 gives 1 + 10 % 8 = 3), 224 to 239 pick from the
    // bad table, and the rest take any 32-bit value from the input.
    if (chan_sel < 224) {
        channels = 1 + chan_sel % 8;
    } else {
        static const int32_t bad[4] = {0, 9, -1, INT32_MIN};
        channels = chan_sel < 240 ? bad[chan_sel & 3] : in.take<int32_t>();
    }
    const std::vector<uint8_t> bytes(data + (size - in.left()), data + size);
    const int64_t avail = static_cast<int64_t>(bytes.size());
    int64_t length;
    switch (length_sel & 7) {
        case 0:  // shorter than the data by up to 31 bytes
            length = avail - (length_sel >> 3) > 0 ? avail - (length_sel >> 3) : 0;
            break;
        case 1:
            // Gives -1 down to -218 in steps of 7.
            length = -1 - 7 * static_cast<int64_t>(length_sel >> 3);
            break;
        case 2:
            length = length_sel & 8 ? INT64_MIN : 0;
            break;
        default:
            length = avail;
    }

    const bool good = channels >= 1 && channels <= 8;
    const int64_t block_bytes = good ? 36 * static_cast<int64_t>(channels) : 36;
    // Division truncates toward zero, so a negative length gives a zero or negative count: -218 /
    // 36 is -6, remainder -2. The decoder must report the same two numbers.
    const int64_t blocks = length / block_bytes;
    const int64_t produced = good && blocks > 0 ? blocks * 64 * channels : 0;
    std::vector<int16_t> out(static_cast<size_t>(produced + 2 * kPad), kGuard);
    int16_t *o = out.data() + kPad;
    ima_xbox_stats st = {kStatsGuard, kStatsGuard, kStatsGuard, kStatsGuard, kStatsGuard};
    const int32_t rc = ima_xbox_decode(bytes.data(), length, channels, o, &st);
    // A refused channel count must leave both the samples and the stats untouched.
    if (!good) {
        FUZZ_CHECK(rc == IMA_ERR_ARG);
        for (int16_t v : out) FUZZ_CHECK(v == kGuard);
        FUZZ_CHECK(st.blocks == kStatsGuard && st.clamped_indices == kStatsGuard &&
                   st.reserved_nonzero == kStatsGuard && st.discontinuities == kStatsGuard &&
                   st.trailing_bytes == kStatsGuard);
        return 0;
    }
    // With a valid channel count, zero and negative lengths must succeed too.
    FUZZ_CHECK(rc == IMA_OK);
    FUZZ_CHECK(st.blocks == blocks);
    FUZZ_CHECK(st.trailing_bytes == length - blocks * block_bytes);
    for (int64_t k = 0; k < kPad; ++k) {
        FUZZ_CHECK(out[k] == kGuard);
        FUZZ_CHECK(out[kPad + produced + k] == kGuard);
    }
    // Without a whole block there is no header to count from, and the reference is not consulted.
    if (blocks <= 0) {
        FUZZ_CHECK(st.clamped_indices == 0 && st.reserved_nonzero == 0 && st.discontinuities == 0);
        return 0;
    }

    const nwtest::xbox_reference e = nwtest::ref_xbox_decode(bytes.data(), length, channels);
    for (int64_t k = 0; k < produced; ++k) FUZZ_CHECK(o[k] == e.pcm[static_cast<size_t>(k)]);
    FUZZ_CHECK(st.clamped_indices == e.stats.clamped_indices);
    FUZZ_CHECK(st.reserved_nonzero == e.stats.reserved_nonzero);
    FUZZ_CHECK(st.discontinuities == e.stats.discontinuities);

    // Each block on its own gives the same samples: nothing carries over.
    int64_t clamped = 0, reserved = 0;
    std::vector<int16_t> one(static_cast<size_t>(64 * channels));
    for (int64_t b = 0; b < blocks && b < 16; ++b) {
        ima_xbox_stats s1;
        FUZZ_CHECK(ima_xbox_decode(bytes.data() + b * block_bytes, block_bytes, channels,
                                   one.data(), &s1) == IMA_OK);
        FUZZ_CHECK(s1.blocks == 1 && s1.discontinuities == 0 && s1.trailing_bytes == 0);
        clamped += s1.clamped_indices;
        reserved += s1.reserved_nonzero;
        // Output is planar, so a channel's samples are contiguous over all blocks. With 3 blocks,
        // channel 1, block 2, sample 5 is o[192 + 128 + 5] and one[64 + 5].
        for (int j = 0; j < channels; ++j)
            for (int q = 0; q < 64; ++q)
                FUZZ_CHECK(one[64 * j + q] == o[j * blocks * 64 + 64 * b + q]);
    }
    // The sums cover the whole input only if the loop above reached every block. Discontinuities
    // are left out, since a lone block must report 0.
    if (blocks <= 16) FUZZ_CHECK(clamped == st.clamped_indices && reserved == st.reserved_nonzero);
    return 0;
}
