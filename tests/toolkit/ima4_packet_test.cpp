// The IMA4 packet codec: the header's bits, both header rules against a
// plain decoder of the test's own, and packets that every decoder reads
// alike, on a table of signals, channel counts and levels.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "guarded.h"
#include "ima4_support.h"
#include "ima_ref.h"
#include "search_signals.h"

namespace {

using namespace ima4test;

// A plain decoder with the test's own tables: the header's top 9 bits and
// 7-bit index, then 64 codes low nibble first; `continuing` keeps the
// running state when the header names its index and a predictor within 127.
struct ref_decoder {
    int32_t p = 0, i = 0;
    void packet(const uint8_t *b, bool continuing, int16_t *out, int stride) {
        const int32_t word = (b[0] << 8) | b[1];
        const int32_t hp = (int16_t)(word & 0xFF80), hi = word & 0x7F;
        if (!(continuing && hi == i && abs(hp - p) <= 127)) {
            p = hp;
            i = hi > 88 ? 88 : hi;
        }
        for (int t = 0; t < 64; ++t) {
            const int code = (b[2 + t / 2] >> (4 * (t & 1))) & 15;
            out[t * stride] = (int16_t)nwtest_ref_decode(&p, &i, code);
        }
    }
};

std::vector<int16_t> ref_decode(const std::vector<uint8_t> &data, int channels, bool continuing) {
    const size_t packets = data.size() / (34 * channels);
    std::vector<int16_t> out(packets * 64 * channels);
    std::vector<ref_decoder> d(channels);
    for (size_t k = 0; k < packets; ++k)
        for (int j = 0; j < channels; ++j)
            d[j].packet(&data[(k * channels + j) * 34], continuing, &out[k * 64 * channels + j],
                        channels);
    return out;
}

TEST(Ima4Header, BitLayoutIsTopNinePredictorBitsThenIndex) {
    struct header_case {
        int32_t predictor, index;
        uint8_t b0, b1;
        int32_t read_predictor;
    };
    const header_case cases[] = {
        {0, 0, 0x00, 0x00, 0},     {256, 5, 0x01, 0x05, 256},       {383, 88, 0x01, 0x58, 256},
        {-1, 3, 0xFF, 0x83, -128}, {-32768, 1, 0x80, 0x01, -32768}, {32767, 88, 0x7F, 0xD8, 32640},
    };
    for (const header_case &c : cases) {
        SCOPED_TRACE(c.predictor);
        uint8_t b[2];
        write_ima4_header(b, c.predictor, c.index);
        EXPECT_EQ(b[0], c.b0);
        EXPECT_EQ(b[1], c.b1);
        const ima4_state h = read_ima4_header(b);
        EXPECT_EQ(h.predictor, c.read_predictor);
        EXPECT_EQ(h.step_index, c.index);
    }
    // A 7-bit index above 88 reads as written; decoders clamp it.
    const uint8_t high[2] = {0x00, 0x7F};
    EXPECT_EQ(read_ima4_header(high).step_index, 127);
}

// One hand-built packet decoded from held states on both sides of the
// continuing decoder's reach, and with the index above 88.
TEST(Ima4Header, RulesDecideTheStartStateAtTheReachBoundary) {
    uint8_t packet[34];
    for (int k = 0; k < 32; ++k) packet[2 + k] = (uint8_t)(0x31 + 0x4C * k);
    struct rule_case {
        const char *name;
        uint8_t b0, b1;
        int32_t held_p, held_i;
        bool continues;  // the continuing decoder keeps its state
        int64_t clamped;
    };
    const rule_case cases[] = {
        {"same index, 127 below", 0x01, 0x05, 383, 5, true, 0},
        {"same index, 128 below", 0x01, 0x05, 384, 5, false, 0},
        {"same index, 127 above", 0x01, 0x05, 129, 5, true, 0},
        {"same index, 128 above", 0x01, 0x05, 128, 5, false, 0},
        {"same index, same predictor", 0x01, 0x05, 256, 5, true, 0},
        {"other index, close predictor", 0x01, 0x06, 300, 5, false, 0},
        {"index above 88", 0xFF, 0xFF, -128, 88, false, 1},
    };
    for (const rule_case &c : cases) {
        SCOPED_TRACE(c.name);
        packet[0] = c.b0;
        packet[1] = c.b1;
        const ima4_state held{c.held_p, c.held_i};
        const ima4_state header = read_ima4_header(packet);
        EXPECT_EQ(ima4_header_agrees(held, header),
                  !c.continues ||
                      (header.predictor == held.predictor && header.step_index == held.step_index));
        for (const bool continuing : {false, true}) {
            SCOPED_TRACE(continuing ? "continuing" : "restart");
            nwtest::guarded<int16_t> out(64);
            ima4_state s = held;
            EXPECT_EQ(
                ima4_decode_channel(packet, continuing ? ima4_rule::continuing : ima4_rule::restart,
                                    &s, out.body(), 1),
                c.clamped);
            ref_decoder ref{c.held_p, c.held_i};
            std::vector<int16_t> want(64);
            ref.packet(packet, continuing, want.data(), 1);
            EXPECT_EQ(out.inside(), want);
            EXPECT_TRUE(out.guards_intact());
            EXPECT_EQ(s.predictor, ref.p);
            EXPECT_EQ(s.step_index, ref.i);
            const ima4_state start = ima4_start_state(
                continuing ? ima4_rule::continuing : ima4_rule::restart, held, header);
            const bool kept = continuing && c.continues;
            EXPECT_EQ(start.predictor, kept ? c.held_p : header.predictor);
        }
    }
}

// Interleaved frames of `channels`, each channel a signal of the table
// shifted in time, so that channels differ.
std::vector<int16_t> interleave(const std::vector<int32_t> &x, int channels, int64_t frames) {
    std::vector<int16_t> pcm;
    for (int64_t t = 0; t < frames; ++t)
        for (int j = 0; j < channels; ++j) {
            const int32_t v = x[(size_t)((t + 37 * j) % (int64_t)x.size())];
            pcm.push_back((int16_t)(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)));
        }
    return pcm;
}

std::vector<signals::signal> signal_table() {
    std::vector<signals::signal> table = signals::make_all(2000, 7);
    std::vector<int32_t> quiet, edges;
    for (int t = 0; t < 2000; ++t) {
        quiet.push_back((int32_t)lround(16.0 * sin(0.0627 * t)));
        // Rails and jumps between them, the header's extreme predictors.
        edges.push_back((t / 64) % 3 == 0 ? 32767 : ((t / 64) % 3 == 1 ? -32768 : (t & 1) * 255));
    }
    table.push_back({"quiet sine", quiet});
    table.push_back({"edges", edges});
    return table;
}

double snr(const std::vector<int16_t> &x, const std::vector<int16_t> &y) {
    double s = 0, e = 0;
    for (size_t k = 0; k < x.size(); ++k) {
        s += (double)x[k] * x[k];
        e += ((double)x[k] - y[k]) * ((double)x[k] - y[k]);
    }
    return e == 0 ? 999.0 : 10.0 * log10(s / e);
}

// What we write decodes alike by both rules, equals the plain decoder, and
// never falls below level 0; digital silence stays silent.
TEST(Ima4Packets, EveryDecoderReadsOurPacketsAlike) {
    const int levels[] = {0, 1, 4};
    for (const signals::signal &sig : signal_table()) {
        for (const int channels : {1, 2, 5, 8}) {
            SCOPED_TRACE(sig.name + ", channels " + std::to_string(channels));
            const int64_t frames = channels > 2 ? 333 : 1000;  // a short last packet
            const std::vector<int16_t> pcm = interleave(sig.samples, channels, frames);
            double level0 = 0;
            for (const int l : levels) {
                SCOPED_TRACE("level " + std::to_string(l));
                const std::vector<uint8_t> packets = encode_packets(level(l), pcm, channels);
                ASSERT_EQ(packets.size(), (size_t)(34 * channels * ima4_packets(frames)));
                std::vector<int16_t> restart =
                    decode_packets(packets, channels, ima4_rule::restart);
                const std::vector<int16_t> continuing =
                    decode_packets(packets, channels, ima4_rule::continuing);
                EXPECT_EQ(restart, continuing);
                EXPECT_EQ(restart, ref_decode(packets, channels, false));
                EXPECT_EQ(continuing, ref_decode(packets, channels, true));
                restart.resize(pcm.size());
                const double s = snr(pcm, restart);
                if (l == 0) level0 = s;
                EXPECT_GE(s, level0) << "below level 0";
                if (sig.name == "silence") {
                    EXPECT_EQ(restart, pcm);
                }
            }
        }
    }
}

// Free headers do differ between the rules (so the test above can fail),
// and a channel coded free, then recoded in order where a continuing
// decoder would not start from the header, is the channel coded under
// `agree`: the packets can be coded in parallel and fixed up in sequence.
TEST(Ima4Packets, FreeHeadersFixedUpInOrderEqualAgreeingOnes) {
    int64_t disagreeing = 0;
    for (const signals::signal &sig : signal_table()) {
        for (const int l : {0, 2}) {
            SCOPED_TRACE(sig.name + ", level " + std::to_string(l));
            const nibwell_encoder e = level(l);
            // Whole packets, so that each can be recoded from its samples.
            const std::vector<int16_t> pcm = interleave(sig.samples, 1, 31 * 64);
            const std::vector<uint8_t> agree = encode_packets(e, pcm, 1, ima4_headers::agree);
            const std::vector<uint8_t> free = encode_packets(e, pcm, 1, ima4_headers::restart);
            ASSERT_FALSE(free.empty());
            if (decode_packets(free, 1, ima4_rule::restart) !=
                decode_packets(free, 1, ima4_rule::continuing))
                ++disagreeing;
            std::vector<uint8_t> fixed = free;
            ima4_state held = kIma4StartState;
            for (size_t k = 0; k < fixed.size() / 34; ++k) {
                uint8_t *packet = &fixed[k * 34];
                if (!ima4_header_agrees(held, read_ima4_header(packet))) {
                    ima4_state h = held;
                    ASSERT_EQ(ima4_encode_channel(e, &pcm[k * 64], ima4_headers::agree, &h, packet,
                                                  nullptr),
                              NIBWELL_OK);
                }
                int16_t scratch[64];
                ima4_decode_channel(packet, ima4_rule::restart, &held, scratch, 1);
            }
            EXPECT_EQ(fixed, agree);
        }
    }
    EXPECT_GT(disagreeing, 0)
        << "free headers never needed the constraint: the test proves nothing";
}

TEST(Ima4Packets, RefusesWhatItCannotCode) {
    const std::vector<int16_t> pcm(64 * 9, 0);
    std::vector<ima4_state> held(9, kIma4StartState);
    std::vector<uint8_t> out(34 * 9, 0xEE);
    const nibwell_encoder greedy = level(0);
    EXPECT_EQ(
        ima4_encode_packet(greedy, pcm.data(), 0, 1, ima4_headers::agree, held.data(), out.data()),
        NIBWELL_ERR_ARG);
    EXPECT_EQ(
        ima4_encode_packet(greedy, pcm.data(), 65, 1, ima4_headers::agree, held.data(), out.data()),
        NIBWELL_ERR_ARG);
    EXPECT_EQ(
        ima4_encode_packet(greedy, pcm.data(), 64, 9, ima4_headers::agree, held.data(), out.data()),
        NIBWELL_ERR_ARG);
    nibwell_encoder bad{};
    bad.kind = 99;
    EXPECT_EQ(
        ima4_encode_packet(bad, pcm.data(), 64, 1, ima4_headers::agree, held.data(), out.data()),
        NIBWELL_ERR_ARG);
    bad.kind = NIBWELL_GREEDY;  // checked as nibwell_encode checks it
    bad.survivors = 99;
    EXPECT_EQ(
        ima4_encode_packet(bad, pcm.data(), 64, 2, ima4_headers::agree, held.data(), out.data()),
        NIBWELL_ERR_ARG);
    EXPECT_EQ(held[0].predictor, 0);
    EXPECT_EQ(out[0], 0xEE);
}

}  // namespace
