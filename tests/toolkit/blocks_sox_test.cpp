// The toolkit's IMA block decoder against SoX, an independent decoder, on
// files the toolkit wrote.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "blocks_support.h"
#include "nibwell_host.h"

namespace {

using namespace blocktest;

// SoX's samples of a file as 16-bit host-order PCM, or empty if it failed.
std::vector<int16_t> sox_decode(const std::string &path) {
    const std::string cmd = "sox -V1 '" + path + "' -t s16 -e signed -b 16 - 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return {};
    std::vector<int16_t> out;
    int16_t buf[4096];
    size_t n;
    while ((n = fread(buf, sizeof buf[0], 4096, p)) > 0) out.insert(out.end(), buf, buf + n);
    return pclose(p) == 0 ? out : std::vector<int16_t>{};
}

TEST(ImaBlockDecoder, AgreesWithSoxOnFilesTheToolkitWrote) {
    ASSERT_EQ(system("command -v sox >/dev/null"), 0) << "sox is missing: run tools/setup.sh";
    struct sox_case {
        const char *name;
        int32_t channels, rate, align, pad, kind;
        int64_t frames;
    };
    const sox_case cases[] = {
        {"mono, default blocks, short last", 1, 22050, 0, 0, NIBWELL_WIDE_FAST, 5000},
        {"stereo, default blocks, padded", 2, 44100, 0, 1, NIBWELL_BEAM4, 5000},
        {"three channels, small blocks", 3, 8000, 3 * 32, 0, NIBWELL_GREEDY, 777},
        {"one frame", 1, 11025, 0, 0, NIBWELL_GREEDY, 1},
    };
    for (const sox_case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> pcm = make_pcm(c.frames, c.channels, 21);
        const std::vector<uint8_t> file =
            encode(layout(NIBWELL_FORM_IMA_WAV, c.channels, c.align, c.pad, c.rate),
                   options(c.kind, 0), pcm);
        ASSERT_FALSE(file.empty());
        nibwell_wav_info info{};
        int32_t r;
        const std::vector<int16_t> mine = decode(file, &info, &r);
        ASSERT_EQ(r, IMA_OK);
        const std::string path = testing::TempDir() + "nibwell_sox_case.wav";
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(file.data(), 1, file.size(), f), file.size());
        fclose(f);
        std::vector<int16_t> sox = sox_decode(path);
        remove(path.c_str());
        // SoX plays a short or padded last block whole; the fact count ends ours.
        ASSERT_GE(sox.size(), mine.size());
        EXPECT_LT(sox.size(), mine.size() + (size_t)(info.samples_per_block * c.channels));
        sox.resize(mine.size());
        EXPECT_EQ(sox, mine);
    }
}

}  // namespace
