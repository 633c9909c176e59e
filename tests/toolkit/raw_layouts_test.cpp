// Headerless streams from a chosen start state, in either nibble order, stereo interleaved or
// in planar halves: the encoder's bytes read back by a plain unpacker written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "blocks_support.h"
#include "nibwell_host.h"

namespace {

using blocktest::decode_codes;

struct shape {
    int32_t channels, nibbles, planar, predictor, index;
};

nibwell_layout layout_of(const shape &s) {
    nibwell_layout l{};
    l.form = NIBWELL_FORM_RAW;
    l.channels = s.channels;
    l.nibbles = s.nibbles;
    l.planar = s.planar;
    l.start_predictor = s.predictor;
    l.start_index = s.index;
    return l;
}

// The codes of channel j in stream order, unpacked by the layout's own
// words: the earlier code in the high half when the order is high; planar
// halves are two mono streams one after the other.
std::vector<uint8_t> unpack(const std::vector<uint8_t> &bytes, const shape &s, int32_t j) {
    auto earlier = [&](uint8_t b) { return uint8_t(s.nibbles ? b >> 4 : b & 15); };
    auto later = [&](uint8_t b) { return uint8_t(s.nibbles ? b & 15 : b >> 4); };
    std::vector<uint8_t> codes;
    if (s.channels == 2 && !s.planar) {
        for (uint8_t b : bytes) codes.push_back(j == 0 ? earlier(b) : later(b));
        return codes;
    }
    const size_t half = s.channels == 2 ? bytes.size() / 2 : bytes.size();
    for (size_t k = j * half; k < (j + 1) * half; ++k) {
        codes.push_back(earlier(bytes[k]));
        codes.push_back(later(bytes[k]));
    }
    return codes;
}

const shape kShapes[] = {
    {1, NIBWELL_NIBBLES_LOW, 0, 0, 0},       {1, NIBWELL_NIBBLES_HIGH, 0, 0, 0},
    {1, NIBWELL_NIBBLES_HIGH, 0, -1234, 40}, {1, NIBWELL_NIBBLES_LOW, 0, 32767, 88},
    {2, NIBWELL_NIBBLES_LOW, 0, 0, 0},       {2, NIBWELL_NIBBLES_HIGH, 0, 500, 20},
    {2, NIBWELL_NIBBLES_LOW, 1, 0, 0},       {2, NIBWELL_NIBBLES_HIGH, 1, -32768, 60},
};

// Encoded, then unpacked and decoded by the plain coder from the start
// state: the toolkit's decoder gives the same samples, which are the
// encoder's own reconstructions (the codes of one call from that state).
TEST(RawLayouts, RoundTripsThroughAPlainUnpacker) {
    for (const shape &s : kShapes)
        for (int64_t frames : {1, 2, 999, 70001}) {
            SCOPED_TRACE(testing::Message() << s.channels << " ch, nibbles " << s.nibbles
                                            << ", planar " << s.planar << ", start " << s.predictor
                                            << "," << s.index << ", " << frames << " frames");
            const nibwell_layout l = layout_of(s);
            const std::vector<int16_t> pcm = blocktest::make_pcm(frames, s.channels, 3);
            nibwell_options o{};
            ASSERT_EQ(nibwell_preset(1, &o.encoder), NIBWELL_OK);
            const int64_t size = nibwell_file_size(&l, frames);
            ASSERT_GT(size, 0);
            std::vector<uint8_t> file(size_t(size) + 1, 0xA5);
            int64_t written = 0;
            ASSERT_EQ(nibwell_encode_file(&l, &o, pcm.data(), frames, file.data(), size, &written),
                      NIBWELL_OK);
            ASSERT_EQ(written, size);
            EXPECT_EQ(file.back(), 0xA5) << "write past the stream";
            file.pop_back();

            const int64_t decoded = nibwell_raw_frames(&l, written);
            ASSERT_GE(decoded, frames);
            ASSERT_LE(decoded, frames + 1);
            std::vector<int16_t> back(size_t(decoded * s.channels) + 1, 0x5A5A);
            ASSERT_EQ(nibwell_raw_decode(&l, file.data(), written, back.data(), decoded),
                      NIBWELL_OK);
            EXPECT_EQ(back.back(), 0x5A5A);
            for (int32_t j = 0; j < s.channels; ++j) {
                const std::vector<uint8_t> codes = unpack(file, s, j);
                ASSERT_EQ(int64_t(codes.size()), decoded);
                const std::vector<int16_t> want =
                    decode_codes(codes.data(), decoded, s.predictor, s.index);
                // What the encoder itself meant: its codes from the start state.
                std::vector<int32_t> x;
                for (int64_t t = 0; t < frames; ++t) x.push_back(pcm[size_t(t * s.channels + j)]);
                std::vector<uint8_t> own(x.size());
                int32_t end[2];
                ASSERT_EQ(nibwell_encode(&o.encoder, x.data(), nullptr, frames, s.predictor,
                                         s.index, own.data(), end, nullptr),
                          NIBWELL_OK);
                const std::vector<int16_t> meant =
                    decode_codes(own.data(), frames, s.predictor, s.index);
                for (int64_t t = 0; t < decoded; ++t) {
                    ASSERT_EQ(back[size_t(t * s.channels + j)], want[size_t(t)]) << j << " " << t;
                    if (t < frames) {
                        ASSERT_EQ(want[size_t(t)], meant[size_t(t)]) << j << " " << t;
                    }
                }
            }
        }
}

// A planar half is exactly what a mono encode of its channel gives, and the
// streaming objects, which cannot hold a half back, refuse planar.
TEST(RawLayouts, PlanarHalvesAreMonoStreams) {
    const shape s{2, NIBWELL_NIBBLES_HIGH, 1, 77, 9};
    const int64_t frames = 1001;
    const std::vector<int16_t> pcm = blocktest::make_pcm(frames, 2, 5);
    nibwell_options o{};
    // Progress runs once over the whole length, across both halves.
    std::vector<int64_t> seen;
    o.progress = [](void *user, int64_t done, int64_t total) {
        EXPECT_EQ(total, 1001);
        static_cast<std::vector<int64_t> *>(user)->push_back(done);
    };
    o.progress_user = &seen;
    nibwell_layout l = layout_of(s);
    std::vector<uint8_t> file(size_t(nibwell_file_size(&l, frames)));
    int64_t written = 0;
    ASSERT_EQ(nibwell_encode_file(&l, &o, pcm.data(), frames, file.data(), int64_t(file.size()),
                                  &written),
              NIBWELL_OK);
    ASSERT_EQ(written, 2 * ((frames + 1) / 2));
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), frames);
    o.progress = nullptr;
    nibwell_layout mono = l;
    mono.channels = 1;
    mono.planar = 0;
    for (int32_t j = 0; j < 2; ++j) {
        std::vector<int16_t> x;
        for (int64_t t = 0; t < frames; ++t) x.push_back(pcm[size_t(2 * t + j)]);
        std::vector<uint8_t> half(size_t(nibwell_file_size(&mono, frames)));
        ASSERT_EQ(nibwell_encode_file(&mono, &o, x.data(), frames, half.data(),
                                      int64_t(half.size()), &written),
                  NIBWELL_OK);
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + j * half.size(),
                                       file.begin() + (j + 1) * half.size()),
                  half)
            << "half " << j;
    }
    auto sink = [](void *, const uint8_t *, int64_t) { return int32_t(0); };
    nibwell_stream_encoder *e = reinterpret_cast<nibwell_stream_encoder *>(1);
    EXPECT_EQ(nibwell_stream_encoder_create(&l, &o, frames, sink, nullptr, &e), NIBWELL_ERR_ARG);
    EXPECT_EQ(e, nullptr);
    nibwell_stream_decoder *d = reinterpret_cast<nibwell_stream_decoder *>(1);
    EXPECT_EQ(nibwell_stream_decoder_create(&l, -1, nullptr, nullptr, &d), NIBWELL_ERR_ARG);
    EXPECT_EQ(d, nullptr);
    // Halves of an odd length cannot be split.
    EXPECT_EQ(nibwell_raw_frames(&l, 5), NIBWELL_ERR_FORMAT);
    std::vector<int16_t> out(16, 7);
    EXPECT_EQ(nibwell_raw_decode(&l, file.data(), 5, out.data(), 16), NIBWELL_ERR_FORMAT);
    EXPECT_EQ(out, std::vector<int16_t>(16, 7));
}

// The streaming decoder starts from the layout's state, for any split, as
// the whole-buffer call does.
TEST(RawLayouts, StreamingDecoderStartsFromTheGivenState) {
    std::vector<uint8_t> data(3001);
    uint32_t r = 9;
    for (auto &b : data) b = uint8_t(blocktest::next_random(&r));
    for (const shape &s : kShapes) {
        if (s.planar) continue;
        const nibwell_layout l = layout_of(s);
        const int64_t frames = nibwell_raw_frames(&l, int64_t(data.size()));
        std::vector<int16_t> whole(size_t(frames * s.channels));
        ASSERT_EQ(nibwell_raw_decode(&l, data.data(), int64_t(data.size()), whole.data(), frames),
                  NIBWELL_OK);
        struct gathered {
            int32_t channels;
            std::vector<int16_t> pcm;
        } got{s.channels, {}};
        auto take = [](void *user, const int16_t *pcm, int64_t n) {
            auto *g = static_cast<gathered *>(user);
            g->pcm.insert(g->pcm.end(), pcm, pcm + n * g->channels);
            return int32_t(0);
        };
        nibwell_stream_decoder *d = nullptr;
        ASSERT_EQ(nibwell_stream_decoder_create(&l, -1, take, &got, &d), NIBWELL_OK);
        for (size_t at = 0; at < data.size(); at += 700) {
            const size_t n = data.size() - at < 700 ? data.size() - at : 700;
            ASSERT_EQ(nibwell_stream_decoder_write(d, data.data() + at, int64_t(n)), NIBWELL_OK);
        }
        ASSERT_EQ(nibwell_stream_decoder_finish(d, -1), NIBWELL_OK);
        nibwell_stream_decoder_free(d);
        EXPECT_EQ(got.pcm, whole) << s.channels << " " << s.nibbles << " " << s.predictor;
    }
}

TEST(RawLayouts, StartStatesAndHalvesOutOfRangeAreRefused) {
    nibwell_layout bad[7];
    for (auto &l : bad) l = layout_of({2, 0, 0, 0, 0});
    bad[0].start_predictor = 32768;
    bad[1].start_predictor = -32769;
    bad[2].start_index = 89;
    bad[3].start_index = -1;
    bad[4].planar = 2;
    bad[5].channels = 1;
    bad[5].planar = 1;
    bad[6].form = NIBWELL_FORM_IMA_WAV;  // a block form has no start state of its own
    bad[6].rate = 8000;
    bad[6].start_index = 3;
    nibwell_options o{};
    const int16_t pcm[4] = {1, 2, 3, 4};
    uint8_t out[64] = {0};
    int64_t written = -7;
    for (const nibwell_layout &l : bad) {
        EXPECT_LT(nibwell_file_size(&l, 2), 0);
        EXPECT_EQ(nibwell_encode_file(&l, &o, pcm, 2, out, 64, &written), NIBWELL_ERR_ARG);
        EXPECT_EQ(written, -7);
        EXPECT_EQ(nibwell_raw_frames(&l, 4), NIBWELL_ERR_ARG);
    }
}

}  // namespace
