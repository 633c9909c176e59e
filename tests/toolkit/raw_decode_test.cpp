// Headerless streams in both nibble orders, and one channel's codes decoded from any state.
#include <gtest/gtest.h>

#include <vector>

#include "blocks_support.h"
#include "nibwell_host.h"

namespace {

using blocktest::decode_codes;
using blocktest::next_random;

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> b(n);
    for (auto &v : b) v = (uint8_t)next_random(&seed);
    return b;
}

nibwell_layout raw(int32_t channels, int32_t nibbles) {
    // Zeroing the layout first matters: the reserved fields, block_align, the planar flag and the
    // start state must hold 0 here, and the refusal test below sets some of them one at a time.
    nibwell_layout l{};
    l.form = NIBWELL_FORM_RAW;
    l.channels = channels;
    l.nibbles = nibbles;
    return l;
}

// Every byte decodes, in the order the layout names, each channel from (0, 0),
// as a plain decoder reads the same codes.
TEST(RawDecode, EachLayoutDecodesLikeThePlainDecoder) {
    for (int32_t channels : {1, 2})
        for (int32_t nibbles : {NIBWELL_NIBBLES_LOW, NIBWELL_NIBBLES_HIGH})
            for (int64_t n : {0, 1, 2, 777}) {
                const std::vector<uint8_t> data = random_bytes(size_t(n), uint32_t(n + channels));
                std::vector<uint8_t> first, second;  // the codes in stream order
                for (uint8_t b : data) {
                    // The order decides which half comes first. Byte 0x3A gives 10 then 3 in low
                    // order, and 3 then 10 in high order.
                    const uint8_t lo = b & 15, hi = b >> 4;
                    first.push_back(nibbles == NIBWELL_NIBBLES_LOW ? lo : hi);
                    second.push_back(nibbles == NIBWELL_NIBBLES_LOW ? hi : lo);
                }
                std::vector<int16_t> want;
                // In mono both halves of a byte belong to one stream, so the codes are joined
                // before decoding. In stereo the first half is the left channel's code and the
                // second the right's, so each list is decoded by itself and the samples are
                // interleaved afterwards.
                if (channels == 1) {
                    std::vector<uint8_t> codes;
                    for (size_t k = 0; k < data.size(); ++k) {
                        codes.push_back(first[k]);
                        codes.push_back(second[k]);
                    }
                    want = decode_codes(codes.data(), int64_t(codes.size()), 0, 0);
                } else {
                    const std::vector<int16_t> a = decode_codes(first.data(), n, 0, 0),
                                               b = decode_codes(second.data(), n, 0, 0);
                    for (int64_t k = 0; k < n; ++k) {
                        want.push_back(a[size_t(k)]);
                        want.push_back(b[size_t(k)]);
                    }
                }
                const nibwell_layout l = raw(channels, nibbles);
                const int64_t frames = nibwell_raw_frames(&l, n);
                ASSERT_EQ(frames, channels == 1 ? 2 * n : n);
                // The extra element is a guard. It also keeps the buffer non-empty when n is 0, so
                // the check on back() stays valid.
                std::vector<int16_t> out(size_t(frames * channels) + 1, 0x5A5A);
                ASSERT_EQ(nibwell_raw_decode(&l, data.data(), n, out.data(), frames), NIBWELL_OK);
                EXPECT_EQ(out.back(), 0x5A5A) << "write past the frames";
                out.pop_back();
                EXPECT_EQ(out, want) << channels << " channel(s), order " << nibbles << ", " << n;
            }
}

// The encoder writes the order the decoder reads: the high-nibble file is
// the low-nibble file with each byte's halves swapped, and an odd mono
// stream's last code sits in the high half with a 0 beside it.
TEST(RawDecode, TheEncodersOrderIsTheDecodersOrder) {
    for (int32_t channels : {1, 2}) {
        const int64_t frames = 1001;
        const std::vector<int16_t> pcm = blocktest::make_pcm(frames, channels, 8);
        nibwell_options o{};
        std::vector<uint8_t> files[2];
        for (int32_t nibbles : {NIBWELL_NIBBLES_LOW, NIBWELL_NIBBLES_HIGH}) {
            const nibwell_layout l = raw(channels, nibbles);
            // The nibble constants double as indices here: files[0] is the low order and files[1]
            // the high order, which the swap check at the end relies on.
            std::vector<uint8_t> &file = files[nibbles];
            file.resize(size_t(nibwell_file_size(&l, frames)));
            int64_t written = 0;
            ASSERT_EQ(nibwell_encode_file(&l, &o, pcm.data(), frames, file.data(),
                                          int64_t(file.size()), &written),
                      NIBWELL_OK);
            // The decoder cannot tell padding from data. For mono, 1001 frames make 501 bytes,
            // which decode to 1002 frames, so back is sized from the bytes written and only the
            // first 1001 frames are compared.
            std::vector<int16_t> back(size_t(nibwell_raw_frames(&l, written) * channels));
            ASSERT_EQ(nibwell_raw_decode(&l, file.data(), written, back.data(),
                                         nibwell_raw_frames(&l, written)),
                      NIBWELL_OK);
            // The greedy codes' reconstructions, channel by channel.
            for (int32_t j = 0; j < channels; ++j) {
                std::vector<int32_t> x;
                for (int64_t t = 0; t < frames; ++t) x.push_back(pcm[size_t(t * channels + j)]);
                std::vector<uint8_t> codes(x.size());
                int32_t state[2];
                // The zeroed options are expected to give the plain greedy codes from state (0,
                // 0), so a separate greedy run on each channel predicts what the file decodes to.
                ASSERT_EQ(ima_greedy(x.data(), frames, 0, 0, codes.data(), state), NIBWELL_OK);
                const std::vector<int16_t> y = decode_codes(codes.data(), frames, 0, 0);
                for (int64_t t = 0; t < frames; ++t)
                    ASSERT_EQ(back[size_t(t * channels + j)], y[size_t(t)]) << t;
            }
        }
        ASSERT_EQ(files[0].size(), files[1].size());
        // The cast drops the bits shifted above the byte: 0x3A becomes 0x3A3 and then 0xA3.
        for (size_t k = 0; k < files[0].size(); ++k)
            ASSERT_EQ(files[1][k], uint8_t(files[0][k] << 4 | files[0][k] >> 4)) << k;
        if (channels == 1) {
            EXPECT_EQ(files[1].back() & 15, 0);
        }
    }
}

TEST(RawDecode, BadLayoutsAndShortOutputsWriteNothing) {
    nibwell_layout ima = raw(1, 0), none = raw(0, 0), three = raw(3, 0), order2 = raw(1, 2),
                   reserved = raw(2, 0), aligned = raw(1, 0);
    ima.form = NIBWELL_FORM_IMA_WAV;
    reserved.reserved[0] = 1;
    aligned.block_align = 256;
    const uint8_t data[4] = {1, 2, 3, 4};
    // Each layout departs from a valid one in a single respect, and the data and output size stay
    // the same throughout, so the refusal can be tied to that field.
    for (const nibwell_layout &l : {ima, none, three, order2, reserved, aligned}) {
        std::vector<int16_t> out(16, 7);
        EXPECT_EQ(nibwell_raw_frames(&l, 4), NIBWELL_ERR_ARG);
        EXPECT_EQ(nibwell_raw_decode(&l, data, 4, out.data(), 16), NIBWELL_ERR_ARG);
        EXPECT_EQ(out, std::vector<int16_t>(16, 7));
    }
    EXPECT_EQ(nibwell_raw_frames(nullptr, 4), NIBWELL_ERR_ARG);
    const nibwell_layout mono = raw(1, NIBWELL_NIBBLES_HIGH);
    EXPECT_EQ(nibwell_raw_frames(&mono, -1), NIBWELL_ERR_ARG);
    std::vector<int16_t> out(16, 7);
    // Four mono bytes need 8 frames and the room given is 7. The call must refuse as a whole and
    // not fill the part that fits.
    EXPECT_EQ(nibwell_raw_decode(&mono, data, 4, out.data(), 7), NIBWELL_ERR_SPACE);
    EXPECT_EQ(out, std::vector<int16_t>(16, 7));
}

// nibwell_decode is nibwell_encode's inverse: from any state, in pieces.
TEST(DecodeCodes, ContinuesFromAnyStateAcrossCalls) {
    const std::vector<uint8_t> codes = random_bytes(600, 4);  // high bits ignored
    std::vector<uint8_t> low;
    for (uint8_t c : codes) low.push_back(c & 15);
    // The starts include both ends of the predictor range and the largest step index, so clamping
    // is exercised from the first codes on.
    const int32_t starts[][2] = {{0, 0}, {-32768, 88}, {32767, 40}, {1234, 7}};
    for (const auto &s : starts) {
        int32_t end_index;
        const std::vector<int16_t> want = decode_codes(low.data(), 600, s[0], s[1], &end_index);
        std::vector<int16_t> out(601, 0x5A5A);
        int32_t state[2] = {s[0], s[1]};
        // The pieces are codes [0, 1), [1, 250), [250, 599) and [599, 600), so a single code is
        // decoded at both ends of the run.
        for (int64_t at : {0, 1, 250, 599}) {
            const int64_t next = at == 0 ? 1 : (at == 1 ? 250 : (at == 250 ? 599 : 600));
            // The start state is passed by value and the end state is written to the same array,
            // so each piece picks up where the last one stopped.
            ASSERT_EQ(nibwell_decode(codes.data() + at, next - at, state[0], state[1],
                                     out.data() + at, state),
                      NIBWELL_OK);
        }
        EXPECT_EQ(out.back(), 0x5A5A);
        out.pop_back();
        EXPECT_EQ(out, want) << s[0] << "," << s[1];
        EXPECT_EQ(state[0], want.back());
        EXPECT_EQ(state[1], end_index);
    }
    int16_t sample = 7;
    int32_t state[2] = {-7, -7};
    // These lie one step outside the accepted ranges, -32768 to 32767 for the predictor and 0 to
    // 88 for the index. A refusal must leave both the sample and the state as they were.
    for (const auto &bad : {std::vector<int32_t>{32768, 0}, std::vector<int32_t>{-32769, 0},
                            std::vector<int32_t>{0, 89}, std::vector<int32_t>{0, -1}}) {
        EXPECT_EQ(nibwell_decode(codes.data(), 1, bad[0], bad[1], &sample, state), NIBWELL_ERR_ARG);
        EXPECT_EQ(sample, 7);
        EXPECT_EQ(state[0], -7);
    }
    // No codes is a valid request: the end state is then the start state, which replaces the -7
    // values.
    ASSERT_EQ(nibwell_decode(codes.data(), 0, 5, 6, &sample, state), NIBWELL_OK);
    EXPECT_EQ(state[0], 5);
    EXPECT_EQ(state[1], 6);
}

}  // namespace
