// IMA4 through the streaming objects and the whole-buffer calls: the packets
// are those of one coder going through the stream in order, however the
// slots were coded; loops decode alike on every pass by both header rules;
// files read back by the reader on memory and on a stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks_support.h"
#include "ima4_support.h"
#include "ima_step.h"
#include "stream_support.h"

namespace {

using namespace ima4test;
using namespace streamtest;

nibwell_options level_options(int32_t l, int32_t threads) {
    nibwell_options o{};
    o.encoder = level(l);
    o.threads = threads;
    return o;
}

// The packets a streaming encoder hands out for pcm in these pieces.
std::vector<uint8_t> stream_packets(const nibwell_layout &l, const nibwell_options &o,
                                    const std::vector<int16_t> &pcm,
                                    const std::vector<int64_t> &pieces,
                                    const std::vector<nibwell_wav_marker> &loops = {}) {
    collected<uint8_t> out;
    nibwell_stream_encoder *e = nullptr;
    EXPECT_EQ(
        nibwell_stream_encoder_create(&l, &o, NIBWELL_WAV_UNKNOWN, collect<uint8_t>, &out, &e),
        NIBWELL_OK);
    EXPECT_EQ(nibwell_stream_encoder_loops(e, loops.data(), (int32_t)loops.size()), NIBWELL_OK);
    int64_t at = 0;
    for (int64_t n : pieces) {
        EXPECT_EQ(nibwell_stream_encoder_write(e, pcm.data() + at * l.channels, n), NIBWELL_OK);
        at += n;
    }
    EXPECT_EQ(nibwell_stream_encoder_finish(e), NIBWELL_OK);
    nibwell_stream_encoder_free(e);
    return out.items;
}

// Slots of 4,096 frames are coded apart and fixed up as they leave: the
// packets equal those of one coder that goes through the stream in order,
// at lengths around a slot's edge and past many of them.
TEST(Ima4Stream, PacketsAreThoseOfOneCoderInOrder) {
    struct run {
        int32_t channels, level;
        int64_t frames;
    };
    const run runs[] = {{1, 0, 4096 * 9 + 37}, {2, 0, 4096}, {1, 1, 4096 * 3 + 64},
                        {2, 4, 9000},          {3, 0, 130},  {1, 9, 4100}};
    for (const run &c : runs) {
        for (int32_t threads : {1, 4}) {
            SCOPED_TRACE(std::to_string(c.channels) + " channels, level " +
                         std::to_string(c.level) + ", " + std::to_string(c.frames) + " frames, " +
                         std::to_string(threads) + " threads");
            const std::vector<int16_t> pcm = blocktest::make_pcm(c.frames, c.channels, c.level + 3);
            const nibwell_layout l = blocktest::layout(NIBWELL_FORM_IMA4_CAF, c.channels);
            const std::vector<uint8_t> got = stream_packets(l, level_options(c.level, threads), pcm,
                                                            random_split(c.frames, threads));
            EXPECT_TRUE(got == encode_packets(level(c.level), pcm, c.channels));
        }
    }
}

// Every level on a short excerpt: never below level 0, whose packets the
// others keep where they cost less.
TEST(Ima4Stream, NoLevelBelowLevelZero) {
    const std::vector<int16_t> pcm = blocktest::make_pcm(6000, 1, 5);
    const std::vector<int16_t> quiet = blocktest::make_pcm(6000, 1, 6);
    for (const std::vector<int16_t> *x : {&pcm, &quiet}) {
        std::vector<int16_t> signal = *x;
        if (x == &quiet)
            for (int16_t &v : signal) v = (int16_t)(v / 800);  // a few LSB
        double floor_snr = 0;
        for (int32_t lv = 0; lv <= NIBWELL_LEVEL_MAX; ++lv) {
            const std::vector<uint8_t> packets = encode_packets(level(lv), signal, 1);
            std::vector<int16_t> dec = decode_packets(packets, 1, ima4_rule::restart);
            dec.resize(signal.size());
            const double snr = blocktest::snr_db(signal, dec);
            if (lv == 0) floor_snr = snr;
            EXPECT_GE(snr, floor_snr - 1e-9) << "level " << lv;
        }
    }
}

// Decodes a packet by `rule` from *held into out, and leaves *held at the
// state after sample `last`: where a player jumps from at a loop's end.
void decode_packet_to(const uint8_t *packet, ima4_rule rule, ima4_state *held, int32_t last,
                      int16_t *out) {
    const ima4_state s = ima4_start_state(rule, *held, read_ima4_header(packet));
    int32_t p = s.predictor, i = s.step_index;
    for (int32_t t = 0; t < 64; ++t) {
        nibwell_toolkit::decode_code(p, i, (packet[2 + t / 2] >> (4 * (t & 1))) & 15u);
        out[t] = (int16_t)p;
        if (t == last) *held = ima4_state{p, i};
    }
}

// A player decodes to the loop's end and jumps back to the start packet
// with the state it has; the pass after equals the first, by both header
// rules. A tone repeats itself over the loops of the first half; the second
// half is a whisper of a few LSB, where the state at a loop's end has the
// step index of the start header and a predictor a few steps from it: a
// decoder that continues would keep its own state there unless the encoder
// changed the loop's last code.
TEST(Ima4Stream, LoopsDecodeAlikeOnEveryPass) {
    const int64_t period = 640;
    std::vector<int16_t> pcm;
    uint32_t seed = 3;
    for (int64_t t = 0; t < 64 * 200; ++t)
        pcm.push_back(t < 64 * 100
                          ? (int16_t)lround(900 * sin(2 * M_PI * (double)(t % period) / period) +
                                            40 * sin(0.37 * (double)(t % period)))
                          : (int16_t)(blocktest::next_random(&seed) % 5) - 2);
    struct loop_case {
        int64_t start, end;
    };
    // Ends on a packet's last frame, inside one, in the start packet itself.
    std::vector<loop_case> cases = {{0, 640},
                                    {1280, 1280 + 2 * period},
                                    {64 * 40, 64 * 40 + 30},
                                    {64 * 50, 64 * 50 + period - 17},
                                    {64 * 110, 64 * 110 + 3 * period},
                                    {64 * 150, 64 * 150 + 100},
                                    {64 * 160, 64 * 170}};
    // In the whisper a header names step index 0 only after a packet that
    // ended on predictor 0 exactly; a loop from there ends in index 0 too.
    const std::vector<uint8_t> plain = encode_packets(level(0), pcm, 1);
    for (int64_t k = 120; k < 190; ++k) {
        if (read_ima4_header(plain.data() + 34 * k).step_index == 0) {
            cases.push_back({64 * k, 64 * k + 333});
            cases.push_back({64 * k, 64 * k + 640});
            break;
        }
    }
    ASSERT_EQ(cases.size(), 9u);
    int32_t changed = 0;
    for (const loop_case &c : cases) {
        for (int32_t lv : {0, 4}) {
            SCOPED_TRACE("loop " + std::to_string(c.start) + " .. " + std::to_string(c.end) +
                         ", level " + std::to_string(lv));
            const nibwell_layout l = blocktest::layout(NIBWELL_FORM_IMA4_AIFF, 1);
            const std::vector<nibwell_wav_marker> loops = {{1, 0, c.start, c.end}};
            const int64_t frames = (int64_t)pcm.size();
            const std::vector<uint8_t> packets =
                stream_packets(l, level_options(lv, 3), pcm, random_split(frames, 7), loops);
            changed += packets != encode_packets(level(lv), pcm, 1);
            for (ima4_rule rule : {ima4_rule::continuing, ima4_rule::restart}) {
                const int64_t p0 = c.start / 64, p1 = (c.end - 1) / 64;
                ima4_state held = kIma4StartState;
                std::vector<int16_t> first, second;
                for (std::vector<int16_t> *pass : {&first, &second}) {
                    for (int64_t k = pass == &first ? 0 : p0; k <= p1; ++k) {
                        int16_t out[64];
                        const int32_t last = k == p1 ? (int32_t)((c.end - 1) % 64) : 63;
                        decode_packet_to(packets.data() + 34 * k, rule, &held, last, out);
                        for (int64_t t = 0; t <= last; ++t)
                            if (k * 64 + t >= c.start) pass->push_back(out[t]);
                    }
                }
                EXPECT_TRUE(first == second);
            }
        }
    }
    // The signal made the encoder change some loop ends: the test saw both.
    EXPECT_GT(changed, 0);
}

TEST(Ima4Stream, LoopsAreRefusedWhereTheyCannotBe) {
    const nibwell_layout raw = blocktest::layout(NIBWELL_FORM_RAW, 1);
    const nibwell_layout caf = blocktest::layout(NIBWELL_FORM_IMA4_CAF, 1);
    const nibwell_options o = level_options(0, 1);
    collected<uint8_t> out;
    const nibwell_wav_marker good = {1, 0, 64, 200}, empty = {1, 0, 64, 64};
    nibwell_stream_encoder *e = nullptr;
    ASSERT_EQ(nibwell_stream_encoder_create(&raw, &o, -1, collect<uint8_t>, &out, &e), NIBWELL_OK);
    EXPECT_EQ(nibwell_stream_encoder_loops(e, &good, 1), NIBWELL_ERR_ARG);
    nibwell_stream_encoder_free(e);
    ASSERT_EQ(nibwell_stream_encoder_create(&caf, &o, -1, collect<uint8_t>, &out, &e), NIBWELL_OK);
    EXPECT_EQ(nibwell_stream_encoder_loops(e, &empty, 1), NIBWELL_ERR_ARG);
    EXPECT_EQ(nibwell_stream_encoder_loops(e, &good, NIBWELL_IMA4_LOOPS_MAX + 1), NIBWELL_ERR_ARG);
    EXPECT_EQ(nibwell_stream_encoder_loops(e, &good, 1), NIBWELL_OK);
    const int16_t pcm[2] = {1, 2};
    EXPECT_EQ(nibwell_stream_encoder_write(e, pcm, 2), NIBWELL_OK);
    EXPECT_EQ(nibwell_stream_encoder_loops(e, &good, 1), NIBWELL_ERR_ARG);
    EXPECT_EQ(nibwell_stream_encoder_finish(e), NIBWELL_OK);
    nibwell_stream_encoder_free(e);
}

// A whole file from nibwell_encode_file decodes by nibwell_ima4_decode_file
// to the packets' frames, its length exact; the reader object gives the
// same packets and format from memory and from a stream that only reads
// forward.
struct piece_input {
    const std::vector<uint8_t> *file;
    int64_t at;
    static int64_t read(void *user, uint8_t *buf, int64_t n) {
        piece_input *p = static_cast<piece_input *>(user);
        const int64_t left = (int64_t)p->file->size() - p->at;
        if (left <= 0) return 0;
        const int64_t shorter = 7 + n % 5 < n ? 7 + n % 5 : n;  // short reads
        const int64_t k = shorter < left ? shorter : left;
        memcpy(buf, p->file->data() + p->at, (size_t)k);
        p->at += k;
        return k;
    }
    static int32_t seek(void *user, int64_t offset) {
        piece_input *p = static_cast<piece_input *>(user);
        p->at = offset;
        return 0;
    }
};

TEST(Ima4Stream, WholeFilesDecodeAndReadBackOnEitherInput) {
    for (int32_t form : {NIBWELL_FORM_IMA4_CAF, NIBWELL_FORM_IMA4_AIFF}) {
        for (int64_t frames : {int64_t(0), int64_t(1), int64_t(64), int64_t(5000)}) {
            SCOPED_TRACE("form " + std::to_string(form) + ", " + std::to_string(frames));
            const std::vector<int16_t> pcm = blocktest::make_pcm(frames, 2, 11);
            const nibwell_layout l = blocktest::layout(form, 2, 0, 0, 32000);
            const std::vector<uint8_t> file = blocktest::encode(l, level_options(0, 2), pcm);
            ASSERT_EQ((int64_t)file.size(), nibwell_file_size(&l, frames));
            // CAF's pakt holds the length; AIFF-C holds whole packets.
            const int64_t played = form == NIBWELL_FORM_IMA4_CAF ? frames : (frames + 63) / 64 * 64;
            std::vector<int16_t> out((size_t)(played * 2));
            int64_t got = -1;
            nibwell_ima4_format f{};
            ASSERT_EQ(nibwell_ima4_decode_file(file.data(), (int64_t)file.size(), out.data(),
                                               played, &got, &f, nullptr),
                      NIBWELL_OK);
            EXPECT_EQ(got, played);
            EXPECT_EQ(f.form, form);
            EXPECT_EQ(f.rate, 32000);
            if (played > 0) {
                EXPECT_EQ(nibwell_ima4_decode_file(file.data(), (int64_t)file.size(), out.data(),
                                                   played - 1, &got, &f, nullptr),
                          NIBWELL_ERR_SPACE);
            }
            const std::vector<uint8_t> packets = encode_packets(level(0), pcm, 2);
            std::vector<int16_t> want = decode_packets(packets, 2, ima4_rule::restart);
            want.resize(out.size());
            EXPECT_TRUE(out == want);
            for (bool seekable : {true, false}) {
                piece_input p{&file, 0};
                const nibwell_wav_input in{piece_input::read,
                                           seekable ? piece_input::seek : nullptr, &p,
                                           seekable ? (int64_t)file.size() : 0};
                nibwell_ima4_reader *r = nullptr;
                ASSERT_EQ(nibwell_ima4_reader_open(&in, &r, nullptr), NIBWELL_OK);
                std::vector<uint8_t> data(100);
                std::vector<uint8_t> all;
                for (;;) {
                    const int64_t n = nibwell_ima4_reader_read(r, data.data(), 100);
                    ASSERT_GE(n, 0);
                    if (n == 0) break;
                    all.insert(all.end(), data.begin(), data.begin() + n);
                }
                ASSERT_EQ(nibwell_ima4_reader_finish(r), NIBWELL_OK);
                const nibwell_ima4_format *rf = nibwell_ima4_reader_format(r);
                EXPECT_EQ(rf->frames, played);
                EXPECT_EQ(rf->packets, (frames + 63) / 64);
                EXPECT_EQ(rf->channels, 2);
                EXPECT_EQ(rf->ima4, 1);
                EXPECT_TRUE(all == packets);
                nibwell_ima4_reader_free(r);
            }
        }
    }
}

}  // namespace
