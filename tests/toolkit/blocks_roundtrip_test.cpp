// Block drivers: what each stored form holds is what the encoder chose, read
// back by the module's decoders and the toolkit's own IMA block decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks/index_search.h"
#include "blocks_support.h"
#include "nibwell_host.h"

namespace {

using namespace blocktest;
using nibwell_toolkit::kConfirmSamples;

// Encodes generated PCM through the block drivers, then rebuilds the expected result one channel
// at a time and compares it with what the decoders read from the file. The rebuild takes a channel
// out of the interleaved input, runs the plain encoder from the state in the block's own header
// and decodes those codes, following the two-stage path of a searched block where one applies.
// Further tests follow a carried index from block to block, compare files made with different
// thread counts, and set two block decoders against each other on random bytes.
struct form_case {
    const char *name;
    int32_t form, channels, block_align, pad_last, kind, carry;
    int64_t frames;
};

// Several lengths leave the last block partly filled. The first row has blocks of 1 + 2 * 252 =
// 505 samples, so 1037 frames make two full blocks and 27 samples over. The odd raw length leaves
// one nibble of the last byte spare.
const form_case kForms[] = {
    {"ima mono greedy, short last", NIBWELL_FORM_IMA_WAV, 1, 256, 0, NIBWELL_GREEDY, 0, 1037},
    {"ima stereo beam4, padded", NIBWELL_FORM_IMA_WAV, 2, 0, 1, NIBWELL_BEAM4, 0, 1037},
    {"ima 3 channels wide fast", NIBWELL_FORM_IMA_WAV, 3, 3 * 48, 0, NIBWELL_WIDE_FAST, 0, 611},
    {"ima stereo wide, carried", NIBWELL_FORM_IMA_WAV, 2, 2 * 64, 0, NIBWELL_WIDE, 1, 700},
    {"xbox mono wide", NIBWELL_FORM_XBOX_WAV, 1, 0, 0, NIBWELL_WIDE, 0, 650},
    {"xbox 8 channels greedy", NIBWELL_FORM_XBOX_WAV, 8, 0, 0, NIBWELL_GREEDY, 0, 300},
    {"xbox stereo beam4, carried", NIBWELL_FORM_XBOX_WAV, 2, 0, 0, NIBWELL_BEAM4, 1, 300},
    {"raw mono beam4, odd length", NIBWELL_FORM_RAW, 1, 0, 0, NIBWELL_BEAM4, 0, 1001},
    {"raw stereo wide", NIBWELL_FORM_RAW, 2, 0, 0, NIBWELL_WIDE, 0, 800},
};

// Reading past the end repeats the channel's last sample, the same fill the stored blocks are
// coded from. The input must hold at least one frame, since the clamp falls back to frames - 1.
std::vector<int32_t> channel_of(const std::vector<int16_t> &pcm, int32_t ch, int32_t j,
                                int64_t start, int64_t n) {
    const int64_t frames = (int64_t)pcm.size() / ch;
    std::vector<int32_t> x;
    for (int64_t t = start; t < start + n; ++t)
        x.push_back(pcm[(t < frames ? t : frames - 1) * ch + j]);
    return x;
}

// The state array needs room for two values; the end index is taken from the second. A failed call
// is reported but does not stop the test, so the codes returned then mean nothing.
std::vector<uint8_t> encode_call(const nibwell_encoder &e, const int32_t *x, int64_t n, int32_t p,
                                 int32_t i, int32_t *state) {
    std::vector<uint8_t> codes((size_t)n);
    EXPECT_EQ(nibwell_encode(&e, x, nullptr, n, p, i, codes.data(), state, nullptr), NIBWELL_OK);
    return codes;
}

// x coded by e from (p, i) as a block channel is: when the index was
// searched and x outruns the trial, the trial's codes up to its recoded tail,
// then e again from the state they reach.
std::vector<uint8_t> encode_channel(const nibwell_encoder &e, const std::vector<int32_t> &x,
                                    int32_t p, int32_t i, int32_t *end_index,
                                    bool searched = false) {
    const int64_t n = (int64_t)x.size();
    int32_t state[2];
    // Without a search, or when the trial already covers the whole channel, a single run gives all
    // the codes and there is no seam to rebuild.
    if (!searched || n <= kConfirmSamples) {
        const std::vector<uint8_t> codes = encode_call(e, x.data(), n, p, i, state);
        *end_index = state[1];
        return codes;
    }
    std::vector<uint8_t> codes = encode_call(e, x.data(), kConfirmSamples, p, i, state);
    // The trial's last codes were chosen without sight of the samples after it. They are dropped
    // here, and the second run codes that stretch again with the rest of the channel in view.
    const int64_t head = kConfirmSamples - nibwell_toolkit::recoded_tail(e);
    codes.resize((size_t)head);
    int32_t index;
    // The state from the trial belongs to its end, which lies past the kept codes. Decoding just
    // those codes gives the sample and index at the seam, where the second run has to start.
    const std::vector<int16_t> y = decode_codes(codes.data(), head, p, i, &index);
    const std::vector<uint8_t> rest =
        encode_call(e, x.data() + head, n - head, y.back(), index, state);
    // The second run has overwritten the state, so the index stored next is that of the whole
    // channel's end.
    codes.insert(codes.end(), rest.begin(), rest.end());
    *end_index = state[1];
    return codes;
}

// Each block again from its own header with the same encoder gives exactly
// the samples that decoding the file gives; and every header sample is exact.
// A searched block is its winning trial over the first samples, and the
// encoder again over the rest.
TEST(BlockDrivers, EveryFormStoresTheEncodersReconstruction) {
    for (const form_case &c : kForms) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> pcm = make_pcm(c.frames, c.channels, 3);
        const nibwell_layout l = layout(c.form, c.channels, c.block_align, c.pad_last);
        const nibwell_options o = options(c.kind, 2, c.carry);
        int32_t r;
        const std::vector<uint8_t> file = encode(l, o, pcm, &r);
        ASSERT_EQ(r, NIBWELL_OK);
        if (c.form == NIBWELL_FORM_RAW) {
            // Each byte holds two codes, and each code gives one sample.
            std::vector<int16_t> out(2 * file.size());
            ASSERT_EQ(ima_pc_decode(file.data(), (int64_t)file.size(),
                                    c.channels == 1 ? IMA_PC_MONO : IMA_PC_STEREO, out.data()),
                      NIBWELL_OK);
            // This decoder writes one channel after the other, not interleaved. With 1001 mono
            // frames the file has 501 bytes and decodes to 1002 samples, so the comparison stops
            // at c.frames and ignores the spare nibble.
            const int64_t per_channel = (int64_t)out.size() / c.channels;
            for (int32_t j = 0; j < c.channels; ++j) {
                int32_t end;
                const std::vector<int32_t> x = channel_of(pcm, c.channels, j, 0, c.frames);
                // Raw data has no header to hold a start state, so both channels begin from sample
                // 0 and index 0, with no index search.
                const std::vector<uint8_t> codes = encode_channel(o.encoder, x, 0, 0, &end);
                const std::vector<int16_t> want = decode_codes(codes.data(), c.frames, 0, 0);
                EXPECT_EQ(std::vector<int16_t>(out.begin() + j * per_channel,
                                               out.begin() + j * per_channel + c.frames),
                          want)
                    << "channel " << j;
            }
            continue;
        }
        nibwell_wav_info info{};
        const std::vector<int16_t> got = decode(file, &info, &r);
        ASSERT_EQ(r, NIBWELL_OK);
        ASSERT_EQ(info.frames, c.frames);
        // The checks below compare the encoder with itself and would pass on faithfully stored but
        // poor codes; this one ties the output to the input.
        EXPECT_GT(snr_db(pcm, got), 15.0);
        const int64_t spb = info.samples_per_block;
        for (int64_t b = 0; b < info.blocks; ++b) {
            const uint8_t *block = file.data() + info.data_offset + b * info.block_align;
            // Samples of this block that belong to the input; the last block may hold more than
            // that.
            const int64_t n = std::min<int64_t>(spb, c.frames - b * spb);
            const int64_t bytes =
                std::min<int64_t>(info.block_align, info.data_length - b * info.block_align);
            // Samples the block has room for, fill included, since the encoder's choices can
            // depend on the fill. In the first row's last block, 27 samples need 26 codes, so four
            // words and 20 bytes: 1 + 8 * 16 / 4 = 33 samples, six of them repeats. The formula
            // would give 65 for an Xbox block, which uses 64.
            const int64_t coded =
                c.form == NIBWELL_FORM_XBOX_WAV ? 64 : 1 + 8 * (bytes / c.channels - 4) / 4;
            for (int32_t j = 0; j < c.channels; ++j) {
                // The cast through int16_t restores the sign of the two little-endian bytes. The
                // index follows in the third byte, and the fourth must be zero.
                const int32_t first = (int16_t)(block[4 * j] | (block[4 * j + 1] << 8));
                const int32_t index = block[4 * j + 2];
                ASSERT_EQ(first, pcm[(size_t)(b * spb * c.channels + j)]) << "block " << b;
                ASSERT_EQ(block[4 * j + 3], 0);
                int32_t end;
                const std::vector<int32_t> x = channel_of(pcm, c.channels, j, b * spb, coded);
                // The header already stores the first sample exactly, so the codes start from the
                // second one.
                const std::vector<int32_t> rest(x.begin() + 1, x.end());
                // The start index was searched for just when it was not carried over, so the
                // two-stage rebuild applies to those blocks alone.
                const std::vector<uint8_t> codes =
                    encode_channel(o.encoder, rest, first, index, &end, c.carry == 0);
                // The codes of the fill are left out, as the file's decode ends at the input's
                // length. Code t - 1 gives sample t, because sample 0 comes from the header.
                const std::vector<int16_t> want = decode_codes(codes.data(), n - 1, first, index);
                for (int64_t t = 1; t < n; ++t) {
                    ASSERT_EQ(got[(size_t)((b * spb + t) * c.channels + j)], want[(size_t)t - 1])
                        << "block " << b << " channel " << j << " sample " << t;
                }
            }
        }
    }
}

// With a carried index, a block's header index is where the same channel's
// previous block ended: its codes decoded from its own header reach it.
TEST(BlockDrivers, CarriedIndexContinuesFromThePreviousBlock) {
    // At 32 bytes a channel a block holds 57 samples, so 900 frames make 16 blocks and 15
    // handovers for each channel.
    const int32_t ch = 2;
    const std::vector<int16_t> pcm = make_pcm(900, ch, 9);
    const std::vector<uint8_t> file =
        encode(layout(NIBWELL_FORM_IMA_WAV, ch, ch * 32), options(NIBWELL_BEAM4, 1, 1), pcm);
    ASSERT_FALSE(file.empty());
    nibwell_wav_info info{};
    ASSERT_EQ(nibwell_wav_parse(file.data(), (int64_t)file.size(), &info, nullptr), NIBWELL_OK);
    const uint8_t *data = file.data() + info.data_offset;
    for (int32_t j = 0; j < ch; ++j) {
        EXPECT_EQ(data[4 * j + 2], 0) << "a channel's first block starts at index 0";
        // Stopping one block early leaves a next header to compare with, and keeps the possibly
        // short last block from being read as a full one.
        for (int64_t b = 0; b + 1 < info.blocks; ++b) {
            const uint8_t *block = data + b * info.block_align;
            std::vector<uint8_t> codes;
            for (int64_t k = 0; k < info.samples_per_block - 1; ++k) {
                // After the headers each channel has a 4-byte word of eight codes in turn, low
                // nibble first. For two channels, code 9 of channel 1 is at 8 + 4 * (1 * 2 + 1) +
                // 0 = byte 20, in the high nibble.
                const uint8_t byte = block[4 * ch + 4 * ((k / 8) * ch + j) + (k % 8) / 2];
                codes.push_back(k % 2 ? byte >> 4 : byte & 15);
            }
            int32_t end;
            // The step index moves with the codes and not with the sample values, so a start
            // sample of 0 serves as well as the real one.
            decode_codes(codes.data(), (int64_t)codes.size(), 0, block[4 * j + 2], &end);
            EXPECT_EQ(block[info.block_align + 4 * j + 2], end) << "block " << b + 1;
        }
    }
}

// Blocks and channels run on the pool in any order; the bytes never change,
// and progress reaches the whole length from the calling thread.
TEST(BlockDrivers, FileIsTheSameForEveryThreadCount) {
    struct run_case {
        const char *name;
        nibwell_layout l;
        int32_t carry;
    };
    const run_case cases[] = {
        {"ima searched", layout(NIBWELL_FORM_IMA_WAV, 2, 2 * 64), 0},
        {"ima carried", layout(NIBWELL_FORM_IMA_WAV, 2, 2 * 64), 1},
        {"xbox searched", layout(NIBWELL_FORM_XBOX_WAV, 3), 0},
        {"raw stereo", layout(NIBWELL_FORM_RAW, 2), 0},
    };
    const std::vector<int16_t> pcm6 = make_pcm(2000, 6, 4);
    for (const run_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The six-channel samples are cut off and read as fewer interleaved channels. The signal
        // is scrambled but the same for each run, which is all this test needs, and every layout
        // still gets 2000 frames.
        const std::vector<int16_t> pcm(pcm6.begin(), pcm6.begin() + 2000 * c.l.channels);
        std::vector<uint8_t> first;
        for (int32_t threads : {1, 2, 3, 8, 0}) {
            nibwell_options o = options(NIBWELL_WIDE, threads, c.carry);
            // Starting at -1 lets a first report of 0 count as in order, and shows up a callback
            // that was not called.
            struct seen {
                int64_t last = -1, total = -1;
                bool ordered = true;
            } s;
            // A lambda without captures converts to a plain function pointer, so its state has to
            // travel through the user pointer. Nothing locks that state, which relies on the
            // reports coming from the calling thread.
            o.progress = [](void *user, int64_t done, int64_t total) {
                seen *p = static_cast<seen *>(user);
                p->ordered &= done >= p->last && done <= total;
                p->last = done;
                p->total = total;
            };
            o.progress_user = &s;
            const std::vector<uint8_t> file = encode(c.l, o, pcm);
            ASSERT_FALSE(file.empty());
            EXPECT_TRUE(s.ordered);
            EXPECT_EQ(s.last, 2000);
            EXPECT_EQ(s.total, 2000);
            // The single-threaded run comes first in the list and becomes the reference for the
            // others.
            if (first.empty()) first = file;
            EXPECT_EQ(file, first) << threads << " threads";
        }
    }
}

// IMA blocks of 36 bytes a channel are the Xbox geometry plus one sample, so
// the toolkit's decoder and the module's agree on the first 64 of every
// block, whatever the bytes (step indices above 88 and reserved bytes too).
TEST(ImaBlockDecoder, AgreesWithXboxDecoderOnXboxGeometry) {
    for (int32_t ch = 1; ch <= IMA_XBOX_MAX_CHANNELS; ++ch) {
        const int64_t blocks = 5, bytes = blocks * 36 * ch;
        std::vector<uint8_t> data((size_t)bytes);
        // A fixed seed for each channel count makes a failure repeatable.
        uint32_t seed = 1000u + (uint32_t)ch;
        for (auto &v : data) v = (uint8_t)next_random(&seed);
        std::vector<int16_t> planar((size_t)(blocks * 64 * ch));
        ima_xbox_stats stats;
        ASSERT_EQ(ima_xbox_decode(data.data(), bytes, ch, planar.data(), &stats), NIBWELL_OK);
        // The extra sample at the end is a guard: the decoder is told to write blocks * 65 frames,
        // and the pattern must survive.
        std::vector<int16_t> mine((size_t)(blocks * 65 * ch) + 1, 0x5A5A);
        ASSERT_EQ(nibwell_ima_wav_decode(data.data(), bytes, ch, 36 * ch, mine.data(), blocks * 65),
                  blocks * 65);
        EXPECT_EQ(mine.back(), 0x5A5A) << "write past max_frames";
        // The two outputs are laid out differently: one interleaved with 65 frames a block, the
        // other channel by channel with 64. With two channels, sample 3 of block 2 in channel 1 is
        // at (130 + 3) * 2 + 1 = 267 in the first and at 320 + 128 + 3 = 451 in the second. Each
        // block's 65th sample has no counterpart and is not compared.
        for (int64_t b = 0; b < blocks; ++b)
            for (int32_t j = 0; j < ch; ++j)
                for (int64_t t = 0; t < 64; ++t)
                    ASSERT_EQ(mine[(size_t)((b * 65 + t) * ch + j)],
                              planar[(size_t)(j * blocks * 64 + b * 64 + t)])
                        << "ch=" << ch << " block " << b << " channel " << j << " sample " << t;
    }
}

}  // namespace
