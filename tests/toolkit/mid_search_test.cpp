// The middle search: equal to its plain version, its settings string, extreme inputs, weights.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mid_reference.h"
#include "nibwell_host.h"
#include "search_signals.h"

namespace {

// A null or empty text leaves just "mid:K=" and the width, so the other settings are left to the
// parser.
nibwell_encoder mid(int32_t width, const char *text) {
    const std::string t =
        "mid:K=" + std::to_string(width) + (text && *text ? std::string(":") + text : "");
    nibwell_encoder e{};
    EXPECT_EQ(nibwell_encoder_parse(t.c_str(), &e, nullptr), IMA_OK) << t;
    return e;
}

std::vector<int32_t> extremes(int64_t n, uint32_t seed) {
    std::vector<int32_t> x;
    uint32_t r = seed;
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t v = signals::next_random(&r);
        // About one value in five is an end of the 32-bit range, its sign taken from the low bit:
        // v = 5 gives INT32_MAX, v = 10 gives INT32_MIN. The rest lie in -100000 .. 100000, mostly
        // beyond 16 bits.
        x.push_back(v % 5 == 0 ? (v & 1 ? INT32_MAX : INT32_MIN) : int32_t(v % 200001) - 100000);
    }
    return x;
}

// The lazy ranks, the bands' lists and the running bound must take exactly
// the survivors a full sort and walk would take.
TEST(MidSearch, EqualsThePlainSearchItPrunes) {
    // The rows vary the width, lookahead, forks, window and bands. near = 16 tries all the codes,
    // and cheap = 3 at width 4 leaves a single place to be won by rank.
    const struct {
        int32_t width;
        const char *text;
    } settings[] = {
        {1, "look=2:fork=2:cap=1:near=3:ends=2"},
        {2, "look=2:fork=2:cap=1:near=3:ends=2"},
        {3, "look=1:fork=2:cap=2:band=3:near=3:ends=2"},
        {4, "look=3:fork=2:cap=1:near=3:ends=2"},
        {5, "fork=2:cap=1:near=16"},
        {8, "look=3:fork=2:near=2:ends=2"},
        {16, "look=2:fork=2:cap=2:band=2:near=3:ends=2"},
        {4, "look=3:fork=2:cap=1:near=3:ends=2"},
        {2, "look=1:fork=3:cap=1:near=3:ends=2"},
        {6, "look=2:fork=1:cap=1:near=4:ends=2:cheap=3"},
        {4, "near=16:cheap=3"},
        {16, "look=3:fork=2:cap=2:band=2:near=6:cheap=8"},
    };
    std::vector<signals::signal> sigs = signals::make_all(700, 11);
    sigs.push_back({"extremes", extremes(500, 5)});
    std::vector<double> w(700);
    // Every thirteenth weight is 0, so all codes cost the same at that sample and the order among
    // ties is put to the test. The others run from 0.25 to 6.25.
    for (size_t i = 0; i < w.size(); ++i) w[i] = (i % 13 == 0) ? 0.0 : 0.25 + double(i % 7);
    for (const auto &s : settings)
        for (const auto &sig : sigs)
            for (const double *weights : {(const double *)nullptr, (const double *)w.data()}) {
                const nibwell_encoder e = mid(s.width, s.text);
                // Both searches take their settings from the one parsed encoder, so a setting left
                // out of the text has the same value on both sides.
                const nibwell_toolkit::mid::Params p =
                    nibwell_toolkit::mid::params_of(e.survivors, e.mid);
                std::vector<uint8_t> want;
                int32_t want_state[2];
                mid_reference::encode(p, sig.samples, weights, 0, 0, &want, want_state);
                std::vector<uint8_t> got(sig.samples.size());
                int32_t state[2];
                ASSERT_EQ(
                    nibwell_encode(&e, sig.samples.data(), weights, int64_t(sig.samples.size()), 0,
                                   0, got.data(), state, nullptr),
                    IMA_OK);
                const std::string what = sig.name + " width " + std::to_string(s.width) + " " +
                                         (s.text ? s.text : "defaults") +
                                         (weights ? " weighted" : "");
                // The codes must match byte for byte. Equal total error would not do, since two
                // different paths can cost the same.
                EXPECT_EQ(got, want) << what;
                EXPECT_EQ(state[0], want_state[0]) << what;
                EXPECT_EQ(state[1], want_state[1]) << what;
            }
}

// Spans commit at fixed places, so a stream split at span multiples codes
// as one call; split anywhere, it still continues from the returned state.
TEST(MidSearch, ContinuesAcrossCalls) {
    const int64_t span = nibwell_toolkit::mid::kSpan;
    std::vector<int32_t> x = signals::make_all(2 * span + 300, 3)[5].samples;
    const nibwell_encoder e = mid(4, "look=2:fork=2:cap=1:near=3:ends=2");
    std::vector<uint8_t> whole(x.size()), parts(x.size());
    int32_t end_whole[2], state[2] = {0, 0};
    ASSERT_EQ(nibwell_encode(&e, x.data(), nullptr, int64_t(x.size()), 0, 0, whole.data(),
                             end_whole, nullptr),
              IMA_OK);
    // The first call codes one span and the second the remaining span + 300 samples, so the second
    // also commits once inside itself. state carries the end of the first call into the start of
    // the second.
    for (int64_t start : {int64_t(0), span}) {
        const int64_t n = start == 0 ? span : int64_t(x.size()) - span;
        ASSERT_EQ(nibwell_encode(&e, x.data() + start, nullptr, n, state[0], state[1],
                                 parts.data() + start, state, nullptr),
                  IMA_OK);
    }
    EXPECT_EQ(parts, whole);
    EXPECT_EQ(state[0], end_whole[0]);
    EXPECT_EQ(state[1], end_whole[1]);
    // Repeated calls give the same codes: nothing is kept between them.
    std::vector<uint8_t> again(x.size());
    // This call writes its end state into state, so it has to come after the comparison with
    // end_whole.
    ASSERT_EQ(nibwell_encode(&e, x.data(), nullptr, int64_t(x.size()), 0, 0, again.data(), state,
                             nullptr),
              IMA_OK);
    EXPECT_EQ(again, whole);
}

// The table pins the limits and the grammar: K = 64 passes and 65 does not; a repeated key, a
// trailing colon, an empty value, a sign, a trailing space and an unknown key are refused. cheap
// must leave a place for rank, so 3 of 4 passes and 4 of 4 fails.
TEST(MidSearch, SettingsStringIsCheckedBeforeAnythingIsWritten) {
    const struct {
        int32_t width;
        const char *text;
        int32_t result;
    } cases[] = {
        {0, nullptr, IMA_OK},
        {64, "", IMA_OK},
        {1, "look=8:fork=3:cap=64:band=89:near=16:ends=2:cheap=0", IMA_OK},
        {2, "ends=0:look=0:near=1", IMA_OK},
        {65, nullptr, IMA_ERR_ARG},
        {-1, nullptr, IMA_ERR_ARG},
        {2, "look=9", IMA_ERR_ARG},
        {2, "band=0", IMA_OK},  // 0 reads as 1
        {2, "near=17", IMA_ERR_ARG},
        {2, "ends=3", IMA_ERR_ARG},
        {2, "fork=4", IMA_ERR_ARG},
        {2, "look=2:look=3", IMA_ERR_ARG},
        {2, "look=2:", IMA_ERR_ARG},
        {2, "look=", IMA_ERR_ARG},
        {2, "look=-1", IMA_ERR_ARG},
        {2, "look=00002", IMA_ERR_ARG},
        {2, "width=2", IMA_ERR_ARG},
        {2, "lookahead:2:2", IMA_ERR_ARG},
        {2, "look=2 ", IMA_ERR_ARG},
        {4, "cheap=3", IMA_OK},
        {4, "cheap=4", IMA_ERR_ARG},
        {0, "cheap=16", IMA_ERR_ARG},
    };
    const std::vector<int32_t> x = {5, -900, 32000, 7};
    for (const auto &c : cases) {
        // A colon is added only before real text, so the case "look=2:" tests a trailing colon of
        // its own.
        const std::string t = "mid:K=" + std::to_string(c.width) +
                              (c.text && *c.text ? std::string(":") + c.text : "");
        nibwell_encoder e{};
        ASSERT_EQ(nibwell_encoder_parse(t.c_str(), &e, nullptr), c.result) << t;
        // A refused string ends its case here; only encoders that parsed go on to encode.
        if (c.result != IMA_OK) continue;
        std::vector<uint8_t> codes(x.size(), 0xAA);
        int32_t state[2] = {-7, -7};
        EXPECT_EQ(nibwell_encode(&e, x.data(), nullptr, 4, 0, 0, codes.data(), state, nullptr),
                  IMA_OK)
            << t;
    }
}

// The bad weight stands third, after two good ones. Codes that still hold 0xAA show that the
// weights were checked before any code was written; a check made sample by sample could have
// written the first two.
TEST(MidSearch, RefusesWeightsThatAreNotFiniteAndNonNegative) {
    const std::vector<int32_t> x = {5, -900, 32000, 7};
    const nibwell_encoder e = mid(2, nullptr);
    for (double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        std::vector<double> w = {1, 1, bad, 1};
        std::vector<uint8_t> codes(4, 0xAA);
        int32_t state[2] = {-7, -7};
        EXPECT_EQ(nibwell_encode(&e, x.data(), w.data(), 4, 0, 0, codes.data(), state, nullptr),
                  IMA_ERR_ARG)
            << bad;
        EXPECT_EQ(codes, std::vector<uint8_t>(4, 0xAA));
    }
    int32_t state[2];
    uint8_t code;
    // Step indices end at 88, so 89 is the first one refused.
    EXPECT_EQ(nibwell_encode(&e, x.data(), nullptr, 1, 0, 89, &code, state, nullptr), IMA_ERR_ARG);
}

// Any 32-bit sample and any starting predictor: errors are formed in 64
// bits (UBSan watches), reconstructions stay clamped.
TEST(MidSearch, ExtremeInputsStayInRange) {
    const std::vector<int32_t> x = extremes(3000, 9);
    const nibwell_encoder e = mid(3, "look=3:fork=2:cap=1:near=3:ends=2");
    // The starting predictor may be any 32-bit value, so two of the five lie far outside the
    // 16-bit range that the end state is held to below.
    for (int32_t start : {INT32_MIN, -32768, 0, 32767, INT32_MAX}) {
        std::vector<uint8_t> codes(x.size(), 0xAA);
        int32_t state[2];
        ASSERT_EQ(nibwell_encode(&e, x.data(), nullptr, int64_t(x.size()), start, 88, codes.data(),
                                 state, nullptr),
                  IMA_OK);
        // A code must fit in four bits, because the stored forms pack two to a byte.
        for (uint8_t c : codes) ASSERT_LT(c, 16);
        EXPECT_GE(state[0], -32768);
        EXPECT_LE(state[0], 32767);
        EXPECT_LE(state[1], 88);
    }
    int32_t state[2];
    // With a count of 0 the null code buffer is accepted and the start state is handed back as it
    // came: 123456 is not clamped, since no code was applied.
    EXPECT_EQ(nibwell_encode(&e, x.data(), nullptr, 0, 123456, 17, nullptr, state, nullptr),
              IMA_OK);
    EXPECT_EQ(state[0], 123456);
    EXPECT_EQ(state[1], 17);
}

}  // namespace
