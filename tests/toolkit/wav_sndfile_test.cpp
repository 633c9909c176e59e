// The toolkit's WAV reader against the command's libsndfile path: files that
// SoX and FFmpeg write (every PCM format, extensible, streamed sizes) and
// hand-built float extremes give the same int16 samples and clip counts.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "nibwell_host.h"
#include "wav_fixtures.h"

namespace {

using namespace wavfix;

struct samples16 {
    std::vector<int16_t> pcm;
    int64_t clipped = 0;
    int32_t channels = 0;
};

// The command's rules for libsndfile, written out again here: 8- and 16-bit
// files through sf_readf_short, the rest through doubles rounded to nearest
// (ties to even), clipped, and counted only beyond full scale.
samples16 read_by_sndfile(const std::string &path) {
    samples16 out;
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return out;
    out.channels = info.channels;
    const int sub = info.format & SF_FORMAT_SUBMASK;
    const size_t step = 1000 * (size_t)info.channels;
    if (sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_S8) {
        std::vector<short> buf(step);
        sf_count_t n;
        while ((n = sf_readf_short(f, buf.data(), 1000)) > 0)
            out.pcm.insert(out.pcm.end(), buf.begin(), buf.begin() + n * info.channels);
    } else {
        std::vector<double> buf(step);
        sf_count_t n;
        while ((n = sf_readf_double(f, buf.data(), 1000)) > 0) {
            for (sf_count_t i = 0; i < n * info.channels; ++i) {
                const double x = buf[(size_t)i] * 32768.0;
                int16_t v = 0;
                if (x == x) {
                    const double r = std::nearbyint(x);
                    if (r > 32767.0) {
                        out.clipped += x >= 32768.0;
                        v = 32767;
                    } else if (r < -32768.0) {
                        ++out.clipped;
                        v = -32768;
                    } else {
                        v = (int16_t)r;
                    }
                }
                out.pcm.push_back(v);
            }
        }
    }
    sf_close(f);
    return out;
}

// The toolkit's reader, as a pipe in small pieces.
samples16 read_by_toolkit(const bytes &file, int32_t *encoding) {
    samples16 out;
    source src;
    src.file = file;
    src.max_piece = 777;
    nibwell_wav_input in = src.input();
    nibwell_wav_reader *r = nullptr;
    if (nibwell_wav_reader_open(&in, &r, nullptr) != NIBWELL_OK) return out;
    const nibwell_wav_format &f = *nibwell_wav_reader_format(r);
    *encoding = f.encoding;
    out.channels = f.channels;
    std::vector<int16_t> buf((size_t)(333 * f.channels));
    int64_t n;
    while ((n = nibwell_wav_reader_read_pcm16(r, buf.data(), 333, &out.clipped)) > 0)
        out.pcm.insert(out.pcm.end(), buf.begin(), buf.begin() + n * f.channels);
    nibwell_wav_reader_free(r);
    return out;
}

bytes file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class WavSndfile : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
        char tmpl[] = "/tmp/nibwell-wav-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        if (!dir_.empty() && std::system(("rm -rf " + dir_).c_str()) != 0) ADD_FAILURE();
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    void expect_same(const std::string &name, int32_t encoding, bool clips) {
        const samples16 ref = read_by_sndfile(path(name));
        int32_t got_encoding = -1;
        const samples16 ours = read_by_toolkit(file_bytes(path(name)), &got_encoding);
        ASSERT_FALSE(ref.pcm.empty()) << name;
        EXPECT_EQ(got_encoding, encoding) << name;
        EXPECT_EQ(ours.channels, ref.channels) << name;
        EXPECT_EQ(ours.pcm, ref.pcm) << name;
        EXPECT_EQ(ours.clipped, ref.clipped) << name;
        if (clips) {
            EXPECT_GT(ref.clipped, 0) << name << ": the case should clip";
        }
    }
    std::string dir_;
};

// Every PCM format SoX writes, from a loud signal with noise (so that 24-
// and 32-bit samples fall on ties and floats reach full scale).
TEST_F(WavSndfile, EveryPcmFormatSoxWritesReadsTheSame) {
    struct format_case {
        const char *name, *args;
        int32_t encoding;
        bool clips;
    };
    const format_case cases[] = {
        {"u8.wav", "-b 8", NIBWELL_WAV_U8, false},
        {"s16.wav", "-b 16", NIBWELL_WAV_S16, false},
        {"s24.wav", "-b 24", NIBWELL_WAV_S24, false},
        {"s32.wav", "-b 32", NIBWELL_WAV_S32, false},
        {"f32.wav", "-e floating-point -b 32", NIBWELL_WAV_F32, true},
        {"f64.wav", "-e floating-point -b 64", NIBWELL_WAV_F64, false},
        {"s24-mono-plain.wav", "-t wavpcm -c 1 -b 24", NIBWELL_WAV_S24, false},
        {"s16-six.wav", "-c 6 -b 16", NIBWELL_WAV_S16, false},
    };
    for (const format_case &c : cases) {
        const std::string cmd = "sox -D -n -r 22050 -c 2 " + std::string(c.args) + " " +
                                path(c.name) + " synth 0.3 sine 440 whitenoise gain 2 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        expect_same(c.name, c.encoding, c.clips);
    }
}

// What SoX and FFmpeg write to a pipe, where they cannot go back to the
// header: SoX a data size past the end, FFmpeg 0xFFFFFFFF and a LIST chunk.
TEST_F(WavSndfile, StreamsSoxAndFfmpegWriteReadTheSame) {
    ASSERT_EQ(std::system(("sox -D -n -r 8000 -c 2 -b 16 " + path("in.wav") +
                           " synth 0.2 sine 300 2>/dev/null")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("sox " + path("in.wav") + " -t raw - | sox -t raw -r 8000 -e signed " +
                           "-b 16 -c 2 - -t wav - 2>/dev/null | cat > " + path("sox-pipe.wav"))
                              .c_str()),
              0);
    EXPECT_EQ(get32(file_bytes(path("sox-pipe.wav")).data() + 40), 0x7FFFF000u);
    expect_same("sox-pipe.wav", NIBWELL_WAV_S16, false);
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    ASSERT_EQ(std::system(("cat " + path("in.wav") + " | ffmpeg -loglevel error -f wav -i - " +
                           "-c:a pcm_s24le -f wav - | cat > " + path("ffmpeg-pipe.wav"))
                              .c_str()),
              0);
    EXPECT_EQ(get32(file_bytes(path("ffmpeg-pipe.wav")).data() + 4), 0xFFFFFFFFu);
    expect_same("ffmpeg-pipe.wav", NIBWELL_WAV_S24, false);
}

// Floats beyond full scale, infinities, NaN and the exact edges, which no
// tool writes on purpose.
TEST_F(WavSndfile, FloatExtremesReadTheSame) {
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f,
                            1.0f,
                            -1.0f,
                            1.5f,
                            -1.25f,
                            0.99999f,
                            inf,
                            -inf,
                            std::numeric_limits<float>::quiet_NaN(),
                            32767.5f / 32768,
                            -32768.5f / 32768,
                            2.5f / 32768,
                            3.5f / 32768};
    bytes body;
    for (int rep = 0; rep < 3; ++rep)
        for (float v : values) {
            uint32_t u;
            std::memcpy(&u, &v, 4);
            put32(body, u);
        }
    const bytes file = riff({pcm_fmt(1, 32, 3), data_chunk(body)});
    std::ofstream(path("extremes.wav"), std::ios::binary)
        .write((const char *)file.data(), (std::streamsize)file.size());
    expect_same("extremes.wav", NIBWELL_WAV_F32, true);
}

}  // namespace
