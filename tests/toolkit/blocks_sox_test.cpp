// The toolkit's IMA block decoder against SoX, an independent decoder, on
// files the toolkit wrote and on files SoX and FFmpeg wrote.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "blocks_support.h"
#include "nibwell_host.h"

namespace {

using namespace blocktest;

// A name of this process's own: other builds may run this test at once.
std::string temp_path(const char *what) {
    return testing::TempDir() + "nibwell_" + std::to_string(getpid()) + "_" + what + ".wav";
}

std::vector<uint8_t> read_file(const std::string &path) {
    std::vector<uint8_t> out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

// SoX's samples of a file as 16-bit host-order PCM, or empty if it failed.
std::vector<int16_t> sox_decode(const std::string &path) {
    const std::string cmd = "sox -V1 '" + path + "' -t s16 -e signed -b 16 - 2>/dev/null";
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
        ASSERT_EQ(r, NIBWELL_OK);
        const std::string path = temp_path("sox_case");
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

// Files of other writers, with and without a fact chunk, in their own block
// sizes: our decode is SoX's, up to the length each file states.
TEST(ImaBlockDecoder, ReadsSoxAndFfmpegFilesAsSoxDoes) {
    ASSERT_EQ(system("command -v sox >/dev/null && command -v ffmpeg >/dev/null"), 0)
        << "sox or ffmpeg is missing: run tools/setup.sh";
    const std::string pcm = temp_path("writers_pcm"), ima = temp_path("writers_ima");
    struct writer_case {
        const char *name, *channels, *command;
    };
    const writer_case cases[] = {
        {"sox mono", "1", "sox -V1 '%p' -e ima-adpcm '%i'"},
        {"sox stereo", "2", "sox -V1 '%p' -e ima-adpcm '%i'"},
        {"ffmpeg mono", "1", "ffmpeg -v error -y -i '%p' -c:a adpcm_ima_wav '%i'"},
        {"ffmpeg stereo", "2", "ffmpeg -v error -y -i '%p' -c:a adpcm_ima_wav '%i'"},
    };
    for (const writer_case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tone = std::string("sox -V1 -n -r 22050 -b 16 -c ") + c.channels + " '" +
                                 pcm + "' synth 0.7 sine 300-2000 sine 555 vol 0.8";
        ASSERT_EQ(system(tone.c_str()), 0);
        std::string cmd = c.command;
        cmd.replace(cmd.find("%p"), 2, pcm);
        cmd.replace(cmd.find("%i"), 2, ima);
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
        const std::vector<uint8_t> file = read_file(ima);
        nibwell_wav_info info{};
        int32_t r;
        const std::vector<int16_t> mine = decode(file, &info, &r);
        ASSERT_EQ(r, NIBWELL_OK);
        EXPECT_EQ(info.channels, atoi(c.channels));
        std::vector<int16_t> sox = sox_decode(ima);
        ASSERT_GE(sox.size(), mine.size());
        sox.resize(mine.size());
        EXPECT_EQ(sox, mine);
    }
    remove(pcm.c_str());
    remove(ima.c_str());
}

}  // namespace
