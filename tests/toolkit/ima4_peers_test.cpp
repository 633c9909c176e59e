// IMA4 against other programs: FFmpeg decoding our CAF and AIFF-C files,
// our continuing decoder on files FFmpeg wrote, and what libsndfile makes of
// our AIFF-C files. Skipped when the program is missing (tools/setup.sh
// installs them).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ima4_support.h"

#if __has_include(<sndfile.h>)
#include <sndfile.h>
#define NIBWELL_TEST_SNDFILE 1
#endif

namespace {

using namespace ima4test;

// A name of this process's own: other builds may run this test at once.
std::string temp_path(const std::string &what) {
    return testing::TempDir() + "nibwell_ima4_" + std::to_string(getpid()) + "_" + what;
}

bool have(const char *program) {
    return system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

bool write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

std::vector<uint8_t> read_bytes(const std::string &path) {
    std::vector<uint8_t> out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

// FFmpeg's samples of a file as interleaved 16-bit PCM, or empty.
std::vector<int16_t> ffmpeg_decode(const std::string &path) {
    const std::string cmd = "ffmpeg -v error -i '" + path + "' -f s16le - 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return {};
    std::vector<int16_t> out;
    int16_t buf[4096];
    size_t n;
    while ((n = fread(buf, sizeof buf[0], 4096, p)) > 0) out.insert(out.end(), buf, buf + n);
    return pclose(p) == 0 ? out : std::vector<int16_t>{};
}

// A tone sweep with a second tone and noise, from SoX, as interleaved PCM.
std::vector<int16_t> sox_signal(int channels, int rate, const char *seconds) {
    const std::string wav = temp_path("signal.wav");
    const std::string cmd = "sox -V1 -R -n -r " + std::to_string(rate) + " -b 16 -c " +
                            std::to_string(channels) + " '" + wav + "' synth " + seconds +
                            " sine 200-3000 sine 555 whitenoise vol 0.5 2>/dev/null";
    std::vector<int16_t> pcm;
    if (system(cmd.c_str()) != 0) return pcm;
    const std::vector<uint8_t> file = read_bytes(wav);
    remove(wav.c_str());
    nibwell_wav_info info{};
    if (nibwell_wav_parse(file.data(), (int64_t)file.size(), &info, nullptr) != NIBWELL_OK)
        return pcm;
    for (int64_t k = 0; k + 1 < info.data_length; k += 2) {
        const uint8_t *b = &file[(size_t)(info.data_offset + k)];
        pcm.push_back((int16_t)(uint16_t)(b[0] | (b[1] << 8)));
    }
    return pcm;
}

int64_t differing(const std::vector<int16_t> &a, const std::vector<int16_t> &b, int32_t *most) {
    int64_t n = 0;
    *most = 0;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
        const int32_t d = abs(a[k] - b[k]);
        n += d != 0;
        if (d > *most) *most = d;
    }
    return n;
}

const char *name(ima4_container c) {
    return c == ima4_container::caf ? "CAF" : "AIFF-C";
}

// FFmpeg plays every packet (it takes no length from a pakt): our samples,
// then the padding of the last packet.
TEST(Ima4Peers, FfmpegDecodesOurFilesAsWeDo) {
    if (!have("ffmpeg") || !have("sox")) GTEST_SKIP() << "ffmpeg or sox missing: tools/setup.sh";
    for (const int channels : {1, 2}) {
        const std::vector<int16_t> pcm = sox_signal(channels, 22050, "0.7");
        ASSERT_FALSE(pcm.empty());
        const int64_t frames = (int64_t)pcm.size() / channels;
        for (const ima4_container container : {ima4_container::caf, ima4_container::aiff}) {
            for (const int l : {0, 3}) {
                for (const bool known : {true, false}) {
                    SCOPED_TRACE(std::string(name(container)) + ", channels " +
                                 std::to_string(channels) + ", level " + std::to_string(l) +
                                 (known ? ", exact header" : ", header of unknown length"));
                    std::vector<uint8_t> file =
                        make_file(container, level(l), pcm, channels, 22050);
                    if (!known)
                        write_ima4_header(container, channels, 22050, kUnknownLength, file.data());
                    const std::vector<int16_t> ours = read_file_pcm(file, ima4_rule::continuing);
                    ASSERT_GE((int64_t)ours.size(), frames * channels);
                    const std::string path =
                        temp_path(container == ima4_container::caf ? "ours.caf" : "ours.aifc");
                    ASSERT_TRUE(write_bytes(path, file));
                    std::vector<int16_t> theirs = ffmpeg_decode(path);
                    remove(path.c_str());
                    EXPECT_EQ((int64_t)theirs.size(), ima4_packets(frames) * 64 * channels);
                    ASSERT_GE(theirs.size(), ours.size());
                    theirs.resize(ours.size());
                    EXPECT_EQ(theirs, ours);
                }
            }
        }
    }
}

// On FFmpeg's own files the continuing decoder is FFmpeg bit for bit, and
// one that restarts from every header is not: FFmpeg's headers hold its
// running predictor's top bits, and it continues from the rest.
TEST(Ima4Peers, ContinuingDecoderIsFfmpegOnItsFiles) {
    if (!have("ffmpeg") || !have("sox")) GTEST_SKIP() << "ffmpeg or sox missing: tools/setup.sh";
    const std::string wav = temp_path("ffmpeg_in.wav");
    for (const int channels : {1, 2}) {
        const std::string tone = "sox -V1 -R -n -r 22050 -b 16 -c " + std::to_string(channels) +
                                 " '" + wav + "' synth 0.7 sine 200-3000 sine 555 vol 0.7";
        ASSERT_EQ(system(tone.c_str()), 0);
        for (const char *ext : {"caf", "aifc"}) {
            for (const char *trellis : {"0", "4"}) {
                SCOPED_TRACE(std::string(ext) + ", channels " + std::to_string(channels) +
                             ", trellis " + trellis);
                const std::string out = temp_path(std::string("ffmpeg.") + ext);
                const std::string cmd = "ffmpeg -v error -y -i '" + wav +
                                        "' -c:a adpcm_ima_qt -trellis " + trellis + " '" + out +
                                        "'";
                ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
                const std::vector<uint8_t> file = read_bytes(out);
                const std::vector<int16_t> theirs = ffmpeg_decode(out);
                remove(out.c_str());
                ima4_file_info info{};
                const char *why = nullptr;
                const std::vector<int16_t> continuing =
                    read_file_pcm(file, ima4_rule::continuing, &info, &why);
                ASSERT_EQ(why, nullptr) << why;
                EXPECT_EQ(info.channels, channels);
                EXPECT_EQ(continuing, theirs);
                const std::vector<int16_t> restart = read_file_pcm(file, ima4_rule::restart);
                int32_t most;
                const int64_t n = differing(restart, theirs, &most);
                EXPECT_GT(n, 0);
                printf(
                    "[ measured ] FFmpeg %s, %d ch, trellis %s: a restarting decoder differs "
                    "from FFmpeg in %lld of %zu samples, by up to %d\n",
                    ext, channels, trellis, (long long)n, theirs.size(), most);
            }
        }
    }
    remove(wav.c_str());
}

#ifdef NIBWELL_TEST_SNDFILE
// libsndfile, loaded at run time: the toolkit's tests link no audio library.
struct sndfile_lib {
    void *handle = dlopen("libsndfile.so.1", RTLD_NOW);
    decltype(&sf_open) open = handle ? (decltype(&sf_open))dlsym(handle, "sf_open") : nullptr;
    decltype(&sf_readf_short) readf =
        handle ? (decltype(&sf_readf_short))dlsym(handle, "sf_readf_short") : nullptr;
    decltype(&sf_close) close = handle ? (decltype(&sf_close))dlsym(handle, "sf_close") : nullptr;
    decltype(&sf_command) command =
        handle ? (decltype(&sf_command))dlsym(handle, "sf_command") : nullptr;
    ~sndfile_lib() {
        if (handle) dlclose(handle);
    }
    bool ok() const { return open && readf && close && command; }

    // Every frame libsndfile reads, or empty.
    std::vector<int16_t> decode(const std::string &path, int *channels) {
        SF_INFO info{};
        SNDFILE *f = open(path.c_str(), SFM_READ, &info);
        std::vector<int16_t> out;
        if (!f) return out;
        *channels = info.channels;
        std::vector<int16_t> buf(4096 * (size_t)info.channels);
        sf_count_t n;
        while ((n = readf(f, buf.data(), 4096)) > 0)
            out.insert(out.end(), buf.begin(), buf.begin() + n * info.channels);
        close(f);
        return out;
    }
};

// libsndfile reads our AIFF-C as we decode it (every packet, as the format
// has no length finer than a packet), at any channel count, with the
// header of a known length and of an unknown one.
TEST(Ima4Peers, LibsndfileReadsOurAiffCAsWeDo) {
    sndfile_lib sf;
    if (!sf.ok()) GTEST_SKIP() << "libsndfile.so.1 missing: tools/setup.sh";
    if (!have("sox")) GTEST_SKIP() << "sox missing: tools/setup.sh";
    for (const int channels : {1, 2, 5}) {
        const std::vector<int16_t> pcm = sox_signal(channels, 44100, "0.4");
        ASSERT_FALSE(pcm.empty());
        for (const int l : {0, 3}) {
            SCOPED_TRACE("channels " + std::to_string(channels) + ", level " + std::to_string(l));
            std::vector<uint8_t> file =
                make_file(ima4_container::aiff, level(l), pcm, channels, 44100);
            if (l == 3) {  // and the header of a stream of unknown length
                write_ima4_header(ima4_container::aiff, channels, 44100, kUnknownLength,
                                  file.data());
            }
            const std::string path = temp_path("ours_sf.aifc");
            ASSERT_TRUE(write_bytes(path, file));
            int sf_channels = 0;
            const std::vector<int16_t> theirs = sf.decode(path, &sf_channels);
            remove(path.c_str());
            EXPECT_EQ(sf_channels, channels);
            EXPECT_EQ(theirs, read_file_pcm(file, ima4_rule::restart));
        }
    }
}

// libsndfile reads IMA4 in AIFF-C only: it opens no CAF of ima4 ("supported
// file format but unsupported encoding"). Should one that does come along,
// it must read ours as we decode them.
TEST(Ima4Peers, LibsndfileOnOurCafIsRefusedOrExact) {
    sndfile_lib sf;
    if (!sf.ok()) GTEST_SKIP() << "libsndfile.so.1 missing: tools/setup.sh";
    std::vector<int16_t> pcm(2 * 3000);
    for (size_t k = 0; k < pcm.size(); ++k) pcm[k] = (int16_t)((k * 7919) % 20001 - 10000);
    const std::vector<uint8_t> file = make_file(ima4_container::caf, level(0), pcm, 2, 22050);
    const std::string path = temp_path("ours_sf.caf");
    ASSERT_TRUE(write_bytes(path, file));
    int sf_channels = 0;
    const std::vector<int16_t> theirs = sf.decode(path, &sf_channels);
    remove(path.c_str());
    if (theirs.empty()) {
        printf("[ measured ] libsndfile refuses our IMA4 CAF\n");
        return;
    }
    EXPECT_EQ(sf_channels, 2);
    EXPECT_EQ(theirs, read_file_pcm(file, ima4_rule::restart));
}

// libsndfile reads the loops of our AIFF-C's INST and MARK where we put them.
TEST(Ima4Peers, LibsndfileReadsOurAiffCLoops) {
    sndfile_lib sf;
    if (!sf.ok()) GTEST_SKIP() << "libsndfile.so.1 missing: tools/setup.sh";
    const nibwell_wav_marker loops[2] = {{1, 0, 640, 7040}, {2, 1, 100, 5000}};
    std::vector<uint8_t> file((size_t)ima4_header_bytes(ima4_container::aiff, 2));
    ASSERT_EQ(write_ima4_header(ima4_container::aiff, 1, 22050, 8000, loops, 2, file.data()),
              NIBWELL_OK);
    const std::vector<int16_t> pcm(8000, 7);
    const std::vector<uint8_t> packets = encode_packets(level(0), pcm, 1);
    file.insert(file.end(), packets.begin(), packets.end());
    const std::string path = temp_path("loops.aifc");
    ASSERT_TRUE(write_bytes(path, file));
    SF_INFO info{};
    SNDFILE *f = sf.open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    SF_INSTRUMENT inst{};
    ASSERT_EQ(sf.command(f, SFC_GET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
    sf.close(f);
    remove(path.c_str());
    ASSERT_EQ(inst.loop_count, 2);
    EXPECT_EQ(inst.loops[0].mode, SF_LOOP_FORWARD);
    EXPECT_EQ(inst.loops[0].start, 640u);
    EXPECT_EQ(inst.loops[0].end, 7040u);
    // It reads AIFF's forward-backward play mode (2) as forward.
    EXPECT_EQ(inst.loops[1].start, 100u);
    EXPECT_EQ(inst.loops[1].end, 5000u);
}

// libsndfile on FFmpeg's AIFF-C: measured, not asserted (they disagree).
TEST(Ima4Peers, LibsndfileOnFfmpegFilesIsMeasured) {
    sndfile_lib sf;
    if (!sf.ok() || !have("ffmpeg") || !have("sox"))
        GTEST_SKIP() << "libsndfile, ffmpeg or sox missing: tools/setup.sh";
    const std::string wav = temp_path("sf_in.wav"), aifc = temp_path("sf_ffmpeg.aifc");
    ASSERT_EQ(system(("sox -V1 -R -n -r 22050 -b 16 -c 1 '" + wav +
                      "' synth 0.7 sine 200-3000 sine 555 vol 0.7")
                         .c_str()),
              0);
    ASSERT_EQ(
        system(("ffmpeg -v error -y -i '" + wav + "' -c:a adpcm_ima_qt '" + aifc + "'").c_str()),
        0);
    int channels = 0;
    const std::vector<int16_t> theirs = sf.decode(aifc, &channels);
    const std::vector<int16_t> ffmpeg = ffmpeg_decode(aifc);
    const std::vector<int16_t> restart = read_file_pcm(read_bytes(aifc), ima4_rule::restart);
    remove(wav.c_str());
    remove(aifc.c_str());
    ASSERT_FALSE(theirs.empty());
    int32_t most_ffmpeg, most_restart;
    const int64_t n_ffmpeg = differing(theirs, ffmpeg, &most_ffmpeg);
    const int64_t n_restart = differing(theirs, restart, &most_restart);
    printf(
        "[ measured ] libsndfile on FFmpeg's AIFF-C (%zu samples): differs from FFmpeg in %lld "
        "(up to %d), from a restarting decoder in %lld (up to %d)\n",
        theirs.size(), (long long)n_ffmpeg, most_ffmpeg, (long long)n_restart, most_restart);
    EXPECT_EQ(theirs.size(), ffmpeg.size());
}
#endif

}  // namespace
