// Block geometry and exact lengths: default sizes, the short or padded last
// block, the fmt fields written, and the layouts and buffers refused.
#include <gtest/gtest.h>

#include <vector>

#include "blocks_support.h"
#include "nibwell_host.h"

namespace {

using namespace blocktest;

// Builds layouts, turns generated PCM into files with the encode helper and compares sizes, header
// fields and decoded lengths with figures worked out by hand. The two readers assemble
// little-endian fields from the file's bytes, with no bounds check, so a test makes sure that the
// file is there before it reads fixed offsets. Sizes predicted by nibwell_file_size are held
// against the files themselves, and the same function must turn down the layouts that the encoder
// refuses. The refusal test calls nibwell_encode_file directly, since it needs to own the output
// buffer and the written count.
uint32_t u16(const std::vector<uint8_t> &f, size_t at) {
    return f[at] | (f[at + 1] << 8);
}
// The high half is already uint32_t when it is shifted, so a value with its top bit set does not
// overflow a signed int.
uint32_t u32(const std::vector<uint8_t> &f, size_t at) {
    return u16(f, at) | (u16(f, at + 2) << 16);
}

// Defaults grow with the rate and are counted per channel: 1024 bytes at 44100 Hz becomes 2048 for
// two channels. At 255 channels the 16-bit field leaves 65535 / 255 = 257 bytes each, and the
// whole 4-byte words in that come to 256.
TEST(BlockGeometry, DefaultSizesAndSamplesPerBlock) {
    EXPECT_EQ(nibwell_default_block_align(44100, 1), 1024);
    EXPECT_EQ(nibwell_default_block_align(44100, 2), 2048);
    EXPECT_EQ(nibwell_default_block_align(22050, 1), 512);
    EXPECT_EQ(nibwell_default_block_align(48000, 2), 2048);
    EXPECT_EQ(nibwell_default_block_align(8000, 1), 128);
    EXPECT_EQ(nibwell_default_block_align(96000, 6), 6 * 2048);
    // Wide files stay within the fmt chunk's 16-bit block align.
    EXPECT_EQ(nibwell_default_block_align(192000, 255), 255 * 256);
    // A rate of zero has no default size, and the answer is 0 rather than some smallest block.
    EXPECT_EQ(nibwell_default_block_align(0, 1), 0);
    // A channel's share is a 4-byte header, which holds one sample, then two codes a byte: 1024
    // bytes give 1 + 2 * 1020 = 2041, and 72 bytes over two channels give 1 + 2 * 32 = 65. Zero
    // samples marks a refused geometry: a share that is not whole words (1022, or 6 over two
    // channels), no bytes, no channels, or a size past 16 bits.
    struct spb_case {
        int32_t align, channels;
        int64_t samples;
    } cases[] = {{1024, 1, 2041}, {2048, 2, 2041}, {72, 2, 65}, {8, 2, 1},   {4, 1, 1},
                 {1022, 1, 0},    {6, 2, 0},       {0, 1, 0},   {256, 0, 0}, {65536, 1, 0}};
    for (const spb_case &c : cases)
        EXPECT_EQ(nibwell_ima_block_samples(c.align, c.channels), c.samples)
            << c.align << " bytes, " << c.channels << " channels";
}

// Whatever the last block holds, the fact chunk and the decode give exactly
// the input's length; a short block keeps whole words, a padded one repeats
// the last sample.
TEST(BlockGeometry, LastBlockShortOrPaddedKeepsTheExactLength) {
    struct len_case {
        int32_t form, channels, align, pad;
        int64_t frames, data_bytes;
    };
    // A 64-byte mono block holds 1 + 2 * 60 = 121 samples. So 122 frames need a second block with
    // one sample in it: 4 more bytes when short (68), a full 64 when padded (128). Ten frames
    // leave nine codes, which take two words after the header, 12 bytes in all. Xbox blocks are
    // stored whole at 36 bytes a channel for 64 samples, so 65 stereo frames take two blocks, 144
    // bytes. Raw data has no header: seven mono codes round up to 4 bytes.
    const len_case cases[] = {
        {NIBWELL_FORM_IMA_WAV, 1, 64, 0, 1, 4},  // a header alone
        {NIBWELL_FORM_IMA_WAV, 1, 64, 0, 2, 8},  // one word for one code
        {NIBWELL_FORM_IMA_WAV, 1, 64, 0, 9, 8},  // eight codes fill it
        {NIBWELL_FORM_IMA_WAV, 1, 64, 0, 10, 12},
        {NIBWELL_FORM_IMA_WAV, 1, 64, 0, 121, 64},  // exactly one block
        {NIBWELL_FORM_IMA_WAV, 1, 64, 0, 122, 68},
        {NIBWELL_FORM_IMA_WAV, 1, 64, 1, 122, 128},
        {NIBWELL_FORM_IMA_WAV, 3, 3 * 64, 0, 130, 3 * 64 + 3 * 8},
        {NIBWELL_FORM_IMA_WAV, 3, 3 * 64, 1, 130, 6 * 64},
        {NIBWELL_FORM_IMA_WAV, 2, 2 * 64, 0, 0, 0},
        {NIBWELL_FORM_XBOX_WAV, 1, 0, 0, 1, 36},
        {NIBWELL_FORM_XBOX_WAV, 2, 0, 0, 64, 72},
        {NIBWELL_FORM_XBOX_WAV, 2, 0, 0, 65, 144},
        {NIBWELL_FORM_RAW, 1, 0, 0, 7, 4},
        {NIBWELL_FORM_RAW, 2, 0, 0, 7, 7},
    };
    for (const len_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "form " << c.form << ", " << c.channels << " ch, "
                                        << c.frames << " frames, pad " << c.pad);
        const std::vector<int16_t> pcm = make_pcm(c.frames, c.channels, 11);
        const nibwell_layout l = layout(c.form, c.channels, c.align, c.pad);
        // The 60 bytes are 12 of RIFF and WAVE, 28 of fmt with its 20-byte body, 12 of fact and 8
        // of data chunk header.
        const int64_t header = c.form == NIBWELL_FORM_RAW ? 0 : 60;
        ASSERT_EQ(nibwell_file_size(&l, c.frames), header + c.data_bytes);
        int32_t r;
        const std::vector<uint8_t> file = encode(l, options(NIBWELL_BEAM4), pcm, &r);
        ASSERT_EQ(r, NIBWELL_OK);
        // Raw codes carry no header to parse and no stored length, so the size and the result code
        // are all that is checked for them here.
        if (c.form == NIBWELL_FORM_RAW) continue;
        nibwell_wav_info info{};
        const std::vector<int16_t> got = decode(file, &info, &r);
        ASSERT_EQ(r, NIBWELL_OK);
        EXPECT_EQ(info.data_length, c.data_bytes);
        EXPECT_EQ(info.frames, c.frames);
        EXPECT_EQ(got.size(), pcm.size());
        // With no frames both vectors are empty, and the reads of the first frame below would run
        // past their ends.
        if (c.frames == 0) continue;
        for (int32_t j = 0; j < c.channels; ++j)  // a header sample is exact
            EXPECT_EQ(got[(size_t)j], pcm[(size_t)j]);
        // The file's length hides the padding, so the data is decoded again for every sample the
        // blocks can hold. For 122 mono frames that is 2 * 121 = 242 samples, of which the last
        // 120 are padding.
        if (c.pad && c.form == NIBWELL_FORM_IMA_WAV) {
            // The padding repeats the last sample, so a decoder that plays
            // the whole block hears it hold, not a jump to silence.
            const int64_t all = info.blocks * info.samples_per_block;
            std::vector<int16_t> whole((size_t)(all * c.channels));
            ASSERT_EQ(nibwell_ima_wav_decode(file.data() + info.data_offset, info.data_length,
                                             c.channels, info.block_align, whole.data(), all),
                      all);
            for (int32_t j = 0; j < c.channels; ++j) {
                // The last real input sample of the channel is set against the very last decoded
                // one. The coding is lossy, so the two need to be near each other, not equal.
                const int32_t last = pcm[(size_t)((c.frames - 1) * c.channels + j)];
                const int32_t tail = whole[(size_t)((all - 1) * c.channels + j)];
                EXPECT_LT(std::abs(tail - last), 2000) << "channel " << j;
            }
        }
    }
}

TEST(BlockGeometry, HeaderFieldsPlayersRead) {
    struct hdr_case {
        int32_t form, channels, rate, align;
        uint32_t tag, block_align, spb, avg;
    };
    // The average byte rate is rate * block align / samples per block in integer division, which
    // drops the fraction: 22050 * 512 / 1017 gives 11100. An align of 0 asks for the default size,
    // so the block align column also pins that default.
    const hdr_case cases[] = {
        {NIBWELL_FORM_IMA_WAV, 1, 22050, 0, 0x11, 512, 1017, 22050 * 512 / 1017},
        {NIBWELL_FORM_IMA_WAV, 2, 44100, 0, 0x11, 2048, 2041, 44100 * 2048 / 2041},
        {NIBWELL_FORM_XBOX_WAV, 6, 48000, 0, 0x69, 216, 64, 48000 * 216 / 64},
    };
    for (const hdr_case &c : cases) {
        const int64_t frames = 3000;
        const std::vector<uint8_t> f = encode(layout(c.form, c.channels, c.align, 0, c.rate),
                                              options(), make_pcm(frames, c.channels));
        // The reads below use fixed offsets up to byte 59, so an empty result has to stop the test
        // here.
        ASSERT_FALSE(f.empty());
        // A RIFF size leaves out its own tag and size field, 8 bytes; the data size further down
        // likewise counts just what follows the 60-byte header.
        EXPECT_EQ(u32(f, 4), f.size() - 8);
        EXPECT_EQ(u32(f, 16), 20u);  // fmt: 16 bytes, cbSize, samples per block
        EXPECT_EQ(u16(f, 20), c.tag);
        EXPECT_EQ(u16(f, 22), (uint32_t)c.channels);
        EXPECT_EQ(u32(f, 24), (uint32_t)c.rate);
        EXPECT_EQ(u32(f, 28), c.avg);
        EXPECT_EQ(u16(f, 32), c.block_align);
        EXPECT_EQ(u16(f, 34), 4u);
        // The fmt extension is two bytes long, and those two bytes are the samples per block at
        // offset 38.
        EXPECT_EQ(u16(f, 36), 2u);
        EXPECT_EQ(u16(f, 38), c.spb);
        EXPECT_EQ(std::string(f.begin() + 40, f.begin() + 44), "fact");
        EXPECT_EQ(u32(f, 48), (uint32_t)frames);
        EXPECT_EQ(std::string(f.begin() + 52, f.begin() + 56), "data");
        EXPECT_EQ(u32(f, 56), f.size() - 60);
    }
}

// A refused call leaves every byte of the output as it was.
TEST(BlockGeometry, BadLayoutsAndOptionsWriteNothing) {
    // Nine channels wide, so that the 9-channel layouts have a full 500 frames behind them;
    // narrower ones use the front of the buffer.
    const std::vector<int16_t> pcm = make_pcm(500, 9);
    struct bad_case {
        const char *what;
        nibwell_layout l;
        nibwell_options o;
        int64_t capacity;  // < 0: the file's size plus this
        int32_t result;
    };
    // Each of these differs from a helper-made set in one field, so a refusal can be put down to
    // that field.
    nibwell_options k65 = options(NIBWELL_WIDE), unknown_policy = options(NIBWELL_WIDE),
                    negative_threads = options(), carry2 = options();
    k65.encoder.survivors = 65;
    unknown_policy.encoder.policy = "no-such-policy";
    negative_threads.threads = -1;
    carry2.carry_index = 2;
    nibwell_layout reserved = layout(NIBWELL_FORM_IMA_WAV, 1);
    reserved.reserved[2] = 1;
    nibwell_layout ima_high = layout(NIBWELL_FORM_IMA_WAV, 1),
                   raw_order2 = layout(NIBWELL_FORM_RAW, 1);
    ima_high.nibbles = NIBWELL_NIBBLES_HIGH;
    raw_order2.nibbles = 2;
    // Argument rows get 1 << 20 bytes, so lack of room cannot be what refuses them. The 57124 row
    // has an align that fits 16 bits, but its 1 + 2 * 57120 = 114241 samples per block do not.
    const bad_case cases[] = {
        {"ima block align not whole words", layout(NIBWELL_FORM_IMA_WAV, 1, 1022), options(),
         1 << 20, NIBWELL_ERR_ARG},
        {"ima block align below a header", layout(NIBWELL_FORM_IMA_WAV, 2, 4), options(), 1 << 20,
         NIBWELL_ERR_ARG},
        {"ima block align past 16 bits", layout(NIBWELL_FORM_IMA_WAV, 1, 65540), options(), 1 << 20,
         NIBWELL_ERR_ARG},
        {"ima samples per block past 16 bits", layout(NIBWELL_FORM_IMA_WAV, 1, 57124), options(),
         1 << 20, NIBWELL_ERR_ARG},
        {"ima 256 channels", layout(NIBWELL_FORM_IMA_WAV, 256), options(), 1 << 20,
         NIBWELL_ERR_ARG},
        {"xbox 9 channels", layout(NIBWELL_FORM_XBOX_WAV, 9), options(), 1 << 20, NIBWELL_ERR_ARG},
        {"raw 3 channels", layout(NIBWELL_FORM_RAW, 3), options(), 1 << 20, NIBWELL_ERR_ARG},
        {"zero channels", layout(NIBWELL_FORM_XBOX_WAV, 0), options(), 1 << 20, NIBWELL_ERR_ARG},
        {"rate 0", layout(NIBWELL_FORM_IMA_WAV, 1, 0, 0, 0), options(), 1 << 20, NIBWELL_ERR_ARG},
        {"unknown form", layout(99, 1), options(), 1 << 20, NIBWELL_ERR_ARG},
        {"ima4 9 channels", layout(NIBWELL_FORM_IMA4_CAF, 9), options(), 1 << 20, NIBWELL_ERR_ARG},
        {"ima4 with a block size", layout(NIBWELL_FORM_IMA4_AIFF, 1, 34), options(), 1 << 20,
         NIBWELL_ERR_ARG},
        {"ima4 asked to pad", layout(NIBWELL_FORM_IMA4_CAF, 1, 0, 1), options(), 1 << 20,
         NIBWELL_ERR_ARG},
        {"one byte short, ima4", layout(NIBWELL_FORM_IMA4_AIFF, 3), options(), -1,
         NIBWELL_ERR_SPACE},
        {"reserved set", reserved, options(), 1 << 20, NIBWELL_ERR_ARG},
        {"a nibble order for blocks", ima_high, options(), 1 << 20, NIBWELL_ERR_ARG},
        {"nibble order 2", raw_order2, options(), 1 << 20, NIBWELL_ERR_ARG},
        {"K of 65", layout(NIBWELL_FORM_IMA_WAV, 1), k65, 1 << 20, NIBWELL_ERR_ARG},
        {"unknown policy", layout(NIBWELL_FORM_RAW, 1), unknown_policy, 1 << 20, NIBWELL_ERR_ARG},
        {"negative threads", layout(NIBWELL_FORM_IMA_WAV, 1), negative_threads, 1 << 20,
         NIBWELL_ERR_ARG},
        {"carry_index 2", layout(NIBWELL_FORM_IMA_WAV, 1), carry2, 1 << 20, NIBWELL_ERR_ARG},
        {"one byte short, ima", layout(NIBWELL_FORM_IMA_WAV, 2), options(), -1, NIBWELL_ERR_SPACE},
        {"one byte short, xbox", layout(NIBWELL_FORM_XBOX_WAV, 8), options(), -1,
         NIBWELL_ERR_SPACE},
        {"one byte short, raw", layout(NIBWELL_FORM_RAW, 1), options(), -1, NIBWELL_ERR_SPACE},
    };
    for (const bad_case &c : cases) {
        const int64_t frames = (int64_t)pcm.size() / 9;
        const int64_t size = nibwell_file_size(&c.l, frames);
        const int64_t capacity = c.capacity < 0 ? size + c.capacity : c.capacity;
        // The fill pattern and the odd starting count make a stray write visible; a buffer of
        // zeros would hide written zeros.
        std::vector<uint8_t> out(1 << 20, 0xA5);
        int64_t written = -7;
        EXPECT_EQ(
            nibwell_encode_file(&c.l, &c.o, pcm.data(), frames, out.data(), capacity, &written),
            c.result)
            << c.what;
        EXPECT_EQ(written, -7) << c.what;
        EXPECT_EQ(out, std::vector<uint8_t>(1 << 20, 0xA5)) << c.what;
        // nibwell_file_size sees the layout and not the options, so it can be expected to refuse a
        // row just when the options are not at fault. The test spells out the values options() is
        // taken to return; if those defaults change, update it too, or this check is silently
        // skipped.
        const bool plain_options = c.o.encoder.survivors == 0 && !c.o.encoder.policy &&
                                   c.o.threads == 1 && c.o.carry_index == 0;
        if (c.result == NIBWELL_ERR_ARG && plain_options) {
            EXPECT_LT(size, 0) << "nibwell_file_size accepts the layout: " << c.what;
        }
    }
}

}  // namespace
