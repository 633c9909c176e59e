// The streaming decoder: any split gives the samples of a plain decoder;
// frames held back until the length is known; the Xbox counters the same
// for any split; lengths refused and failures kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks_support.h"
#include "nibwell_host.h"
#include "stream_support.h"

namespace {

using namespace blocktest;
using namespace streamtest;

// IMA blocks decoded by the tests' own coder, each from its header.
std::vector<int16_t> reference_ima(const std::vector<uint8_t> &data, int32_t ch,
                                   int32_t block_align) {
    std::vector<int16_t> out;
    for (size_t off = 0; off < data.size(); off += (size_t)block_align) {
        // The last block may be shorter than block_align; rem is what it really holds.
        const int64_t rem = std::min<int64_t>(block_align, (int64_t)(data.size() - off));
        if (rem < 4 * ch) break;
        // One frame comes from the header and eight from each whole group of one 4-byte word per
        // channel. Mono with 256 bytes gives 1 + 8 * (252 / 4) = 505; a stereo tail of 40 bytes
        // gives 1 + 8 * (32 / 8) = 33. Bytes that do not fill a group are dropped.
        const int64_t n = 1 + 8 * ((rem - 4 * ch) / (4 * ch));
        std::vector<int16_t> block((size_t)(n * ch));
        for (int32_t j = 0; j < ch; ++j) {
            const uint8_t *h = data.data() + off + 4 * j;
            // The predictor is signed and little-endian, and the step index is the third byte.
            // Random data puts values up to 255 there, so the index is clamped to 88 before the
            // step table is used.
            coder c{(int16_t)(h[0] | h[1] << 8), h[2] > 88 ? 88 : h[2]};
            block[(size_t)j] = (int16_t)c.p;
            for (int64_t k = 0; k + 1 < n; ++k) {
                // Channels alternate in 4-byte words of eight codes, low nibble first. For ch = 2,
                // j = 1, k = 11 the word starts 4 * (1 * 2 + 1) = 12 bytes after the 8 header
                // bytes, and the code is the high nibble of its byte 1, at off + 21.
                const uint8_t b = data[off + 4 * ch + 4 * ((k / 8) * ch + j) + (k % 8) / 2];
                block[(size_t)((k + 1) * ch + j)] = (int16_t)c.step(k & 1 ? b >> 4 : b & 15);
            }
        }
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// IMA4 packets by the tests' own coder, as FFmpeg reads a header: the
// running state is kept when the header names its step index and a
// predictor within 127 of its own. Bytes after the last whole packet give
// nothing.
std::vector<int16_t> reference_ima4(const std::vector<uint8_t> &data, int32_t ch) {
    // One state per channel outlives the packets, because a header may leave it as it is.
    std::vector<coder> held((size_t)ch, coder{0, 0});
    // Two header bytes and 32 bytes of codes per channel, which is 64 frames.
    const size_t packet = (size_t)(34 * ch);
    std::vector<int16_t> out;
    for (size_t off = 0; off + packet <= data.size(); off += packet) {
        std::vector<int16_t> frames((size_t)(64 * ch));
        for (int32_t j = 0; j < ch; ++j) {
            const uint8_t *p = data.data() + off + 34 * j;
            // The header is big-endian: the top nine bits are the predictor, the low seven the
            // step index. Bytes 0x12 0x9A give predictor 0x1280 = 4736 and index 26.
            const int32_t predictor = (int16_t)((p[0] << 8 | p[1]) & 0xFF80), index = p[1] & 0x7F;
            coder &c = held[(size_t)j];
            // The header lacks the low seven bits of the predictor, so the running state is the
            // more exact one while both agree. With the header 4736 and index 26, a held predictor
            // of 4800 at index 26 is kept, being 64 away; 4900 would be replaced. The index is
            // compared before it is clamped.
            if (index != c.i || predictor - c.p > 127 || c.p - predictor > 127)
                c = coder{predictor, index > 88 ? 88 : index};
            for (int32_t t = 0; t < 64; ++t)
                frames[(size_t)(t * ch + j)] =
                    (int16_t)c.step(t & 1 ? p[2 + t / 2] >> 4 : p[2 + t / 2] & 15);
        }
        out.insert(out.end(), frames.begin(), frames.end());
    }
    return out;
}

// Xbox blocks by the module, interleaved; *stats its counters.
std::vector<int16_t> reference_xbox(const std::vector<uint8_t> &data, int32_t ch,
                                    ima_xbox_stats *stats) {
    const int64_t blocks = (int64_t)data.size() / (36 * ch);
    // The extra element keeps planar non-empty when there is no whole block, so data() still
    // points at storage; out is made without it.
    std::vector<int16_t> planar((size_t)(blocks * 64 * ch) + 1), out(planar.size() - 1);
    EXPECT_EQ(ima_xbox_decode(data.data(), (int64_t)data.size(), ch, planar.data(), stats), IMA_OK);
    // Each channel is one run of blocks * 64 samples. With three stereo blocks, frame 5 of channel
    // 1 moves from planar[197] to out[11].
    for (int64_t t = 0; t < blocks * 64; ++t)
        for (int32_t j = 0; j < ch; ++j)
            out[(size_t)(t * ch + j)] = planar[(size_t)(j * blocks * 64 + t)];
    return out;
}

// A headerless stream by the module, its high-nibble orders turned into
// the low ones first.
std::vector<int16_t> reference_raw(std::vector<uint8_t> data, int32_t ch, int32_t nibbles) {
    const int64_t n = (int64_t)data.size();
    // data was passed by value, so the swap stays local; 0x3A becomes 0xA3.
    if (nibbles == NIBWELL_NIBBLES_HIGH)
        for (uint8_t &b : data) b = (uint8_t)(b << 4 | b >> 4);
    std::vector<int16_t> planar((size_t)(2 * n) + 1), out((size_t)(2 * n));
    EXPECT_EQ(ima_pc_decode(data.data(), n, ch == 1 ? IMA_PC_MONO : IMA_PC_STEREO, planar.data()),
              IMA_OK);
    if (ch == 1) return std::vector<int16_t>(planar.begin(), planar.end() - 1);
    // The swap above also swapped the channels back into place.
    for (int64_t k = 0; k < n; ++k) {
        // The second channel starts n samples in: with n = 10 and k = 3, planar[3] and planar[13]
        // become out[6] and out[7].
        out[(size_t)(2 * k)] = planar[(size_t)k];
        out[(size_t)(2 * k + 1)] = planar[(size_t)(n + k)];
    }
    return out;
}

// result is the first failure, or NIBWELL_OK after a finished stream. frames is the decoder's own
// count, kept apart from pcm so that the two can be checked against each other.
struct decoded {
    std::vector<int16_t> pcm;
    int32_t result;
    int64_t frames;
    nibwell_xbox_stats stats;
};

// Feeds data in the given pieces; the length at create and at finish.
decoded stream_decode(const nibwell_layout &l, const std::vector<uint8_t> &data,
                      const std::vector<int64_t> &pieces, int64_t known, int64_t final_length) {
    decoded d{};
    collected<int16_t> out;
    out.width = l.channels;
    nibwell_stream_decoder *s = nullptr;
    d.result = nibwell_stream_decoder_create(&l, known, collect<int16_t>, &out, &s);
    EXPECT_EQ(d.result, NIBWELL_OK);
    int64_t at = 0;
    for (int64_t n : pieces) {
        // After a failure nothing more is written and finish is skipped, so a later call cannot
        // replace the first error.
        if (d.result == NIBWELL_OK) d.result = nibwell_stream_decoder_write(s, data.data() + at, n);
        at += n;
    }
    if (d.result == NIBWELL_OK) d.result = nibwell_stream_decoder_finish(s, final_length);
    // The count and the counters live in the decoder, so they are read before it is freed.
    d.frames = nibwell_stream_decoder_frames(s);
    nibwell_stream_decoder_xbox_stats(s, &d.stats);
    nibwell_stream_decoder_free(s);
    d.pcm = out.items;
    return d;
}

// block_align and nibbles stay 0 for the forms that take no such setting.
struct decode_case {
    const char *name;
    int32_t form, channels, block_align, nibbles;
};

const decode_case kCases[] = {
    {"ima mono", NIBWELL_FORM_IMA_WAV, 1, 256, 0},
    {"ima stereo", NIBWELL_FORM_IMA_WAV, 2, 2048, 0},
    {"ima 3 channels", NIBWELL_FORM_IMA_WAV, 3, 3 * 36, 0},
    {"xbox mono", NIBWELL_FORM_XBOX_WAV, 1, 0, 0},
    {"xbox 6 channels", NIBWELL_FORM_XBOX_WAV, 6, 0, 0},
    {"raw mono", NIBWELL_FORM_RAW, 1, 0, NIBWELL_NIBBLES_LOW},
    {"raw mono high", NIBWELL_FORM_RAW, 1, 0, NIBWELL_NIBBLES_HIGH},
    {"raw stereo", NIBWELL_FORM_RAW, 2, 0, NIBWELL_NIBBLES_LOW},
    {"raw stereo high", NIBWELL_FORM_RAW, 2, 0, NIBWELL_NIBBLES_HIGH},
    {"ima4 mono", NIBWELL_FORM_IMA4_CAF, 1, 0, 0},
    {"ima4 5 channels", NIBWELL_FORM_IMA4_AIFF, 5, 0, 0},
};

// Only the Xbox branch writes to *stats; for other forms the caller's zeros remain.
std::vector<int16_t> reference(const decode_case &c, const std::vector<uint8_t> &data,
                               ima_xbox_stats *stats) {
    if (c.form == NIBWELL_FORM_IMA_WAV) return reference_ima(data, c.channels, c.block_align);
    if (c.form == NIBWELL_FORM_XBOX_WAV) return reference_xbox(data, c.channels, stats);
    if (c.form == NIBWELL_FORM_IMA4_CAF || c.form == NIBWELL_FORM_IMA4_AIFF)
        return reference_ima4(data, c.channels);
    return reference_raw(data, c.channels, c.nibbles);
}

nibwell_layout layout_of(const decode_case &c) {
    nibwell_layout l = layout(c.form, c.channels, c.block_align);
    l.nibbles = c.nibbles;
    return l;
}

// Random bytes decode like any data: every header value, every code.
std::vector<uint8_t> random_bytes(int64_t n, uint32_t seed) {
    std::vector<uint8_t> data((size_t)n);
    uint32_t r = seed;
    for (uint8_t &b : data) b = (uint8_t)next_random(&r);
    return data;
}

TEST(StreamDecoder, AnySplitDecodesAsThePlainDecoder) {
    for (const decode_case &c : kCases) {
        const nibwell_layout l = layout_of(c);
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            uint32_t r = seed;
            // Seeds 1 and 2 give fewer than 300 bytes, which can be less than one block of the
            // 2048-byte case; the other seeds give at least 100000.
            const int64_t n = seed < 3 ? next_random(&r) % 300 : 100000 + next_random(&r) % 5000;
            const std::vector<uint8_t> data = random_bytes(n, seed);
            ima_xbox_stats want_stats{};
            const std::vector<int16_t> want = reference(c, data, &want_stats);
            const int64_t frames = (int64_t)want.size() / c.channels;
            // The length: the data's, given first; known only at the end,
            // inside the last block; or given first and shorter.
            const int64_t known = seed % 3 == 0   ? frames
                                  : seed % 3 == 1 ? NIBWELL_WAV_UNKNOWN
                                                  : frames * 2 / 3;
            const int64_t length = seed % 3 == 1 && frames > 0 ? frames - 1 : -1;
            // With 90 frames, seeds 1 and 4 keep 89 by the length at finish, seeds 2 and 5 keep 60
            // by the length at create, and seeds 3 and 6 keep all 90.
            const int64_t kept_frames = length >= 0 ? length : known >= 0 ? known : frames;
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed) + ", " +
                         std::to_string(n) + " bytes, length " + std::to_string(length));
            // A finish length one frame short would fall below what the callback already received,
            // and such a length is refused.
            if (c.form == NIBWELL_FORM_RAW && length >= 0) continue;  // handed out as they come
            const decoded got = stream_decode(l, data, random_split(n, seed), known, length);
            ASSERT_EQ(got.result, NIBWELL_OK);
            const size_t kept = (size_t)(kept_frames * c.channels);
            EXPECT_TRUE(got.pcm == std::vector<int16_t>(want.begin(), want.begin() + kept));
            EXPECT_EQ(got.frames * c.channels, (int64_t)kept);
            if (c.form == NIBWELL_FORM_XBOX_WAV) {
                // The counters cover the whole data even where the length given at create cut the
                // samples to two thirds.
                EXPECT_EQ(got.stats.blocks, want_stats.blocks);
                EXPECT_EQ(got.stats.trailing_bytes, want_stats.trailing_bytes);
                EXPECT_EQ(got.stats.discontinuities, want_stats.discontinuities);
            }
        }
    }
}

// The module counts a discontinuity only between blocks of one call, so
// each seam between pieces and between the decoder's runs is a place to
// lose or double one: headers made odd at and around the seams, pieces cut
// at those seams and one byte either side.
TEST(StreamDecoder, XboxCountersAreTheSameForAnySplit) {
    for (int32_t ch : {1, 2, 8}) {
        const int64_t block = 36 * ch, blocks = 200;
        // Encoded audio rather than random bytes, so that the odd headers are mainly the ones
        // altered below.
        std::vector<uint8_t> file =
            encode(layout(NIBWELL_FORM_XBOX_WAV, ch), options(NIBWELL_GREEDY, 1, 1),
                   make_pcm(blocks * 64, ch, (uint32_t)ch));
        nibwell_wav_info info;
        ASSERT_EQ(nibwell_wav_parse(file.data(), (int64_t)file.size(), &info, nullptr), NIBWELL_OK);
        std::vector<uint8_t> data(file.begin() + info.data_offset,
                                  file.begin() + info.data_offset + info.data_length);
        for (int64_t b : {1, 2, 63, 64, 65, 100, 127, 128, 129, 199}) {
            // The channel whose header is altered varies with the block. In stereo, block 65 has
            // its second header at 65 * 72 + 4 = 4684.
            uint8_t *h = data.data() + b * block + 4 * (b % ch);
            // Moves the predictor by 64. Odd blocks also get a step index above 88, and blocks 63
            // and 129 a nonzero fourth byte, so each of the counters compared below has something
            // to count.
            h[0] ^= 0x40;
            if (b % 2) h[2] = 100;
            if (b % 3 == 0) h[3] = 7;
        }
        // 17 bytes are less than the smallest block of 36, so they can only be counted as
        // trailing.
        data.resize(data.size() + 17, 0x33);
        ima_xbox_stats want{};
        reference_xbox(data, ch, &want);
        // Makes sure the altered headers really are counted; otherwise the comparisons could pass
        // on nothing but zeros.
        ASSERT_GT(want.discontinuities, 5);
        std::vector<std::vector<int64_t>> splits = {{(int64_t)data.size()}};
        for (int64_t shift : {-1, 0, 1}) {
            std::vector<int64_t> pieces;
            int64_t at = 0;
            for (int64_t b : {1, 2, 64, 65, 128, 129, 199}) {
                // Pieces are lengths, so the previous cut is subtracted. In mono with shift -1 the
                // cuts at 35, 71 and 2303 give pieces of 35, 36 and 2232 bytes.
                pieces.push_back(b * block + shift - at);
                at = b * block + shift;
            }
            pieces.push_back((int64_t)data.size() - at);
            splits.push_back(pieces);
        }
        for (uint32_t seed = 1; seed <= 4; ++seed)
            splits.push_back(random_split((int64_t)data.size(), seed));
        // One byte per write, so every header and every block is put together from separate calls.
        std::vector<int64_t> bytes((size_t)data.size(), 1);
        splits.push_back(bytes);
        for (size_t k = 0; k < splits.size(); ++k)
            for (int64_t known : {int64_t(-1), blocks * 64, int64_t(0)}) {
                SCOPED_TRACE(std::to_string(ch) + " channels, split " + std::to_string(k) +
                             ", length " + std::to_string(known));
                const decoded got =
                    stream_decode(layout(NIBWELL_FORM_XBOX_WAV, ch), data, splits[k], known, -1);
                ASSERT_EQ(got.result, NIBWELL_OK);
                EXPECT_EQ(got.stats.blocks, want.blocks);
                EXPECT_EQ(got.stats.clamped_indices, want.clamped_indices);
                EXPECT_EQ(got.stats.reserved_nonzero, want.reserved_nonzero);
                EXPECT_EQ(got.stats.discontinuities, want.discontinuities);
                EXPECT_EQ(got.stats.trailing_bytes, want.trailing_bytes);
            }
    }
}

// Without a length the last whole block, and a short block after it, wait
// for more bytes or finish; with one, frames leave as soon as their block
// is whole, up to it.
TEST(StreamDecoder, FramesWaitOnlyWhereTheLengthMayEnd) {
    const int32_t ch = 2, align = 2 * 64;  // 113 frames a block
    const int64_t spb = nibwell_ima_block_samples(align, ch);
    const nibwell_layout l = layout(NIBWELL_FORM_IMA_WAV, ch, align);
    for (int64_t extra : {int64_t(0), int64_t(40)}) {  // a short block of 41 frames after 5
        const std::vector<uint8_t> data = random_bytes(5 * align + extra, 11);
        SCOPED_TRACE("short block of " + std::to_string(extra) + " bytes");
        // The known length ends seven frames into the fourth block, so the decoder has to cut
        // within a block that it holds whole.
        for (int64_t known : {int64_t(-1), 3 * spb + 7}) {
            collected<int16_t> out;
            out.width = ch;
            nibwell_stream_decoder *d = nullptr;
            ASSERT_EQ(nibwell_stream_decoder_create(&l, known, collect<int16_t>, &out, &d),
                      NIBWELL_OK);
            ASSERT_EQ(nibwell_stream_decoder_write(d, data.data(), (int64_t)data.size()),
                      NIBWELL_OK);
            // With exactly five blocks the fifth might be cut by a later length, so only four
            // leave. The 40 extra bytes show that the fifth is not the last; it leaves, and the
            // short block waits instead.
            const int64_t early = known >= 0 ? known : (extra ? 5 : 4) * spb;
            EXPECT_EQ(nibwell_stream_decoder_frames(d), early);
            EXPECT_EQ((int64_t)out.items.size(), early * ch);
            // A length inside the last block: exactly that many in all.
            const int64_t length = known >= 0 ? known : (extra ? 5 * spb + 3 : 4 * spb + 50);
            ASSERT_EQ(nibwell_stream_decoder_finish(d, length), NIBWELL_OK);
            EXPECT_EQ((int64_t)out.items.size(), length * ch);
            nibwell_stream_decoder_free(d);
            // The reference decodes everything; only its first length frames are compared, which
            // shows that the held block was cut and not decoded differently.
            const std::vector<int16_t> want = reference_ima(data, ch, align);
            EXPECT_TRUE(out.items ==
                        std::vector<int16_t>(want.begin(), want.begin() + length * ch));
        }
    }
}

TEST(StreamDecoder, LengthsThatCannotHoldAreRefused) {
    const nibwell_layout l = layout(NIBWELL_FORM_XBOX_WAV, 1);
    const std::vector<uint8_t> data = random_bytes(36 * 10, 3);
    collected<int16_t> out;
    nibwell_stream_decoder *d = nullptr;
    ASSERT_EQ(nibwell_stream_decoder_create(&l, -1, collect<int16_t>, &out, &d), NIBWELL_OK);
    ASSERT_EQ(nibwell_stream_decoder_write(d, data.data(), (int64_t)data.size()), NIBWELL_OK);
    // Ten mono blocks came in; the tenth is held back because no length is known yet.
    EXPECT_EQ(nibwell_stream_decoder_frames(d), 9 * 64);
    // Below what was handed out: refused, and the decoder can still finish.
    EXPECT_EQ(nibwell_stream_decoder_finish(d, 9 * 64 - 1), NIBWELL_ERR_ARG);
    // -1 stands for no length given; any other negative value is an argument error.
    EXPECT_EQ(nibwell_stream_decoder_finish(d, -2), NIBWELL_ERR_ARG);
    // Past the data: what they hold is handed out, then the fault.
    EXPECT_EQ(nibwell_stream_decoder_finish(d, 10 * 64 + 1), NIBWELL_ERR_FORMAT);
    // All 640 frames went out before the failure for the missing 641st was reported.
    EXPECT_EQ(nibwell_stream_decoder_frames(d), 10 * 64);
    // That failure ended the stream, so a second finish and a further write are both refused,
    // unlike after the two refused lengths above.
    EXPECT_EQ(nibwell_stream_decoder_finish(d, -1), NIBWELL_ERR_ARG);
    EXPECT_EQ(nibwell_stream_decoder_write(d, data.data(), 1), NIBWELL_ERR_ARG);
    nibwell_stream_decoder_free(d);
    // Past a length given first.
    ASSERT_EQ(nibwell_stream_decoder_create(&l, 100, collect<int16_t>, &out, &d), NIBWELL_OK);
    // A length beyond the one promised at create is a bad argument and leaves the decoder usable.
    // The finish after it fails differently, with a format error, because the promised 100 frames
    // never came.
    EXPECT_EQ(nibwell_stream_decoder_finish(d, 101), NIBWELL_ERR_ARG);
    EXPECT_EQ(nibwell_stream_decoder_finish(d, -1), NIBWELL_ERR_FORMAT);
    nibwell_stream_decoder_free(d);
}

TEST(StreamDecoder, BadLayoutsAreRefused) {
    // The stereo case with 12 bytes a block leaves 12 - 8 = 4 bytes after the headers, less than
    // the 8 that one word per channel needs.
    struct bad {
        const char *name;
        int32_t form, channels, block_align, nibbles;
    } cases[] = {
        {"no form", 0, 1, 0, 0},
        {"ima, no whole words", NIBWELL_FORM_IMA_WAV, 2, 2 * 6, 0},
        {"ima, no channels", NIBWELL_FORM_IMA_WAV, 0, 256, 0},
        {"xbox of nine channels", NIBWELL_FORM_XBOX_WAV, 9, 0, 0},
        {"raw of three channels", NIBWELL_FORM_RAW, 3, 0, 0},
        {"raw, nibble order 2", NIBWELL_FORM_RAW, 1, 0, 2},
    };
    collected<int16_t> out;
    for (const bad &c : cases) {
        SCOPED_TRACE(c.name);
        nibwell_layout l = layout(c.form, c.channels, c.block_align);
        l.nibbles = c.nibbles;
        // Starts as a non-null pointer that is never followed, so the null check below proves that
        // a refused create clears it.
        nibwell_stream_decoder *d = reinterpret_cast<nibwell_stream_decoder *>(&out);
        EXPECT_EQ(nibwell_stream_decoder_create(&l, -1, collect<int16_t>, &out, &d),
                  NIBWELL_ERR_ARG);
        EXPECT_EQ(d, nullptr);
    }
    nibwell_layout l = layout(NIBWELL_FORM_RAW, 1);
    nibwell_stream_decoder *d = nullptr;
    EXPECT_EQ(nibwell_stream_decoder_create(&l, -2, collect<int16_t>, &out, &d), NIBWELL_ERR_ARG);
    ASSERT_EQ(nibwell_stream_decoder_create(&l, -1, collect<int16_t>, &out, &d), NIBWELL_OK);
    EXPECT_EQ(nibwell_stream_decoder_write(d, nullptr, 1), NIBWELL_ERR_ARG);
    nibwell_xbox_stats s;
    // A raw stream has no Xbox counters, so asking for them is an argument error, not a set of
    // zeros.
    EXPECT_EQ(nibwell_stream_decoder_xbox_stats(d, &s), NIBWELL_ERR_ARG);
    nibwell_stream_decoder_free(d);
}

// Without a callback nothing is decoded that is not needed, but frames and
// counters are.
TEST(StreamDecoder, NoCallbackStillCountsFramesAndXboxCounters) {
    const std::vector<uint8_t> data = random_bytes(36 * 2 * 30 + 5, 4);
    for (int32_t form : {NIBWELL_FORM_IMA_WAV, NIBWELL_FORM_XBOX_WAV, NIBWELL_FORM_RAW}) {
        const nibwell_layout l = layout(form, 2, form == NIBWELL_FORM_IMA_WAV ? 2 * 36 : 0);
        nibwell_stream_decoder *d = nullptr;
        ASSERT_EQ(nibwell_stream_decoder_create(&l, -1, nullptr, nullptr, &d), NIBWELL_OK);
        ASSERT_EQ(nibwell_stream_decoder_write(d, data.data(), (int64_t)data.size()), NIBWELL_OK);
        ASSERT_EQ(nibwell_stream_decoder_finish(d, -1), NIBWELL_OK);
        const decode_case c{"", form, 2, l.block_align, 0};
        ima_xbox_stats want{};
        // The 2165 bytes give 30 * 65 = 1950 IMA frames, 30 * 64 = 1920 Xbox frames and 2165 raw
        // stereo frames, one a byte. Only the size of the reference counts here, so the nibble
        // order does not matter.
        EXPECT_EQ(nibwell_stream_decoder_frames(d), (int64_t)reference(c, data, &want).size() / 2);
        nibwell_xbox_stats got{};
        if (form == NIBWELL_FORM_XBOX_WAV) {
            ASSERT_EQ(nibwell_stream_decoder_xbox_stats(d, &got), NIBWELL_OK);
            EXPECT_EQ(got.blocks, want.blocks);
            EXPECT_EQ(got.discontinuities, want.discontinuities);
            EXPECT_EQ(got.trailing_bytes, want.trailing_bytes);
        }
        nibwell_stream_decoder_free(d);
    }
}

TEST(StreamDecoder, ACallbackThatStopsEndsTheStream) {
    const std::vector<uint8_t> data = random_bytes(200000, 6);
    for (int32_t form : {NIBWELL_FORM_IMA_WAV, NIBWELL_FORM_XBOX_WAV, NIBWELL_FORM_RAW}) {
        const nibwell_layout l = layout(form, 1, form == NIBWELL_FORM_IMA_WAV ? 512 : 0);
        collected<int16_t> out;
        out.stop_at = 1;
        nibwell_stream_decoder *d = nullptr;
        ASSERT_EQ(nibwell_stream_decoder_create(&l, -1, collect<int16_t>, &out, &d), NIBWELL_OK);
        int32_t r = NIBWELL_OK;
        // Stops at the first failing write. The error has to come from one of these 20 writes,
        // since finish is not called until after the check.
        for (int64_t at = 0; at < 200000 && r == NIBWELL_OK; at += 10000)
            r = nibwell_stream_decoder_write(d, data.data() + at, 10000);
        EXPECT_EQ(r, NIBWELL_ERR_IO);
        // The failure is kept: later writes and finish return the same I/O error instead of going
        // on or reporting a bad argument.
        EXPECT_EQ(nibwell_stream_decoder_write(d, data.data(), 1), NIBWELL_ERR_IO);
        EXPECT_EQ(nibwell_stream_decoder_finish(d, -1), NIBWELL_ERR_IO);
        nibwell_stream_decoder_free(d);
    }
}

}  // namespace
