// The streaming encoder: any split of the input and any thread count give
// the data of one whole-buffer call; a headerless stream's pieces; what it
// hands out, and when; failures kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks_support.h"
#include "nibwell_host.h"
#include "search/wide_drivers.h"
#include "stream_support.h"

namespace {

using namespace blocktest;
using namespace streamtest;

// The data of a whole-buffer call: the file without its header (and pad).
std::vector<uint8_t> whole_data(const nibwell_layout &l, nibwell_options o,
                                const std::vector<int16_t> &pcm) {
    o.threads = 1;
    const std::vector<uint8_t> file = encode(l, o, pcm);
    if (l.form == NIBWELL_FORM_RAW) return file;
    if (l.form == NIBWELL_FORM_IMA4_CAF || l.form == NIBWELL_FORM_IMA4_AIFF) {
        const int64_t header = nibwell_file_size(&l, 0);
        return std::vector<uint8_t>(file.begin() + header, file.end());
    }
    nibwell_wav_info info{};
    EXPECT_EQ(nibwell_wav_parse(file.data(), (int64_t)file.size(), &info, nullptr), NIBWELL_OK);
    return std::vector<uint8_t>(file.begin() + info.data_offset,
                                file.begin() + info.data_offset + info.data_length);
}

// The stream of pcm fed in the given pieces; *result the first failure.
std::vector<uint8_t> streamed(const nibwell_layout &l, const nibwell_options &o,
                              const std::vector<int16_t> &pcm, const std::vector<int64_t> &pieces,
                              int32_t *result = nullptr, int64_t stop_at = -1) {
    collected<uint8_t> out;
    out.stop_at = stop_at;
    nibwell_stream_encoder *e = nullptr;
    int32_t r =
        nibwell_stream_encoder_create(&l, &o, NIBWELL_WAV_UNKNOWN, collect<uint8_t>, &out, &e);
    EXPECT_EQ(r, NIBWELL_OK);
    int64_t at = 0;
    for (int64_t n : pieces) {
        if (r == NIBWELL_OK) r = nibwell_stream_encoder_write(e, pcm.data() + at * l.channels, n);
        at += n;
    }
    if (r == NIBWELL_OK) r = nibwell_stream_encoder_finish(e);
    if (r == NIBWELL_OK) {
        EXPECT_EQ(nibwell_stream_encoder_frames(e), at);
    }
    nibwell_stream_encoder_free(e);
    if (result) *result = r;
    return out.items;
}

struct stream_case {
    const char *name;
    int32_t form, channels, block_align, pad_last, nibbles, carry;
    const char *encoder;
    int64_t longest;  // frames, drawn up to this
};

// Long enough to turn the ring over at 3 threads (48 tasks of one channel
// of a slot of about 4,096 frames) and to span several pieces of 65,536
// frames in raw; short enough for the encoder.
const stream_case kCases[] = {
    {"ima mono small blocks", NIBWELL_FORM_IMA_WAV, 1, 256, 0, 0, 0, "greedy", 400000},
    {"ima stereo padded, level 1", NIBWELL_FORM_IMA_WAV, 2, 0, 1, 0, 0, "1", 150000},
    {"ima 3 channels carried, beam4", NIBWELL_FORM_IMA_WAV, 3, 3 * 128, 0, 0, 1, "beam4:chunk=50",
     60000},
    {"xbox stereo", NIBWELL_FORM_XBOX_WAV, 2, 0, 0, 0, 0, "greedy", 300000},
    {"xbox 5 channels carried, level 1", NIBWELL_FORM_XBOX_WAV, 5, 0, 0, 0, 1, "1", 40000},
    {"raw mono", NIBWELL_FORM_RAW, 1, 0, 0, NIBWELL_NIBBLES_LOW, 0, "classic", 300000},
    {"raw stereo high, level 1", NIBWELL_FORM_RAW, 2, 0, 0, NIBWELL_NIBBLES_HIGH, 0, "1", 200000},
    {"raw mono high, beam4 odd chunk", NIBWELL_FORM_RAW, 1, 0, 0, NIBWELL_NIBBLES_HIGH, 0,
     "beam4:chunk=999", 200000},
    {"raw stereo wide-fast", NIBWELL_FORM_RAW, 2, 0, 0, NIBWELL_NIBBLES_LOW, 0, "wide-fast:K=4",
     140000},
    {"ima4 caf mono", NIBWELL_FORM_IMA4_CAF, 1, 0, 0, 0, 0, "greedy", 400000},
    {"ima4 aiff stereo, level 1", NIBWELL_FORM_IMA4_AIFF, 2, 0, 0, 0, 0, "1", 60000},
    {"ima4 caf 6 channels, level 2", NIBWELL_FORM_IMA4_CAF, 6, 0, 0, 0, 0, "2", 20000},
};

nibwell_options parse_options(const char *text, int32_t threads, int32_t carry) {
    nibwell_options o{};
    const bool level = text[0] >= '0' && text[0] <= '9';
    EXPECT_EQ(level ? nibwell_preset(text[0] - '0', &o.encoder)
                    : nibwell_encoder_parse(text, &o.encoder, nullptr),
              NIBWELL_OK);
    o.threads = threads;
    o.carry_index = carry;
    return o;
}

TEST(StreamEncoder, AnySplitAndThreadCountGiveTheWholeBufferData) {
    for (const stream_case &c : kCases) {
        nibwell_layout l = layout(c.form, c.channels, c.block_align, c.pad_last);
        l.nibbles = c.nibbles;
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            uint32_t r = seed;
            // A length of a few frames, of about one slot, or long.
            const int64_t frames = seed == 1   ? next_random(&r) % 40
                                   : seed == 2 ? 8000 + next_random(&r) % 1000
                                               : c.longest - next_random(&r) % 5000;
            const std::vector<int16_t> pcm = make_pcm(frames, c.channels, seed);
            const std::vector<uint8_t> want =
                whole_data(l, parse_options(c.encoder, 1, c.carry), pcm);
            for (int32_t threads : {1, 3, 8}) {
                SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed) + ", " +
                             std::to_string(frames) + " frames, " + std::to_string(threads) +
                             " threads");
                const std::vector<int64_t> pieces = random_split(frames, seed * 31 + threads);
                EXPECT_TRUE(streamed(l, parse_options(c.encoder, threads, c.carry), pcm, pieces) ==
                            want);
            }
        }
    }
}

// Channel j of interleaved pcm.
std::vector<int32_t> channel(const std::vector<int16_t> &pcm, int32_t ch, int32_t j) {
    std::vector<int32_t> x;
    for (size_t t = (size_t)j; t < pcm.size(); t += (size_t)ch) x.push_back(pcm[t]);
    return x;
}

// A headerless stream coded by nibwell_encode in calls of `piece` samples
// (0: one call), each from where the last ended, packed low nibble first.
std::vector<uint8_t> raw_reference(const nibwell_encoder &e, const std::vector<int16_t> &pcm,
                                   int32_t ch, int64_t piece) {
    std::vector<std::vector<uint8_t>> codes;
    for (int32_t j = 0; j < ch; ++j) {
        const std::vector<int32_t> x = channel(pcm, ch, j);
        const int64_t n = (int64_t)x.size();
        std::vector<uint8_t> c((size_t)n);
        int32_t state[2] = {0, 0};
        for (int64_t at = 0; at < n;) {
            const int64_t k = piece == 0 || n - at < piece ? n - at : piece;
            EXPECT_EQ(nibwell_encode(&e, x.data() + at, nullptr, k, state[0], state[1],
                                     c.data() + at, state, nullptr),
                      NIBWELL_OK);
            at += k;
        }
        codes.push_back(c);
    }
    const int64_t frames = (int64_t)codes[0].size();
    std::vector<uint8_t> out((size_t)(ch == 1 ? (frames + 1) / 2 : frames));
    if (ch == 1) {
        nibwell_pack_mono(codes[0].data(), frames, out.data());
    } else {
        nibwell_pack_stereo(codes[0].data(), codes[1].data(), frames, out.data());
    }
    return out;
}

// Greedy, classic and the middle search give the codes of one call over the
// whole stream (the middle search's guard works per piece, but never acts on
// this signal: level_guard_test covers where it does), and so does beam4
// wherever its pieces hold whole chunks; the wide search, and beam4 with a
// chunk past the piece, commit at every piece of NIBWELL_STREAM_RAW_PIECE
// frames.
TEST(StreamEncoder, RawPiecesContinueTheStreamAsTheEncoderCommits) {
    struct raw_case {
        const char *encoder;
        int32_t channels;
        int64_t piece;  // of the reference; 0: one call
    };
    const int64_t N = NIBWELL_STREAM_RAW_PIECE;
    const raw_case cases[] = {
        {"greedy", 2, 0},
        {"classic", 1, 0},
        {"1", 1, 0},
        {"4", 2, 0},
        {"beam4", 1, 0},
        {"beam4:chunk=999", 1, 0},
        {"beam4:chunk=1000", 2, 0},
        {"beam4:chunk=40000", 1, 0},
        {"beam4:chunk=100000", 1, N},
        {"wide-fast:K=16", 2, N},
        {"wide:K=3:diverse:2", 1, N},
    };
    for (const raw_case &c : cases) {
        SCOPED_TRACE(c.encoder);
        nibwell_layout l = layout(NIBWELL_FORM_RAW, c.channels);
        const nibwell_options o = parse_options(c.encoder, 2, 0);
        const std::vector<int16_t> pcm = make_pcm(2 * N + 12345, c.channels, 9);
        const std::vector<uint8_t> got =
            streamed(l, o, pcm, random_split((int64_t)pcm.size() / c.channels, 5));
        EXPECT_TRUE(got == raw_reference(o.encoder, pcm, c.channels, c.piece));
    }
}

// Given the whole input in one call, the encoder hands out its data as its
// ring fills, in bounded pieces, before the call returns.
TEST(StreamEncoder, DataLeaveAsTheInputArrivesWhateverThePieceSize) {
    for (int32_t threads : {1, 4}) {
        for (int32_t form : {NIBWELL_FORM_IMA_WAV, NIBWELL_FORM_RAW}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, form " + std::to_string(form));
            const nibwell_layout l = layout(form, 2);
            const nibwell_options o = options(NIBWELL_GREEDY, threads);
            const std::vector<int16_t> pcm = make_pcm(1000000, 2, 4);
            collected<uint8_t> out;
            nibwell_stream_encoder *e = nullptr;
            ASSERT_EQ(nibwell_stream_encoder_create(&l, &o, 1000000, collect<uint8_t>, &out, &e),
                      NIBWELL_OK);
            ASSERT_EQ(nibwell_stream_encoder_write(e, pcm.data(), 1000000), NIBWELL_OK);
            const int64_t before_finish = (int64_t)out.items.size();
            ASSERT_EQ(nibwell_stream_encoder_finish(e), NIBWELL_OK);
            nibwell_stream_encoder_free(e);
            const int64_t total = (int64_t)out.items.size();
            EXPECT_GT(before_finish, total / 2);
            EXPECT_LT(out.largest, total / 4);
        }
    }
}

TEST(StreamEncoder, ProgressCountsTheFramesHandedOut) {
    struct seen {
        std::vector<int64_t> done, total;
    };
    for (int64_t total : {int64_t(300000), int64_t(NIBWELL_WAV_UNKNOWN)}) {
        seen s;
        nibwell_options o = options(NIBWELL_GREEDY, 3);
        o.progress = [](void *u, int64_t done, int64_t all) {
            static_cast<seen *>(u)->done.push_back(done);
            static_cast<seen *>(u)->total.push_back(all);
        };
        o.progress_user = &s;
        const nibwell_layout l = layout(NIBWELL_FORM_XBOX_WAV, 1);
        const std::vector<int16_t> pcm = make_pcm(300000, 1, 2);
        collected<uint8_t> out;
        nibwell_stream_encoder *e = nullptr;
        ASSERT_EQ(nibwell_stream_encoder_create(&l, &o, total, collect<uint8_t>, &out, &e),
                  NIBWELL_OK);
        for (int64_t at = 0; at < 300000; at += 30000)
            ASSERT_EQ(nibwell_stream_encoder_write(e, pcm.data() + at, 30000), NIBWELL_OK);
        ASSERT_EQ(nibwell_stream_encoder_finish(e), NIBWELL_OK);
        nibwell_stream_encoder_free(e);
        ASSERT_GT(s.done.size(), 2u);
        for (size_t k = 1; k < s.done.size(); ++k) EXPECT_GE(s.done[k], s.done[k - 1]);
        EXPECT_EQ(s.done.back(), 300000);
        for (int64_t t : s.total) EXPECT_EQ(t, total);
    }
}

TEST(StreamEncoder, BadArgumentsAreRefusedAndNothingIsCreated) {
    const nibwell_layout good = layout(NIBWELL_FORM_IMA_WAV, 2);
    const nibwell_options opts = options(NIBWELL_GREEDY);
    collected<uint8_t> out;
    struct bad {
        const char *name;
        nibwell_layout l;
        nibwell_options o;
        int64_t frames;
        bool no_callback;
    };
    std::vector<bad> cases;
    cases.push_back({"no callback", good, opts, 0, true});
    cases.push_back({"frames below -1", good, opts, -2, false});
    nibwell_layout l = good;
    l.channels = 0;
    cases.push_back({"no channels", l, opts, 0, false});
    l = layout(NIBWELL_FORM_RAW, 3);
    cases.push_back({"raw of three channels", l, opts, 0, false});
    l = good;
    l.block_align = 2 * 6;
    cases.push_back({"a block of no whole words", l, opts, 0, false});
    l = good;
    l.reserved[0] = 1;
    cases.push_back({"a reserved field set", l, opts, 0, false});
    nibwell_options o = opts;
    o.carry_index = 2;
    cases.push_back({"carry_index 2", good, o, 0, false});
    o = opts;
    o.threads = -1;
    cases.push_back({"threads -1", good, o, 0, false});
    o = opts;
    o.encoder.survivors = 4;  // greedy takes no K
    cases.push_back({"a field the encoder does not take", good, o, 0, false});
    for (const bad &c : cases) {
        SCOPED_TRACE(c.name);
        nibwell_stream_encoder *e = reinterpret_cast<nibwell_stream_encoder *>(&out);
        EXPECT_EQ(nibwell_stream_encoder_create(
                      &c.l, &c.o, c.frames, c.no_callback ? nullptr : collect<uint8_t>, &out, &e),
                  NIBWELL_ERR_ARG);
        EXPECT_EQ(e, nullptr);
    }
    EXPECT_EQ(nibwell_stream_encoder_create(&good, &opts, 0, collect<uint8_t>, &out, nullptr),
              NIBWELL_ERR_ARG);
    nibwell_stream_encoder *e = nullptr;
    ASSERT_EQ(nibwell_stream_encoder_create(&good, &opts, 0, collect<uint8_t>, &out, &e),
              NIBWELL_OK);
    const int16_t pcm[4] = {1, 2, 3, 4};
    EXPECT_EQ(nibwell_stream_encoder_write(e, pcm, -1), NIBWELL_ERR_ARG);
    EXPECT_EQ(nibwell_stream_encoder_write(e, nullptr, 1), NIBWELL_ERR_ARG);
    EXPECT_EQ(nibwell_stream_encoder_write(e, pcm, 2), NIBWELL_OK);
    EXPECT_EQ(nibwell_stream_encoder_finish(e), NIBWELL_OK);
    EXPECT_EQ(nibwell_stream_encoder_write(e, pcm, 2), NIBWELL_ERR_ARG);
    EXPECT_EQ(nibwell_stream_encoder_finish(e), NIBWELL_ERR_ARG);
    EXPECT_EQ(nibwell_stream_encoder_frames(e), 2);
    nibwell_stream_encoder_free(e);
    nibwell_stream_encoder_free(nullptr);
}

// An empty stream hands out nothing; a single frame gives one block.
TEST(StreamEncoder, EmptyAndOneFrameStreams) {
    for (int32_t form : {NIBWELL_FORM_IMA_WAV, NIBWELL_FORM_XBOX_WAV, NIBWELL_FORM_RAW}) {
        const nibwell_layout l = layout(form, 2);
        const nibwell_options o = options(NIBWELL_GREEDY, 4);
        EXPECT_TRUE(streamed(l, o, {}, {}).empty());
        const std::vector<int16_t> pcm = {100, -100};
        EXPECT_TRUE(streamed(l, o, pcm, {1}) == whole_data(l, o, pcm));
    }
}

// A callback that stops, and a block that cannot be coded, end the stream
// there: what came before is the stream's start, and the failure is kept.
// The input turns the ring over (32 slots of 4,068 frames at 2 threads,
// pieces of 65,536 for raw), so the data leave in more than one call.
TEST(StreamEncoder, FailuresStopTheStreamAndAreKept) {
    const std::vector<int16_t> pcm = make_pcm(200000, 1, 6);
    const std::vector<int64_t> pieces = random_split(200000, 3);
    for (int32_t form : {NIBWELL_FORM_IMA_WAV, NIBWELL_FORM_RAW}) {
        const nibwell_layout l = layout(form, 1);
        for (int32_t threads : {1, 2}) {
            SCOPED_TRACE("form " + std::to_string(form) + ", " + std::to_string(threads));
            const nibwell_options o = options(NIBWELL_GREEDY, threads);
            const std::vector<uint8_t> all = whole_data(l, o, pcm);
            int32_t r = NIBWELL_OK;
            const std::vector<uint8_t> part = streamed(l, o, pcm, pieces, &r, 1);
            EXPECT_EQ(r, NIBWELL_ERR_IO);
            ASSERT_GT(part.size(), 0u);
            EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin()));
        }
    }
    // After a stop every call fails the same way.
    collected<uint8_t> out;
    out.stop_at = 0;
    const nibwell_layout l = layout(NIBWELL_FORM_XBOX_WAV, 1);
    const nibwell_options o = options(NIBWELL_GREEDY, 1);
    nibwell_stream_encoder *e = nullptr;
    ASSERT_EQ(nibwell_stream_encoder_create(&l, &o, -1, collect<uint8_t>, &out, &e), NIBWELL_OK);
    EXPECT_EQ(nibwell_stream_encoder_write(e, pcm.data(), 100000), NIBWELL_ERR_IO);
    EXPECT_EQ(nibwell_stream_encoder_write(e, pcm.data(), 10), NIBWELL_ERR_IO);
    EXPECT_EQ(nibwell_stream_encoder_finish(e), NIBWELL_ERR_IO);
    nibwell_stream_encoder_free(e);
}

// The mirror's fault hook is per thread: one thread codes every piece.
int64_t pieces_started = 0;
void fail_second_piece(int64_t t, int64_t *n, double *) {
    if (t == 0 && ++pieces_started == 2) *n = -1;
}

TEST(StreamEncoder, ABlockThatCannotBeCodedEndsTheDataBeforeIt) {
    const nibwell_layout l = layout(NIBWELL_FORM_RAW, 1);
    const nibwell_options o = parse_options("wide:K=2", 1, 0);
    const std::vector<int16_t> pcm = make_pcm(3 * NIBWELL_STREAM_RAW_PIECE, 1, 8);
    const std::vector<uint8_t> all = whole_data(l, o, pcm);
    nibwell_toolkit::mirror_faults faults{fail_second_piece, nullptr};
    nibwell_toolkit::set_mirror_faults(&faults);
    pieces_started = 0;
    int32_t r = NIBWELL_OK;
    const std::vector<uint8_t> part = streamed(l, o, pcm, {(int64_t)pcm.size()}, &r);
    nibwell_toolkit::set_mirror_faults(nullptr);
    EXPECT_EQ(r, NIBWELL_ERR_MIRROR);
    ASSERT_EQ(part.size(), (size_t)NIBWELL_STREAM_RAW_PIECE / 2);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin()));
}

}  // namespace
