// Every level against level 0 in every stored form, on the signal table; digital silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "blocks/greedy_guard.h"
#include "blocks/index_search.h"
#include "nibwell_host.h"
#include "signal_table.h"
#include "stream_support.h"

namespace {

// The forms as the drivers write them: raw from (0, 0); IMA WAV in small
// blocks, so that an excerpt spans several; Xbox WAV.
const int32_t kForms[] = {NIBWELL_FORM_RAW, NIBWELL_FORM_IMA_WAV, NIBWELL_FORM_XBOX_WAV};

// Encodes x (mono) at `level` in `form` on one thread and decodes it back.
std::vector<int16_t> round_trip(const std::vector<int32_t> &x, int32_t rate, int32_t form,
                                int32_t level) {
    nibwell_layout layout{};
    layout.form = form;
    layout.channels = 1;
    layout.rate = rate;
    layout.block_align = form == NIBWELL_FORM_IMA_WAV ? 256 : 0;
    nibwell_options options{};
    EXPECT_EQ(nibwell_preset(level, &options.encoder), NIBWELL_OK);
    options.threads = 1;
    const std::vector<int16_t> pcm(x.begin(), x.end());
    const int64_t frames = int64_t(pcm.size());
    std::vector<uint8_t> file(size_t(nibwell_file_size(&layout, frames)));
    int64_t written = 0;
    EXPECT_EQ(nibwell_encode_file(&layout, &options, pcm.data(), frames, file.data(),
                                  int64_t(file.size()), &written),
              NIBWELL_OK);
    // Raw holds whole bytes: an odd last sample is not coded.
    std::vector<int16_t> y(size_t(form == NIBWELL_FORM_RAW ? frames & ~int64_t(1) : frames), 0);
    if (form == NIBWELL_FORM_RAW) {
        EXPECT_EQ(ima_pc_decode(file.data(), frames / 2, IMA_PC_MONO, y.data()), IMA_OK);
    } else {
        nibwell_wav_info info;
        EXPECT_EQ(nibwell_wav_parse(file.data(), written, &info, nullptr), NIBWELL_OK);
        EXPECT_EQ(nibwell_decode_file(file.data(), written, &info, y.data(), frames), NIBWELL_OK);
    }
    return y;
}

double squared_error(const std::vector<int32_t> &x, const std::vector<int16_t> &y) {
    double e = 0;
    for (size_t t = 0; t < y.size(); ++t) e += (double(x[t]) - y[t]) * (double(x[t]) - y[t]);
    return e;
}

std::vector<int32_t> excerpt(const nwsig_entry &e, int64_t n) {
    std::vector<int32_t> x(static_cast<size_t>(n));
    nwsig_make(&e, int64_t(e.focus * e.rate), n, x.data());
    return x;
}

// The guard keeps level 0's codes per block wherever they cost less, and
// in the raw form per span and against greedy's whole stream, so no level
// decodes farther from the input than level 0. The six cheap levels run on
// every entry; the three slow ones on those where a search is most likely
// to lose (quiet, near Nyquist, the chime).
TEST(LevelGuard, NoLevelDecodesFartherThanGreedyOnTheSignalTable) {
    const char *slow_entries[] = {"sine-16lsb-440hz-44k", "nyquist-0.47-22k", "chime-22k"};
    for (int k = 0; k < NWSIG_COUNT; ++k) {
        const nwsig_entry &e = nwsig_table[k];
        bool slow = false;
        for (const char *name : slow_entries) slow = slow || std::strcmp(name, e.name) == 0;
        const std::vector<int32_t> x = excerpt(e, slow ? 800 : 1200);
        for (int32_t form : kForms) {
            const double greedy = squared_error(x, round_trip(x, e.rate, form, 0));
            for (int32_t level = 1; level <= (slow ? 9 : 6); ++level)
                EXPECT_LE(squared_error(x, round_trip(x, e.rate, form, level)), greedy)
                    << e.name << " form " << form << " level " << level;
        }
    }
}

// A raw stream of several spans: each span is guarded from where the last
// ended, and greedy's own stream stands beside them.
TEST(LevelGuard, RawStreamsAcrossSpansStayAtOrAboveGreedy) {
    for (const char *name : {"sine-4lsb-3khz-44k", "nyquist-0.45-44k", "fade-noise-44k"})
        for (int k = 0; k < NWSIG_COUNT; ++k) {
            const nwsig_entry &e = nwsig_table[k];
            if (std::strcmp(e.name, name) != 0) continue;
            const std::vector<int32_t> x = excerpt(e, 3 * 4096 + 300);
            const double greedy = squared_error(x, round_trip(x, e.rate, NIBWELL_FORM_RAW, 0));
            for (int32_t level = 1; level <= 2; ++level)
                EXPECT_LE(squared_error(x, round_trip(x, e.rate, NIBWELL_FORM_RAW, level)), greedy)
                    << name << " level " << level;
        }
}

// Handed a block coded badly, the guard puts in exactly the block level 0
// writes (its start index and codes), from the searched indices or from a
// carried one.
TEST(LevelGuard, ReplacesABadBlockWithLevelZerosBlock) {
    const int64_t n = 505;  // one mono block of 256 bytes
    for (const char *name : {"pink-50dbfs-44k", "nyquist-0.48-44k", "clicks-44k", "chime-44k"})
        for (int k = 0; k < NWSIG_COUNT; ++k) {
            const nwsig_entry &e = nwsig_table[k];
            if (std::strcmp(e.name, name) != 0) continue;
            const std::vector<int32_t> x = excerpt(e, n);
            const std::vector<int16_t> pcm(x.begin(), x.end());
            nibwell_layout layout{};
            layout.form = NIBWELL_FORM_IMA_WAV;
            layout.channels = 1;
            layout.rate = e.rate;
            layout.block_align = 256;
            nibwell_options options{};
            options.threads = 1;
            std::vector<uint8_t> file(size_t(nibwell_file_size(&layout, n)));
            int64_t written;
            ASSERT_EQ(nibwell_encode_file(&layout, &options, pcm.data(), n, file.data(),
                                          int64_t(file.size()), &written),
                      NIBWELL_OK);
            nibwell_wav_info info;
            ASSERT_EQ(nibwell_wav_parse(file.data(), written, &info, nullptr), NIBWELL_OK);
            const uint8_t *block = file.data() + info.data_offset;
            std::vector<uint8_t> want(size_t(n - 1));
            for (size_t t = 0; t < want.size(); ++t)
                want[t] = uint8_t(t % 2 ? block[4 + t / 2] >> 4 : block[4 + t / 2] & 15);

            int32_t candidates[nibwell_toolkit::kConfirmedIndices];
            nibwell_toolkit::rank_start_indices(x.data(), n, candidates);
            std::vector<uint8_t> bad(size_t(n - 1), 7), spare(size_t(n - 1));
            uint8_t *room = spare.data();
            nibwell_toolkit::coded_block b{x.data(), n, bad.data(), 88, 88};
            nibwell_toolkit::keep_greedy_block(&b, candidates, &room);
            EXPECT_EQ(b.start, block[2]) << name;
            EXPECT_EQ(std::vector<uint8_t>(b.codes, b.codes + n - 1), want) << name;

            std::vector<uint8_t> carried(size_t(n - 1));
            int32_t state[2];
            ASSERT_EQ(ima_greedy(x.data() + 1, n - 1, x[0], 17, carried.data(), state), IMA_OK);
            std::fill(bad.begin(), bad.end(), 7);
            room = spare.data();
            b = nibwell_toolkit::coded_block{x.data(), n, bad.data(), 17, 17};
            nibwell_toolkit::keep_greedy_block(&b, nullptr, &room);
            EXPECT_EQ(std::vector<uint8_t>(b.codes, b.codes + n - 1), carried) << name;
            EXPECT_EQ(b.end, state[1]) << name;
        }
}

// The data the streaming encoder hands out for pcm fed in `pieces`.
std::vector<uint8_t> streamed_data(const nibwell_layout &l, const nibwell_options &o,
                                   const std::vector<int16_t> &pcm,
                                   const std::vector<int64_t> &pieces) {
    streamtest::collected<uint8_t> out;
    nibwell_stream_encoder *e = nullptr;
    EXPECT_EQ(nibwell_stream_encoder_create(&l, &o, NIBWELL_WAV_UNKNOWN,
                                            streamtest::collect<uint8_t>, &out, &e),
              NIBWELL_OK);
    int64_t at = 0;
    for (int64_t n : pieces) {
        EXPECT_EQ(nibwell_stream_encoder_write(e, pcm.data() + at, n), NIBWELL_OK);
        at += n;
    }
    EXPECT_EQ(nibwell_stream_encoder_finish(e), NIBWELL_OK);
    nibwell_stream_encoder_free(e);
    return out.items;
}

// Where the guard takes greedy's codes (these signals at level 1, over three
// raw pieces of 65,536 frames), the streaming encoder in any split and on
// any thread count hands out the data of the whole-buffer call.
TEST(LevelGuard, GuardedDataDoNotDependOnTheSplitOrTheThreads) {
    const int64_t n = 140000;
    for (const char *name : {"white-40dbfs-44k", "nyquist-0.47-22k"})
        for (int k = 0; k < NWSIG_COUNT; ++k) {
            const nwsig_entry &e = nwsig_table[k];
            if (std::strcmp(e.name, name) != 0) continue;
            const std::vector<int32_t> x = excerpt(e, n);
            const std::vector<int16_t> pcm(x.begin(), x.end());
            nibwell_options o{};
            ASSERT_EQ(nibwell_preset(1, &o.encoder), NIBWELL_OK);
            for (int32_t form : kForms) {
                nibwell_layout l{};
                l.form = form;
                l.channels = 1;
                l.rate = e.rate;
                o.threads = 1;
                std::vector<uint8_t> whole(size_t(nibwell_file_size(&l, n)));
                int64_t written = 0;
                ASSERT_EQ(nibwell_encode_file(&l, &o, pcm.data(), n, whole.data(),
                                              int64_t(whole.size()), &written),
                          NIBWELL_OK);
                if (form != NIBWELL_FORM_RAW) {
                    nibwell_wav_info info;
                    ASSERT_EQ(nibwell_wav_parse(whole.data(), written, &info, nullptr), NIBWELL_OK);
                    whole =
                        std::vector<uint8_t>(whole.begin() + info.data_offset,
                                             whole.begin() + info.data_offset + info.data_length);
                } else {
                    // The guard did act: one unguarded call codes otherwise.
                    std::vector<uint8_t> codes((size_t)n), packed((size_t)n / 2);
                    int32_t state[2];
                    ASSERT_EQ(nibwell_encode(&o.encoder, x.data(), nullptr, n, 0, 0, codes.data(),
                                             state, nullptr),
                              NIBWELL_OK);
                    nibwell_pack_mono(codes.data(), n, packed.data());
                    EXPECT_NE(packed, whole) << name;
                }
                for (int32_t threads : {1, 3}) {
                    o.threads = threads;
                    EXPECT_TRUE(streamed_data(l, o, pcm, streamtest::random_split(n, threads)) ==
                                whole)
                        << name << " form " << form << ", " << threads << " threads";
                }
            }
        }
}

TEST(LevelGuard, DigitalSilenceDecodesToDigitalSilence) {
    const std::vector<int32_t> x(1500, 0);
    for (int32_t form : kForms)
        for (int32_t level = 0; level <= NIBWELL_LEVEL_MAX; ++level) {
            int64_t nonzero = 0;
            for (int16_t v : round_trip(x, 44100, form, level)) nonzero += v != 0;
            EXPECT_EQ(nonzero, 0) << "form " << form << " level " << level;
        }
}

}  // namespace
