// nibwell_encode: its argument checks, its dispatch to the module and the fast mode's answers.
#include <gtest/gtest.h>

#include <vector>

#include "nibwell_host.h"
#include "search_signals.h"

namespace {

// Checks nibwell_encode from the outside: which arguments it refuses, and that its kinds give the
// codes and end states of the encoders they stand for. The tests build an encoder with make and
// pass it to run, which calls nibwell_encode on buffers filled with marks and returns the result,
// codes and state together. The marks show both a write past the end and a write made before a
// refusal. Agreement is checked against direct calls to the module or between two kinds on the
// same signal.
nibwell_encoder make(int32_t kind, int32_t k = 0, const char *policy = nullptr) {
    nibwell_encoder e{};
    e.kind = kind;
    e.survivors = k;
    e.policy = policy;
    return e;
}

struct outcome {
    int32_t result;
    std::vector<uint8_t> codes;
    int32_t state[2];
};

// Allocates one code more than the input needs and checks that it keeps its 0xAA, then drops it,
// so codes has exactly one entry per sample. A refused call leaves the codes at 0xAA and the state
// at -7.
outcome run(const nibwell_encoder &e, const std::vector<int32_t> &x, int32_t predictor = 0,
            int32_t index = 0, const double *weights = nullptr) {
    outcome o{0, std::vector<uint8_t>(x.size() + 1, 0xAA), {-7, -7}};
    o.result = nibwell_encode(&e, x.data(), weights, int64_t(x.size()), predictor, index,
                              o.codes.data(), o.state, nullptr);
    EXPECT_EQ(o.codes.back(), 0xAA) << "write past the codes";
    o.codes.pop_back();
    return o;
}

TEST(EncodeArguments, BadEncodersAreRefusedBeforeAnythingIsWritten) {
    std::vector<int32_t> x = {100, -200, 300, 5000, -7000};
    // Each row has one bad value. The limits lie just inside the rows: 88 is the last step index,
    // and 64 survivors are accepted in the fast mode test below.
    struct bad {
        const char *what;
        nibwell_encoder e;
        int32_t index;
    } cases[] = {
        {"unknown kind", make(99), 0},
        {"negative kind", make(-1), 0},
        {"mid with a bad parameter", make(NIBWELL_MID, 4, "look=9"), 0},
        {"K 65", make(NIBWELL_WIDE_FAST, 65), 0},
        {"K -1", make(NIBWELL_WIDE, -1), 0},
        {"step index 89", make(NIBWELL_GREEDY), 89},
        {"step index -1", make(NIBWELL_WIDE), -1},
        {"unknown policy", make(NIBWELL_WIDE, 4, "cheapest2"), 0},
        {"empty policy", make(NIBWELL_WIDE, 4, ""), 0},
    };
    for (const bad &c : cases) {
        outcome o = run(c.e, x, 0, c.index);
        EXPECT_EQ(o.result, IMA_ERR_ARG) << c.what;
        EXPECT_EQ(o.codes, std::vector<uint8_t>(x.size(), 0xAA)) << c.what;
        EXPECT_EQ(o.state[0], -7) << c.what;
    }
    nibwell_encoder beam = make(NIBWELL_BEAM4);
    beam.chunk = -1;
    EXPECT_EQ(run(beam, x).result, IMA_ERR_ARG);
    // The outputs are null too, so the encoder has to be checked before anything is stored.
    EXPECT_EQ(nibwell_encode(nullptr, x.data(), nullptr, 5, 0, 0, nullptr, nullptr, nullptr),
              IMA_ERR_ARG);
}

TEST(EncodeDispatch, EachKindGivesTheModulesOwnResult) {
    for (const signals::signal &s : signals::make_all(700, 3)) {
        const std::vector<int32_t> &x = s.samples;
        int64_t n = int64_t(x.size());
        std::vector<uint8_t> expect(x.size());
        int32_t state[2];
        ASSERT_EQ(ima_greedy(x.data(), n, 10, 3, expect.data(), state), IMA_OK);
        // Starts from predictor 10 and index 3, not zeros, so a dispatch that dropped or swapped
        // the starting state would show.
        outcome greedy = run(make(NIBWELL_GREEDY), x, 10, 3);
        EXPECT_EQ(greedy.codes, expect) << s.name;
        EXPECT_EQ(greedy.state[0], state[0]) << s.name;

        // chunk 0 means 1024.
        ASSERT_EQ(ima_beam4(x.data(), n, 10, 3, 1024, expect.data(), state), IMA_OK);
        outcome beam = run(make(NIBWELL_BEAM4), x, 10, 3);
        EXPECT_EQ(beam.codes, expect) << s.name;
        EXPECT_EQ(beam.state[1], state[1]) << s.name;

        // One survivor answered by the cheapest is the greedy encoder.
        outcome one = run(make(NIBWELL_WIDE, 1), x, 10, 3);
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
        // The weights run 0, 2, 3, 1, 2 and then 0 again. A zero weight takes that sample's error
        // out of the cost, which makes ties, and there the order among equals decides the codes.
        for (size_t i = 0; i < w.size(); ++i) w[i] = i % 5 == 0 ? 0.0 : 1.0 + double(i % 3);
        for (int32_t k : {1, 2, 16, 64}) {
            // The casts give both list entries one type, which the braced list needs; a bare
            // nullptr would not compile.
            for (const double *weights :
                 {static_cast<const double *>(nullptr), static_cast<const double *>(w.data())}) {
                outcome fast = run(make(NIBWELL_WIDE_FAST, k), s.samples, 0, 0, weights);
                outcome plain = run(make(NIBWELL_WIDE, k, "cheapest"), s.samples, 0, 0, weights);
                ASSERT_EQ(fast.result, IMA_OK);
                ASSERT_EQ(plain.result, IMA_OK);
                EXPECT_EQ(fast.codes, plain.codes) << s.name << " K=" << k;
                EXPECT_EQ(fast.state[0], plain.state[0]) << s.name << " K=" << k;
                EXPECT_EQ(fast.state[1], plain.state[1]) << s.name << " K=" << k;
            }
        }
    }
}

// With no samples the state must still be written: the marks of -7 have to give way to the
// predictor and index passed in.
TEST(EncodeDispatch, EmptyInputReturnsTheStartingState) {
    for (int32_t kind : {NIBWELL_GREEDY, NIBWELL_WIDE_FAST, NIBWELL_WIDE}) {
        outcome o = run(make(kind), {}, 123, 7);
        EXPECT_EQ(o.result, IMA_OK) << kind;
        EXPECT_EQ(o.state[0], 123) << kind;
        EXPECT_EQ(o.state[1], 7) << kind;
    }
}

}  // namespace
