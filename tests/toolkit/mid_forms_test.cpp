// The middle search against the module's decoders, in every stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mid/mid_tables.h"
#include "nibwell_host.h"
#include "search_signals.h"

namespace {

// Text is appended after a colon only when it is neither null nor empty, so mid(4, nullptr) parses
// "mid:K=4". The parse is checked with EXPECT because gtest's ASSERT macros need a void function;
// on failure the encoder is still returned.
nibwell_encoder mid(int32_t width, const char *text) {
    const std::string t =
        "mid:K=" + std::to_string(width) + (text && *text ? std::string(":") + text : "");
    nibwell_encoder e{};
    EXPECT_EQ(nibwell_encoder_parse(t.c_str(), &e, nullptr), IMA_OK) << t;
    return e;
}

// Signal energy over error energy in decibels, summed in double over the first n samples. An error
// a tenth the size of the signal gives s / e = 100, or 20 dB. With e at zero the quotient is not
// finite, so this suits lossy output only.
double snr(const std::vector<int32_t> &x, const int16_t *y, size_t n) {
    double s = 0, e = 0;
    for (size_t i = 0; i < n; ++i) {
        s += double(x[i]) * x[i];
        e += (double(x[i]) - y[i]) * (double(x[i]) - y[i]);
    }
    return 10 * std::log10(s / e);
}

// Synth-like: two tones under square edges, and a quiet stretch.
std::vector<int32_t> synth(int64_t n) {
    std::vector<int32_t> x;
    for (int64_t i = 0; i < n; ++i) {
        const double t = double(i);
        const double v =
            6000 * std::sin(0.031 * t) + 2500 * std::sin(0.173 * t) + ((i / 57) % 2 ? 9000 : -9000);
        // The peak is at most 6000 + 2500 + 9000 = 17500, so the caller may narrow the samples to
        // 16 bits without loss. The quiet stretch is the fourth of each four runs of 1500, first
        // at 4500 .. 5999, with values from -2 to 2.
        x.push_back((i / 1500) % 4 == 3 ? int32_t(i % 5) - 2 : int32_t(std::lround(v)));
    }
    return x;
}

void put_xbox_header(uint8_t *h, int32_t pred, int32_t index) {
    // The predictor goes low byte first: -2 is stored as FE FF.
    h[0] = uint8_t(pred & 0xFF);
    h[1] = uint8_t((pred >> 8) & 0xFF);
    h[2] = uint8_t(index);
    h[3] = 0;
}

// Every delta and next index of the search's own tables, decoded by the
// module: one Xbox block per (step index, first code, second code).
TEST(MidForms, OwnTablesDecodeLikeTheModule) {
    using nibwell_toolkit::mid::kTables;
    const int blocks = 89 * 16 * 16;
    std::vector<uint8_t> data(size_t(blocks) * IMA_XBOX_BLOCK_BYTES, 0);
    for (int b = 0; b < blocks; ++b) {
        // b packs the three numbers as index * 256 + c1 * 16 + c2. Block 1000 is index 3, codes 14
        // and 8, and its first code byte is 0x8E, since the earlier code sits in the low nibble.
        uint8_t *blk = &data[size_t(b) * IMA_XBOX_BLOCK_BYTES];
        put_xbox_header(blk, 0, b / 256);
        blk[4] = uint8_t((b / 16) % 16 | (b % 16) << 4);
    }
    std::vector<int16_t> out(size_t(blocks) * IMA_XBOX_BLOCK_SAMPLES);
    ima_xbox_stats stats;
    ASSERT_EQ(ima_xbox_decode(data.data(), int64_t(data.size()), 1, out.data(), &stats), IMA_OK);
    for (int b = 0; b < blocks; ++b) {
        const int i = b / 256, c1 = (b / 16) % 16, c2 = b % 16;
        // Codes by position: position q holds code_at(q).
        int q1 = 0, q2 = 0;
        while (nibwell_toolkit::mid::code_at(q1) != c1) ++q1;
        while (nibwell_toolkit::mid::code_at(q2) != c2) ++q2;
        // The header's predictor is 0, so the first result is the bare delta after clamping. At
        // index 88 the largest deltas exceed 16 bits, so the second sum must start from the
        // clamped value, and with the step index that the first code leads to.
        const int32_t r1 = nibwell_toolkit::mid::clamp_pred(kTables.delta[i][q1]);
        const int32_t r2 =
            nibwell_toolkit::mid::clamp_pred(int64_t(r1) + kTables.delta[kTables.next[i][q1]][q2]);
        // A block's slot 0 comes before any code, so the two coded results are at slots 1 and 2.
        ASSERT_EQ(out[size_t(b) * 64 + 1], r1) << "index " << i << " code " << c1;
        ASSERT_EQ(out[size_t(b) * 64 + 2], r2) << "index " << i << " codes " << c1 << ", " << c2;
    }
}

// Blocks of 63 coded samples chained by the states the calls return: the
// decoder finds no header that breaks its channel's state, so every call
// ended exactly where the decoder ends.
TEST(MidForms, ReturnedStatesAreTheDecodersStates) {
    for (const auto &sig : signals::make_all(63 * 40 + 1, 7)) {
        const std::vector<int32_t> &x = sig.samples;
        // One sample seeds the state and the rest fill the blocks: 2521 samples give (2521 - 1) /
        // 63 = 40.
        const int64_t blocks = (int64_t(x.size()) - 1) / 63;
        std::vector<uint8_t> data(size_t(blocks) * 36, 0);
        const nibwell_encoder e = mid(4, "look=3:fork=2:cap=1:near=3:ends=2");
        // The header has 16 bits for the predictor, so the seed is clamped before it is stored.
        int32_t state[2] = {std::max(-32768, std::min(32767, x[0])), 0};
        for (int64_t b = 0; b < blocks; ++b) {
            uint8_t codes[64] = {0};
            uint8_t *blk = &data[size_t(b) * 36];
            put_xbox_header(blk, state[0], state[1]);
            // The header is written before this call because the call overwrites state with the
            // end state, which then becomes the next block's header.
            ASSERT_EQ(nibwell_encode(&e, x.data() + 1 + 63 * b, nullptr, 63, state[0], state[1],
                                     codes, state, nullptr),
                      IMA_OK);
            // Only 63 codes are made; codes[63] stays 0 and pads the high nibble of the block's
            // last byte, 4 + 62 / 2 = 35.
            for (int q = 0; q < 64; q += 2) blk[4 + q / 2] = uint8_t(codes[q] | codes[q + 1] << 4);
        }
        std::vector<int16_t> out(size_t(blocks) * 64);
        ima_xbox_stats stats;
        ASSERT_EQ(ima_xbox_decode(data.data(), int64_t(data.size()), 1, out.data(), &stats),
                  IMA_OK);
        EXPECT_EQ(stats.discontinuities, 0) << sig.name;
    }
}

struct coded {
    std::vector<uint8_t> file;
    std::vector<int16_t> decoded;
};

// Encodes mono pcm in one form and decodes it again. The buffer is sized by nibwell_file_size
// before encoding, and the parsers are then given the written length, not the buffer's.
coded encode_file(int32_t form, const nibwell_encoder &e, const std::vector<int16_t> &pcm,
                  int32_t threads) {
    nibwell_layout layout{};
    layout.form = form;
    layout.channels = 1;
    layout.rate = 22050;
    // A mono IMA WAV block of 512 bytes holds 1 + (512 - 4) * 2 = 1017 samples, which is why the
    // test's signal is a multiple of 1017 long.
    layout.block_align = form == NIBWELL_FORM_IMA_WAV ? 512 : 0;
    nibwell_options options{};
    options.encoder = e;
    options.threads = threads;
    const int64_t frames = int64_t(pcm.size());
    coded c;
    c.file.resize(size_t(nibwell_file_size(&layout, frames)));
    int64_t written = 0;
    EXPECT_EQ(nibwell_encode_file(&layout, &options, pcm.data(), frames, c.file.data(),
                                  int64_t(c.file.size()), &written),
              IMA_OK);
    // The 64 spare samples leave room for a last Xbox block that is only partly filled: 8136
    // samples need 128 blocks of 64, or 8192.
    c.decoded.resize(pcm.size() + 64);
    if (form == NIBWELL_FORM_RAW) {
        // Two codes share a byte, so an odd last frame would not be decoded.
        EXPECT_EQ(ima_pc_decode(c.file.data(), frames / 2, IMA_PC_MONO, c.decoded.data()), IMA_OK);
    } else if (form == NIBWELL_FORM_XBOX_WAV) {
        nibwell_wav_info info;
        EXPECT_EQ(nibwell_wav_parse(c.file.data(), written, &info, nullptr), IMA_OK);
        ima_xbox_stats stats;
        EXPECT_EQ(ima_xbox_decode(c.file.data() + info.data_offset, info.data_length, 1,
                                  c.decoded.data(), &stats),
                  IMA_OK);
    } else {
        nibwell_wav_info info;
        EXPECT_EQ(nibwell_wav_parse(c.file.data(), written, &info, nullptr), IMA_OK);
        EXPECT_EQ(nibwell_decode_file(c.file.data(), written, &info, c.decoded.data(),
                                      int64_t(c.decoded.size())),
                  IMA_OK);
    }
    return c;
}

// Through the block drivers the search's codes decode to a signal nearer
// the input than greedy's, and the file does not depend on the threads.
TEST(MidForms, EveryFormDecodesBetterThanGreedy) {
    const std::vector<int32_t> x = synth(8 * 1017);
    const std::vector<int16_t> pcm(x.begin(), x.end());
    nibwell_encoder greedy{};
    greedy.kind = NIBWELL_GREEDY;
    for (int32_t form : {NIBWELL_FORM_RAW, NIBWELL_FORM_IMA_WAV, NIBWELL_FORM_XBOX_WAV}) {
        const coded g = encode_file(form, greedy, pcm, 1);
        const coded m = encode_file(form, mid(2, "look=3:fork=2:cap=1:near=3:ends=2"), pcm, 1);
        const coded m4 = encode_file(form, mid(2, "look=3:fork=2:cap=1:near=3:ends=2"), pcm, 4);
        // The count is rounded down to even because the raw form is decoded in whole bytes of two
        // samples; the same count serves all three forms.
        const double snr_g = snr(x, g.decoded.data(), x.size() & ~size_t(1));
        const double snr_m = snr(x, m.decoded.data(), x.size() & ~size_t(1));
        // A margin of 1 dB asks for greedy's error energy to be about 1.26 times the search's.
        EXPECT_GT(snr_m, snr_g + 1.0) << "form " << form;
        EXPECT_EQ(m.file, m4.file) << "form " << form;
    }
}

}  // namespace
