// nibwell_encode: its argument checks, its dispatch to the module and the fast mode's answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nibwell_host.h"
#include "search_signals.h"

namespace {

// Zeroes every other field, which the checks demand of fields that do not apply to the kind. The
// policy pointer is stored as is, so its text must outlive the encoder.
nibwell_encoder make(int32_t kind, int32_t k = 0, const char *policy = nullptr) {
    nibwell_encoder e{};
    e.kind = kind;
    e.survivors = k;
    e.policy = policy;
    return e;
}

// What one call left behind, including the marks that run puts in before it.
struct outcome {
    int32_t result;
    std::vector<uint8_t> codes;
    int32_t state[2];
};

// Encodes all of x from the given state. It does not check the result, since some callers expect a
// refusal.
outcome run(const nibwell_encoder &e, const std::vector<int32_t> &x, int32_t predictor = 0,
            int32_t index = 0, const double *weights = nullptr) {
    // One byte more than needed, all 0xAA, and a state of -7, a step index no encoder can end on.
    // The last byte catches a write past the end; the rest show whether a refused call wrote
    // anything.
    outcome o{0, std::vector<uint8_t>(x.size() + 1, 0xAA), {-7, -7}};
    o.result = nibwell_encode(&e, x.data(), weights, int64_t(x.size()), predictor, index,
                              o.codes.data(), o.state, nullptr);
    EXPECT_EQ(o.codes.back(), 0xAA) << "write past the codes";
    o.codes.pop_back();
    return o;
}

// Every field that does not apply to the kind must be 0, so that an encoder
// means one thing and its text (nibwell_encoder_format) says all of it.
TEST(EncodeArguments, BadEncodersAreRefusedBeforeAnythingIsWritten) {
    std::vector<int32_t> x = {100, -200, 300, 5000, -7000};
    struct bad {
        const char *what;
        nibwell_encoder e;
        int32_t index;
        const char *reason;  // a part of nibwell_encoder_check's reason
    };
    // Each of these is valid but for the one field set below, so the reason found can only be that
    // field's.
    nibwell_encoder mid_look = make(NIBWELL_MID, 4), greedy_chunk = make(NIBWELL_GREEDY),
                    wide_mid = make(NIBWELL_WIDE), unchecked2 = make(NIBWELL_WIDE),
                    fast_unchecked = make(NIBWELL_WIDE_FAST), reserved = make(NIBWELL_BEAM4),
                    mid_reserved = make(NIBWELL_MID), beam_negative = make(NIBWELL_BEAM4),
                    near17 = make(NIBWELL_MID, 2), cheap_all = make(NIBWELL_MID, 2);
    mid_look.mid.look = 9;
    greedy_chunk.chunk = 10;
    wide_mid.mid.band = 2;
    // 2 is out of range even for wide, which takes the field; the 1 below is in range but set on a
    // kind that does not. The two give different reasons.
    unchecked2.unchecked = 2;
    fast_unchecked.unchecked = 1;
    reserved.reserved = 1;
    mid_reserved.mid.reserved[4] = 1;
    // Equal to K, which is just too many: cheap must stay below the 2 survivors.
    cheap_all.mid.cheap = 2;
    beam_negative.chunk = -1;
    near17.mid.near_codes = 17;
    const bad cases[] = {
        {"unknown kind", make(99), 0, "unknown encoder kind"},
        {"negative kind", make(-1), 0, "unknown encoder kind"},
        {"mid look 9", mid_look, 0, "look must lie in 0 .. 8"},
        {"mid near 17", near17, 0, "near must lie in 1 .. 16"},
        {"every mid survivor by cost", cheap_all, 0, "cheap must lie below K"},
        {"K 65", make(NIBWELL_WIDE_FAST, 65), 0, "K must lie"},
        {"K -1", make(NIBWELL_WIDE, -1), 0, "K must lie"},
        {"K for greedy", make(NIBWELL_GREEDY, 4), 0, "K applies"},
        {"K for classic", make(NIBWELL_CLASSIC, 1), 0, "K applies"},
        {"chunk for greedy", greedy_chunk, 0, "chunk applies"},
        {"negative chunk", beam_negative, 0, "chunk must"},
        {"a policy for mid", make(NIBWELL_MID, 4, "cheapest"), 0, "policy applies"},
        {"a policy for fast mode", make(NIBWELL_WIDE_FAST, 4, "cheapest"), 0, "policy applies"},
        {"unknown policy", make(NIBWELL_WIDE, 4, "cheapest2"), 0, "unknown policy"},
        {"empty policy", make(NIBWELL_WIDE, 4, ""), 0, "unknown policy"},
        {"mid settings for wide", wide_mid, 0, "apply to mid only"},
        {"unchecked 2", unchecked2, 0, "unchecked must"},
        {"unchecked fast mode", fast_unchecked, 0, "unchecked applies"},
        {"reserved", reserved, 0, "reserved"},
        {"mid's reserved", mid_reserved, 0, "reserved"},
        {"step index 89", make(NIBWELL_GREEDY), 89, nullptr},
        {"step index -1", make(NIBWELL_WIDE), -1, nullptr},
    };
    // Three functions must agree on each bad encoder: nibwell_encode refuses it and writes
    // nothing, nibwell_encoder_check names the reason, and nibwell_encoder_format gives no text
    // for it.
    for (const bad &c : cases) {
        outcome o = run(c.e, x, 0, c.index);
        EXPECT_EQ(o.result, NIBWELL_ERR_ARG) << c.what;
        EXPECT_EQ(o.codes, std::vector<uint8_t>(x.size(), 0xAA)) << c.what;
        EXPECT_EQ(o.state[0], -7) << c.what;
        const char *reason = nullptr;
        // No reason means the encoder is sound and only the starting index is bad. The check never
        // sees that index, so it must pass while the encode above was refused.
        if (c.reason == nullptr) {
            EXPECT_EQ(nibwell_encoder_check(&c.e, &reason), NIBWELL_OK) << c.what;
            continue;
        }
        EXPECT_EQ(nibwell_encoder_check(&c.e, &reason), NIBWELL_ERR_ARG) << c.what;
        ASSERT_NE(reason, nullptr) << c.what;
        EXPECT_NE(std::string(reason).find(c.reason), std::string::npos)
            << c.what << ": " << reason;
        char text[NIBWELL_ENCODER_TEXT_MAX];
        EXPECT_EQ(nibwell_encoder_format(&c.e, text, sizeof text), NIBWELL_ERR_ARG) << c.what;
    }
    // The null encoder must be caught before the output pointers are used, as they are null too.
    EXPECT_EQ(nibwell_encode(nullptr, x.data(), nullptr, 5, 0, 0, nullptr, nullptr, nullptr),
              NIBWELL_ERR_ARG);
    EXPECT_EQ(nibwell_encoder_check(nullptr, nullptr), NIBWELL_ERR_ARG);
}

// Compares nibwell_encode with direct calls of the modules. The start (10, 3) is not zero, so a
// predictor or index lost or swapped on the way can show in the codes.
TEST(EncodeDispatch, EachKindGivesTheModulesOwnResult) {
    for (const signals::signal &s : signals::make_all(700, 3)) {
        const std::vector<int32_t> &x = s.samples;
        int64_t n = int64_t(x.size());
        std::vector<uint8_t> expect(x.size());
        int32_t state[2];
        ASSERT_EQ(ima_greedy(x.data(), n, 10, 3, expect.data(), state), NIBWELL_OK);
        outcome greedy = run(make(NIBWELL_GREEDY), x, 10, 3);
        EXPECT_EQ(greedy.codes, expect) << s.name;
        EXPECT_EQ(greedy.state[0], state[0]) << s.name;

        // chunk 0 means 1024.
        ASSERT_EQ(ima_beam4(x.data(), n, 10, 3, 1024, expect.data(), state), NIBWELL_OK);
        // make leaves chunk at 0, so this run goes through the default that the direct call spells
        // out.
        outcome beam = run(make(NIBWELL_BEAM4), x, 10, 3);
        EXPECT_EQ(beam.codes, expect) << s.name;
        EXPECT_EQ(beam.state[1], state[1]) << s.name;

        // One survivor answered by the cheapest is the greedy encoder.
        outcome one = run(make(NIBWELL_WIDE, 1), x, 10, 3);
        // Compared with the greedy outcome, because expect holds the beam's codes by now.
        EXPECT_EQ(one.codes, greedy.codes) << s.name;
        EXPECT_EQ(one.state[0], greedy.state[0]) << s.name;
        EXPECT_EQ(one.state[1], greedy.state[1]) << s.name;
    }
}

// Fast mode gives plain mode's codes only for a host that answers with the K
// cheapest, lowest index first at equal costs: a sloppy answer shows here.
TEST(EncodeFast, MatchesPlainModeWithTheCheapestPolicy) {
    for (const signals::signal &s : signals::make_all(600, 11)) {
        std::vector<double> w(s.samples.size());
        // The weights run 0, 2, 3, 1, 2, 0, 1, 2, so samples of no weight are covered along with
        // uneven ones.
        for (size_t i = 0; i < w.size(); ++i) w[i] = i % 5 == 0 ? 0.0 : 1.0 + double(i % 3);
        // From a single survivor up to 64, the largest K accepted; 65 is refused above.
        for (int32_t k : {1, 2, 16, 64}) {
            // Null stands for a call without weights, so each K is tried both ways.
            for (const double *weights :
                 {static_cast<const double *>(nullptr), static_cast<const double *>(w.data())}) {
                outcome fast = run(make(NIBWELL_WIDE_FAST, k), s.samples, 0, 0, weights);
                // Plain mode has to name the policy to be comparable. Fast mode must not, as a
                // policy set on it is refused.
                outcome plain = run(make(NIBWELL_WIDE, k, "cheapest"), s.samples, 0, 0, weights);
                // Both must succeed before they are compared: two refused calls would leave the
                // same marks and look equal.
                ASSERT_EQ(fast.result, NIBWELL_OK);
                ASSERT_EQ(plain.result, NIBWELL_OK);
                EXPECT_EQ(fast.codes, plain.codes) << s.name << " K=" << k;
                EXPECT_EQ(fast.state[0], plain.state[0]) << s.name << " K=" << k;
                EXPECT_EQ(fast.state[1], plain.state[1]) << s.name << " K=" << k;
            }
        }
    }
}

// With no samples the state must be written all the same, as the start given and not the -7 marks.
// An empty vector's data() may be null, so a null input with a count of 0 has to be accepted.
TEST(EncodeDispatch, EmptyInputReturnsTheStartingState) {
    // The wide kinds run with K left at 0, which must therefore be accepted as well.
    for (int32_t kind : {NIBWELL_GREEDY, NIBWELL_WIDE_FAST, NIBWELL_WIDE}) {
        outcome o = run(make(kind), {}, 123, 7);
        EXPECT_EQ(o.result, NIBWELL_OK) << kind;
        EXPECT_EQ(o.state[0], 123) << kind;
        EXPECT_EQ(o.state[1], 7) << kind;
    }
}

}  // namespace
