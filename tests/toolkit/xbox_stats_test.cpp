// The Xbox counters of a whole file, as one module call over its data chunk counts them.
#include <gtest/gtest.h>

#include <vector>

#include "blocks_support.h"
#include "nibwell_host.h"

namespace {

using namespace blocktest;

// The toolkit decodes in runs of blocks, so every seam between runs is a
// place to lose or double a count: files of 1 to 20 blocks with headers
// made odd at and around the seams, and bytes trailing the last block.
TEST(XboxFileStats, EqualOneModuleCallOverTheWholeChunk) {
    for (int32_t channels : {1, 2, 8})
        for (int64_t blocks : {1, 7, 8, 9, 16, 17, 20})
            for (int64_t trailing : {0, 35}) {
                SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(blocks) +
                             " blocks, " + std::to_string(trailing) + " trailing");
                const int64_t frames = blocks * 64 - 5;
                std::vector<uint8_t> file =
                    encode(layout(NIBWELL_FORM_XBOX_WAV, channels), options(NIBWELL_GREEDY, 1, 1),
                           make_pcm(frames, channels, uint32_t(blocks)));
                nibwell_wav_info info;
                ASSERT_EQ(nibwell_wav_parse(file.data(), int64_t(file.size()), &info, nullptr),
                          NIBWELL_OK);
                const int64_t block_bytes = 36 * channels;
                uint8_t *data = file.data() + info.data_offset;
                for (int64_t b : {int64_t(7), int64_t(8), int64_t(9), int64_t(16), blocks - 1}) {
                    if (b >= blocks || b < 1) continue;
                    uint8_t *h = data + b * block_bytes + 4 * (b % channels);
                    h[0] ^= 0x40;              // a predictor the last block did not end in
                    if (b % 2) h[2] = 200;     // a step index past 88
                    if (b % 3 == 0) h[3] = 1;  // a reserved byte set
                }
                file.resize(file.size() + size_t(trailing), 0x77);
                info.data_length += trailing;
                data = file.data() + info.data_offset;  // the resize may have moved it
                std::vector<int16_t> planar(size_t(blocks * 64 * channels));
                ima_xbox_stats want;
                ASSERT_EQ(ima_xbox_decode(data, info.data_length, channels, planar.data(), &want),
                          NIBWELL_OK);
                nibwell_xbox_stats got;
                ASSERT_EQ(nibwell_xbox_file_stats(file.data(), int64_t(file.size()), &info, &got),
                          NIBWELL_OK);
                EXPECT_EQ(got.blocks, want.blocks);
                EXPECT_EQ(got.clamped_indices, want.clamped_indices);
                EXPECT_EQ(got.reserved_nonzero, want.reserved_nonzero);
                EXPECT_EQ(got.discontinuities, want.discontinuities);
                EXPECT_EQ(got.trailing_bytes, want.trailing_bytes);
                EXPECT_GT(want.discontinuities, blocks > 1 ? 0 : -1);
            }
}

TEST(XboxFileStats, RefusesWhatIsNotAnXboxFile) {
    const std::vector<uint8_t> ima =
        encode(layout(NIBWELL_FORM_IMA_WAV, 1), options(), make_pcm(1000, 1));
    nibwell_wav_info info;
    ASSERT_EQ(nibwell_wav_parse(ima.data(), int64_t(ima.size()), &info, nullptr), NIBWELL_OK);
    nibwell_xbox_stats stats{7, 7, 7, 7, 7};
    EXPECT_EQ(nibwell_xbox_file_stats(ima.data(), int64_t(ima.size()), &info, &stats),
              NIBWELL_ERR_FORMAT);
    info.form = NIBWELL_FORM_XBOX_WAV;
    info.data_length = int64_t(ima.size());  // past the end of the file
    EXPECT_EQ(nibwell_xbox_file_stats(ima.data(), int64_t(ima.size()), &info, &stats),
              NIBWELL_ERR_FORMAT);
    EXPECT_EQ(stats.blocks, 7);
}

}  // namespace
