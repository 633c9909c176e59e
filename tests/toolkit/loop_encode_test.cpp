// Seamless loops: every pass equals the first, the level's codes stay, bad loops are refused.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <string>
#include <vector>

#include "guarded.h"
#include "ima_ref.h"
#include "nibwell_host.h"

namespace {

struct signal {
    const char *name;
    std::vector<int32_t> x;
};

// Quiet and loud tones, full-scale square edges, silence and clicks.
std::vector<signal> signals(int64_t n) {
    std::vector<signal> out = {
        {"quiet", {}}, {"loud", {}}, {"square", {}}, {"silence", {}}, {"clicks", {}}};
    for (int64_t t = 0; t < n; ++t) {
        const double f = double(t);
        out[0].x.push_back(int32_t(lround(16 * sin(0.0627 * f))));
        out[1].x.push_back(int32_t(lround(20000 * sin(0.031 * f) + 9000 * sin(0.29 * f + 1))));
        out[2].x.push_back((t / 37) % 2 ? 32767 : -32768);
        out[3].x.push_back(0);
        out[4].x.push_back(t % 211 == 17 ? (t % 2 ? 30000 : -29000) : int32_t(t % 5) - 2);
    }
    return out;
}

nibwell_encoder level(int32_t n) {
    nibwell_encoder e;
    EXPECT_EQ(nibwell_preset(n, &e), NIBWELL_OK);
    return e;
}

struct looped {
    int32_t result = 0;
    std::vector<uint8_t> codes;
    int32_t state[2] = {-7, -7};
    nibwell_loop_report report{};
};

looped encode(const nibwell_encoder &e, const std::vector<int32_t> &x, int64_t s, int64_t end,
              int32_t flags = 0, int32_t p = 0, int32_t i = 0) {
    looped o;
    nwtest::guarded<uint8_t> codes(x.size());
    o.result = nibwell_encode_loop(&e, x.data(), int64_t(x.size()), p, i, s, end, flags,
                                   codes.body(), o.state, &o.report);
    EXPECT_TRUE(codes.guards_intact()) << "write outside the codes";
    o.codes = codes.inside();
    return o;
}

// A player of a headerless stream from (0, 0): the stream's bytes up to the
// loop end, then from the loop start's byte to the loop end once more, fed
// to one decoder, which keeps its state across the jump. Returns the
// samples of the second pass and, in *first, those of the first.
std::vector<int16_t> play(const std::vector<uint8_t> &bytes, int64_t first_byte, int64_t end_byte,
                          int32_t layout, std::vector<int16_t> *first) {
    std::vector<uint8_t> heard(bytes.begin(), bytes.begin() + end_byte);
    heard.insert(heard.end(), bytes.begin() + first_byte, bytes.begin() + end_byte);
    const int64_t n = int64_t(heard.size());
    std::vector<int16_t> out(size_t(2 * n));
    EXPECT_EQ(ima_pc_decode(heard.data(), n, layout, out.data()), IMA_OK);
    std::vector<int16_t> again;
    first->clear();
    // Stereo comes out planar: channel one, then channel two.
    for (int64_t c = 0; c < (layout == IMA_PC_STEREO ? 2 : 1); ++c) {
        const int64_t per = layout == IMA_PC_STEREO ? 1 : 2;  // samples a byte, per channel
        const int16_t *ch = out.data() + c * n;
        first->insert(first->end(), ch + first_byte * per, ch + end_byte * per);
        again.insert(again.end(), ch + end_byte * per, ch + n * per);
    }
    return again;
}

// The codes of the encoder alone (from (0, 0)) where the loop encoder kept
// them: outside the changed runs up to the loop end, and from the loop
// state after it.
void expect_level_codes(const nibwell_encoder &e, const std::vector<int32_t> &x, int64_t end,
                        const looped &o, const std::string &what) {
    std::vector<uint8_t> plain(static_cast<size_t>(end));
    int32_t st[2];
    ASSERT_EQ(nibwell_encode(&e, x.data(), nullptr, end, 0, 0, plain.data(), st, nullptr),
              NIBWELL_OK);
    std::vector<bool> changed(static_cast<size_t>(end), false);
    int64_t runs = 0;
    for (const auto &run : o.report.changed) {
        for (int64_t t = run[0]; t < run[0] + run[1]; ++t) changed[size_t(t)] = true;
        runs += run[1];
    }
    EXPECT_LE(runs, 3 * NIBWELL_LOOP_RUN_MAX) << what << ": more re-chosen than three longest runs";
    int64_t differ = 0;
    for (int64_t t = 0; t < end; ++t)
        differ += !changed[size_t(t)] && o.codes[size_t(t)] != plain[size_t(t)];
    EXPECT_EQ(differ, 0) << what << ": codes changed outside the reported runs";
    const int64_t rest = int64_t(x.size()) - end;
    if (rest > 0) {
        std::vector<uint8_t> tail(static_cast<size_t>(rest));
        ASSERT_EQ(nibwell_encode(&e, x.data() + end, nullptr, rest, o.report.loop_state[0],
                                 o.report.loop_state[1], tail.data(), st, nullptr),
                  NIBWELL_OK);
        EXPECT_EQ(std::vector<uint8_t>(o.codes.begin() + end, o.codes.end()), tail)
            << what << ": the codes after the loop are not the level's from the loop state";
        EXPECT_EQ(o.state[0], st[0]) << what;
        EXPECT_EQ(o.state[1], st[1]) << what;
    }
}

struct placement {
    int64_t start, end;
};

// Loops from the first sample, inside, to the last sample, of the shortest
// length, and with fewer samples before the loop than the search would take.
const placement kPlacements[] = {{0, 1500}, {600, 2400}, {2000, 4000}, {1000, 1088}, {50, 1950}};

TEST(LoopEncode, EveryPassOfAMonoLoopEqualsTheFirst) {
    for (int32_t lv : {0, 4}) {
        const nibwell_encoder e = level(lv);
        for (const signal &sig : signals(4000)) {
            for (const placement &pl : kPlacements) {
                const std::string what = std::string(sig.name) + " level " + std::to_string(lv) +
                                         " loop " + std::to_string(pl.start) + ".." +
                                         std::to_string(pl.end);
                const looped o = encode(e, sig.x, pl.start, pl.end);
                ASSERT_EQ(o.result, NIBWELL_OK) << what;
                std::vector<uint8_t> bytes(o.codes.size() / 2);
                nibwell_pack_mono(o.codes.data(), int64_t(o.codes.size()), bytes.data());
                std::vector<int16_t> first;
                const std::vector<int16_t> again =
                    play(bytes, pl.start / 2, pl.end / 2, IMA_PC_MONO, &first);
                EXPECT_EQ(again, first) << what;
                if (std::string(sig.name) == "silence") {
                    EXPECT_EQ(first, std::vector<int16_t>(first.size(), 0))
                        << what << ": silence must stay silent";
                }
                expect_level_codes(e, sig.x, pl.end, o, what);
            }
        }
    }
}

// One byte a frame: any bounds, odd ones too, and both channels must close.
TEST(LoopEncode, EveryPassOfAStereoLoopEqualsTheFirst) {
    const nibwell_encoder e = level(4);
    const std::vector<signal> sigs = signals(3001);
    const placement odd[] = {{0, 1501}, {333, 2001}, {1999, 3001}, {777, 865}};
    // Pairs of unlike channels: quiet with loud, square with silence, clicks with quiet.
    for (size_t k = 0; k < sigs.size(); k += 2) {
        const signal &left = sigs[k], &right = sigs[(k + 1) % sigs.size()];
        for (const placement &pl : odd) {
            const std::string what = std::string(left.name) + "/" + right.name + " loop " +
                                     std::to_string(pl.start) + ".." + std::to_string(pl.end);
            const looped l = encode(e, left.x, pl.start, pl.end);
            const looped r = encode(e, right.x, pl.start, pl.end);
            ASSERT_EQ(l.result, NIBWELL_OK) << what;
            ASSERT_EQ(r.result, NIBWELL_OK) << what;
            std::vector<uint8_t> bytes(l.codes.size());
            nibwell_pack_stereo(l.codes.data(), r.codes.data(), int64_t(bytes.size()),
                                bytes.data());
            std::vector<int16_t> first;
            EXPECT_EQ(play(bytes, pl.start, pl.end, IMA_PC_STEREO, &first), first) << what;
        }
    }
}

TEST(LoopEncode, OddMonoBoundsRoundDownToTheirBytes) {
    struct bounds {
        int32_t channels;
        int64_t start, end, want_start, want_end;
        int32_t moved;
    } cases[] = {
        {1, 1, 1001, 0, 1000, 1},                            // both odd: the loop keeps its length
        {1, 2, 1001, 2, 1000, 1},                            // one odd: a sample shorter
        {1, 3, 1000, 2, 1000, 1},                            // a sample longer
        {1, 4, 1000, 4, 1000, 0}, {2, 3, 1001, 3, 1001, 0},  // stereo jumps to any frame
    };
    for (const bounds &c : cases) {
        int64_t s = c.start, end = c.end;
        EXPECT_EQ(nibwell_loop_align(c.channels, &s, &end), c.moved) << c.start << ".." << c.end;
        EXPECT_EQ(s, c.want_start) << c.start << ".." << c.end;
        EXPECT_EQ(end, c.want_end) << c.start << ".." << c.end;
    }
    int64_t s = 1, end = 3;
    EXPECT_EQ(nibwell_loop_align(3, &s, &end), NIBWELL_ERR_ARG);
    EXPECT_EQ(nibwell_loop_align(1, nullptr, &end), NIBWELL_ERR_ARG);
    EXPECT_EQ(s, 1);

    // Aligned odd bounds give a mono stream whose byte jumps repeat.
    const nibwell_encoder e = level(4);
    const std::vector<int32_t> x = signals(2000)[1].x;
    s = 301, end = 1777;
    ASSERT_EQ(nibwell_loop_align(1, &s, &end), 1);
    const looped o = encode(e, x, s, end);
    ASSERT_EQ(o.result, NIBWELL_OK);
    std::vector<uint8_t> bytes(o.codes.size() / 2);
    nibwell_pack_mono(o.codes.data(), int64_t(o.codes.size()), bytes.data());
    std::vector<int16_t> first;
    EXPECT_EQ(play(bytes, s / 2, end / 2, IMA_PC_MONO, &first), first);
}

// Random signals, start states, bounds and encoders: the state after the
// loop end is the state at the loop start, decoded with the test's own
// arithmetic from the start state the report names.
TEST(LoopEncode, LoopsCloseFromRandomStatesAndBounds) {
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        std::mt19937 rng(seed);
        const int64_t n = 600 + int64_t(rng() % 2000);
        std::vector<int32_t> x(static_cast<size_t>(n));
        const int32_t range = int32_t(1u << (rng() % 16));
        for (int32_t &v : x) v = int32_t(rng() % (2 * range + 1)) - range;
        // Samples past 16 bits are the caller's to give; the search must not overflow on them.
        if (seed % 7 == 3)
            for (int32_t &v : x) v = int32_t(rng());
        const int64_t s = seed % 4 == 0 ? 0 : int64_t(rng() % uint32_t(n - 88));
        const int64_t end = s + 88 + int64_t(rng() % uint32_t(n - s - 87));
        const int32_t p = int32_t(rng() % 65536) - 32768, i = int32_t(rng() % 89);
        const int32_t flags = seed % 8 == 0 ? NIBWELL_LOOP_FREE_START : 0;
        // Any encoder: a preset, or the module's beam or wide search, or the classic coder.
        nibwell_encoder e = level(int32_t(rng() % 6));
        const char *other[] = {"beam4:chunk=64", "wide-fast:K=4", "classic"};
        if (seed % 5 < 3) {
            ASSERT_EQ(nibwell_encoder_parse(other[seed % 5], &e, nullptr), NIBWELL_OK);
        }
        const looped o = encode(e, x, s, end, flags, p, i);
        ASSERT_EQ(o.result, NIBWELL_OK) << "seed " << seed;
        int32_t q = o.report.start_state[0], k = o.report.start_state[1];
        if (!(flags && s == 0)) {
            EXPECT_EQ(q, p) << "seed " << seed;
            EXPECT_EQ(k, i) << "seed " << seed;
        }
        int32_t at_start[2] = {q, k};
        double loop_error = 0;
        for (int64_t t = 0; t < end; ++t) {
            if (t == s) at_start[0] = q, at_start[1] = k;
            const double d = double(x[size_t(t)]) - nwtest_ref_decode(&q, &k, o.codes[size_t(t)]);
            if (t >= s) loop_error += d * d;
        }
        EXPECT_EQ(q, at_start[0]) << "seed " << seed << " loop " << s << ".." << end;
        EXPECT_EQ(k, at_start[1]) << "seed " << seed << " loop " << s << ".." << end;
        EXPECT_EQ(o.report.loop_state[0], q) << "seed " << seed;
        EXPECT_EQ(o.report.loop_state[1], k) << "seed " << seed;
        // Exact where the squares are (16-bit samples); summed in another order past that.
        EXPECT_NEAR(o.report.loop_error, loop_error, loop_error * 1e-12) << "seed " << seed;
    }
}

// Which stretches a loop re-chooses: the seam's two sides and the samples
// before the loop where there are enough of them to steer; the loop's end
// alone where there are not (two samples cannot lift the step index from 0
// to a loud seam's).
TEST(LoopEncode, TheSeamIsSteeredIntoUnlessTooFewSamplesPrecedeTheLoop) {
    const nibwell_encoder e = level(4);
    const std::vector<int32_t> x = signals(3000)[1].x;
    const looped inside = encode(e, x, 1000, 2500, NIBWELL_LOOP_SHORT_RUNS);
    ASSERT_EQ(inside.result, NIBWELL_OK);
    const int64_t want[3][2] = {{872, 128}, {1000, 128}, {2372, 128}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(inside.report.changed[k][0], want[k][0]) << k;
        EXPECT_EQ(inside.report.changed[k][1], want[k][1]) << k;
    }
    // This seam costs: searched again with longer runs (here all the room
    // there is on each side), the best closing is kept.
    const looped longer = encode(e, x, 1000, 2500);
    ASSERT_EQ(longer.result, NIBWELL_OK);
    const int64_t room[3][2] = {{0, 1000}, {1000, 750}, {1750, 750}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(longer.report.changed[k][0], room[k][0]) << k;
        EXPECT_EQ(longer.report.changed[k][1], room[k][1]) << k;
    }
    EXPECT_LT(longer.report.loop_error, inside.report.loop_error);
    const looped early = encode(e, x, 2, 2500);
    ASSERT_EQ(early.result, NIBWELL_OK);
    EXPECT_EQ(early.report.changed[0][0], 2372);
    EXPECT_EQ(early.report.changed[0][1], 128);
    EXPECT_EQ(early.report.changed[1][1], 0);
    EXPECT_EQ(early.report.start_state[0], 0);
    std::vector<uint8_t> bytes(early.codes.size() / 2);
    nibwell_pack_mono(early.codes.data(), int64_t(early.codes.size()), bytes.data());
    std::vector<int16_t> first;
    EXPECT_EQ(play(bytes, 1, 1250, IMA_PC_MONO, &first), first);
}

// A loop from sample 0 may choose the stream's start state: the seam is
// then searched as for a loop inside, and the chosen state starts every pass.
TEST(LoopEncode, AFreeStartClosesALoopFromTheFirstSampleAtTheSeam) {
    const nibwell_encoder e = level(4);
    const std::vector<int32_t> x = signals(3000)[1].x;  // loud at the loop end
    const looped given = encode(e, x, 0, 2500);
    const looped free_start = encode(e, x, 0, 2500, NIBWELL_LOOP_FREE_START);
    ASSERT_EQ(given.result, NIBWELL_OK);
    ASSERT_EQ(free_start.result, NIBWELL_OK);
    EXPECT_EQ(given.report.start_state[0], 0);
    EXPECT_EQ(given.report.start_state[1], 0);
    EXPECT_EQ(free_start.report.changed[0][0], 0);
    EXPECT_EQ(free_start.report.changed[1][0], 2500 - free_start.report.changed[1][1]);
    EXPECT_EQ(free_start.report.loop_state[0], free_start.report.start_state[0]);
    EXPECT_EQ(free_start.report.loop_state[1], free_start.report.start_state[1]);
    // A state of the loud passage lets the loop end stay loud.
    EXPECT_LT(free_start.report.loop_error, given.report.loop_error);
    int32_t p = free_start.report.start_state[0], i = free_start.report.start_state[1];
    for (int64_t t = 0; t < 2500; ++t) nwtest_ref_decode(&p, &i, free_start.codes[size_t(t)]);
    EXPECT_EQ(p, free_start.report.start_state[0]);
    EXPECT_EQ(i, free_start.report.start_state[1]);
}

TEST(LoopEncode, ImpossibleRequestsAreRefusedWithAReason) {
    const std::vector<int32_t> x = signals(1000)[1].x;
    const nibwell_encoder good = level(4);
    nibwell_encoder bad = good;
    bad.kind = 99;
    struct request {
        const char *what;
        const nibwell_encoder *e;
        int64_t start, end;
        int32_t p, i, flags;
    } cases[] = {
        {"a loop of 87 samples", &good, 100, 187, 0, 0, 0},
        {"an empty loop", &good, 500, 500, 0, 0, 0},
        {"an end past the samples", &good, 500, 1001, 0, 0, 0},
        {"a negative start", &good, -2, 500, 0, 0, 0},
        {"a predictor past 16 bits", &good, 0, 500, 32768, 0, 0},
        {"step index 89", &good, 0, 500, 0, 89, 0},
        {"unknown flags", &good, 0, 500, 0, 0, 4},
        {"an unknown encoder", &bad, 0, 500, 0, 0, 0},
        {"no encoder", nullptr, 0, 500, 0, 0, 0},
    };
    for (const request &c : cases) {
        nwtest::guarded<uint8_t> codes(x.size());
        int32_t state[2] = {-7, -7};
        nibwell_loop_report r{};
        r.start_state[0] = -7;
        EXPECT_EQ(nibwell_encode_loop(c.e, x.data(), int64_t(x.size()), c.p, c.i, c.start, c.end,
                                      c.flags, codes.body(), state, &r),
                  NIBWELL_ERR_ARG)
            << c.what;
        EXPECT_NE(r.reason, nullptr) << c.what;
        EXPECT_EQ(r.start_state[0], -7) << c.what;
        EXPECT_EQ(state[0], -7) << c.what;
        EXPECT_EQ(codes.inside(), std::vector<uint8_t>(x.size(), nwtest::guard_value<uint8_t>()))
            << c.what;
    }
}

}  // namespace
