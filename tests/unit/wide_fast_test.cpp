// ima_wide in fast mode: worked examples, re-selections and their bound,
// non-finite costs, and fast == plain over generated inputs.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "nibwell.h"
#include "reference.h"
#include "wide_host.h"

using namespace nwtest;

namespace {

// Worked cases; `answers` scripts the host call by call (empty: the
// cheapest, lowest index first), `offers` gives the sizes of the lists shown.
TEST(FastWorkedExamples, Table) {
    // One scripted encode: input and weights, start state (p0, s0), then the expected codes and
    // final state (p, s). The stats are listed as samples, selections, callbacks, reselections.
    struct Case {
        const char *name;
        std::vector<int32_t> x;
        std::vector<double> w;
        int32_t p0, s0, k, prune;
        std::vector<std::vector<int64_t>> answers;
        std::vector<int64_t> offers;
        std::vector<uint8_t> codes;
        int32_t p, s;
        int64_t stats[4];
    };
    // In the first case the deltas 3, 4 and 7 cost 4, 1 and 4, so one candidate is clearly
    // cheapest and no host is needed. With zero weight everything costs 0 and the host must
    // choose; it sees 15 states, not 16, because codes 0 and 8 reach the same one. With x = 2 and
    // K = 2, the predictors 1 and 3 both cost 1. The threshold can pick the pair, but which one
    // ends the stream depends on the host's order, so it is asked after all: {9, 8} puts 3 first
    // and yields code 2.
    const Case cases[] = {
        {.name = "threshold takes code 3",
         .x = {5},
         .w = {1.0},
         .p0 = 0,
         .s0 = 0,
         .k = 1,
         .prune = 1,
         .answers = {},
         .offers = {},
         .codes = {3},
         .p = 4,
         .s = 0,
         .stats = {1, 1, 0, 0}},
        {.name = "zero weight ties: the host sees all 15",
         .x = {5},
         .w = {0.0},
         .p0 = 0,
         .s0 = 0,
         .k = 1,
         .prune = 1,
         .answers = {{0}},
         .offers = {15},
         .codes = {15},
         .p = -11,
         .s = 8,
         .stats = {1, 1, 1, 0}},
        {.name = "plain: two offers",
         .x = {0, 0},
         .w = {1.0, 1.0},
         .p0 = 0,
         .s0 = 1,
         .k = 2,
         .prune = 0,
         .answers = {},
         .offers = {16, 27},
         .codes = {8, 1},
         .p = 0,
         .s = 0,
         .stats = {2, 2, 2, 0}},
        {.name = "fast: a tie mark re-selects sample 0",
         .x = {0, 0},
         .w = {1.0, 1.0},
         .p0 = 0,
         .s0 = 1,
         .k = 2,
         .prune = 1,
         .answers = {},
         .offers = {27, 16, 27},
         .codes = {8, 1},
         .p = 0,
         .s = 0,
         .stats = {2, 2, 3, 1}},
        {.name = "shared final cost re-selects the last sample",
         .x = {2},
         .w = {1.0},
         .p0 = 0,
         .s0 = 0,
         .k = 2,
         .prune = 1,
         .answers = {},
         .offers = {15},
         .codes = {1},
         .p = 1,
         .s = 0,
         .stats = {1, 1, 1, 0}},
        {.name = "the same, host order reversed",
         .x = {2},
         .w = {1.0},
         .p0 = 0,
         .s0 = 0,
         .k = 2,
         .prune = 1,
         .answers = {{9, 8}},
         .offers = {15},
         .codes = {2},
         .p = 3,
         .s = 0,
         .stats = {1, 1, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wide_host h;
        h.k = c.k;
        h.record = true;
        size_t call = 0;
        const auto scripted = c.answers;
        // Calls beyond the script fall back to the cheapest host. The counter is captured by
        // reference because it has to advance across calls.
        h.answer = [&call, scripted](int64_t n, const double *costs, int k, int64_t *sel) {
            if (call < scripted.size()) {
                std::copy(scripted[call].begin(), scripted[call].end(), sel);
            } else {
                cheapest_host()(n, costs, k, sel);
            }
            ++call;
            return int32_t{1};
        };
        const wide_result r = run_wide(h, c.x, c.w, c.p0, c.s0, c.prune);
        ASSERT_EQ(r.rc, IMA_OK);
        EXPECT_TRUE(r.guards_intact);
        EXPECT_EQ(r.codes, c.codes);
        EXPECT_EQ(r.state[0], c.p);
        EXPECT_EQ(r.state[1], c.s);
        EXPECT_EQ(r.stats.samples, c.stats[0]);
        EXPECT_EQ(r.stats.selections, c.stats[1]);
        EXPECT_EQ(r.stats.callbacks, c.stats[2]);
        EXPECT_EQ(r.stats.reselections, c.stats[3]);
        // The list sizes show which sample each call was about, which the callback count alone
        // can't tell.
        std::vector<int64_t> sizes;
        for (const auto &o : h.offers) sizes.push_back(static_cast<int64_t>(o.size()));
        EXPECT_EQ(sizes, c.offers);
        // Singles out the zero-weight case; the other lists of 15 come from weight 1.
        if (sizes.size() == 1 && sizes[0] == 15 && c.w[0] == 0.0) {
            EXPECT_EQ(h.offers[0], std::vector<double>(15, 0.0));
        }
    }
}

// The answers of the re-selection case, call by call.
TEST(FastWorkedExamples, ReselectionAnswersAndOrder) {
    wide_host h;
    h.k = 2;
    h.record = true;
    h.answer = cheapest_host();
    const wide_result r = run_wide(h, {0, 0}, {1.0, 1.0}, 0, 1, 1);
    ASSERT_EQ(r.rc, IMA_OK);
    // Sample 1 is asked about first, then sample 0 again, then sample 1 on the renewed survivors.
    ASSERT_EQ(h.answers.size(), 3u);
    // From the survivors -1 and 1, index 13 is predictor 0 at total cost 1, reached from both
    // parents; that is the tie that sends the search back. Index 12 is predictor -1 at cost 2,
    // level with predictor 1 at index 14, so the second place is ambiguous and the host is needed.
    EXPECT_EQ(h.answers[0], (std::vector<int64_t>{13, 12}));
    // For sample 0 the list has 16 states, with -1 and 1 in the middle at indices 7 and 8, both at
    // cost 1. The threshold had found this pair without the host; only its order was still open.
    EXPECT_EQ(h.answers[1], (std::vector<int64_t>{7, 8}));
    EXPECT_EQ(h.answers[2], (std::vector<int64_t>{13, 12}));
}

// Answers that fail: a dearer candidate at a re-selection (in the loop and at
// the end of the stream), and NaN or mixed NaN / infinite costs, which fail
// the threshold without asking the host.
TEST(FastSelectionFailure, DearerReselectionAndNonFiniteCosts) {
    struct Case {
        const char *name;
        std::vector<int32_t> x;
        std::vector<double> w;
        int32_t p0, s0, k;
        int dearer_at;  // 1-based call answered with index 0 in front, or 0
        int64_t callbacks, reselections;
    };
    // In the loop, call 1 is the tied boundary at sample 1 and call 2 the re-selection of sample
    // 0; at the end of the stream, the re-selection is the first call. In the last case, delta -1
    // hits x = -3 exactly and 0 * infinity is NaN, while the other candidates cost infinity.
    const Case cases[] = {
        {"re-selection in the loop", {0, 0}, {1.0, 1.0}, 0, 1, 2, 2, 2, 0},
        {"re-selection at the end", {2}, {1.0}, 0, 0, 2, 1, 1, 0},
        {"NaN weight", {5, 9}, {1.0, NAN}, 0, 0, 1, 0, 0, 0},
        {"NaN weight, first sample", {100, 9}, {NAN, 1.0}, 0, 20, 4, 0, 0, 0},
        {"infinite weight: NaN and inf costs", {-3}, {INFINITY}, -2, 0, 4, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wide_host h;
        h.k = c.k;
        int call = 0;
        h.answer = [&](int64_t n, const double *costs, int k, int64_t *sel) {
            cheapest_host()(n, costs, k, sel);
            // Index 0 replaces a proper pick. In the first case it is predictor -15 at cost 225
            // instead of 1; in the second, -11 at cost 169 instead of 1.
            if (++call == c.dearer_at) sel[0] = 0;  // the lowest predictor: far dearer here
            return int32_t{1};
        };
        const wide_result r = run_wide(h, c.x, c.w, c.p0, c.s0, 1);
        EXPECT_EQ(r.rc, IMA_ERR_SELECTION);
        // A failed call leaves the codes and the state at the values they were filled with.
        EXPECT_EQ(r.codes, std::vector<uint8_t>(c.x.size(), 0xAA));
        EXPECT_EQ(r.state[0], -7);
        EXPECT_EQ(r.stats.callbacks, c.callbacks);
        // The statistics are filled in even on failure, and they count the call whose answer was
        // rejected.
        EXPECT_EQ(call, c.callbacks);
        // A re-selection that fails isn't counted as one.
        EXPECT_EQ(r.stats.reselections, c.reselections);
    }
}

TEST(FastSelectionFailure, NullCallbackAtATiedBoundary) {
    wide_host h;
    h.k = 1;
    // With K = 1 each of these samples has a single cheapest candidate, so the missing callback
    // goes unnoticed.
    const wide_result untied = run_wide(h, {5, 40, -7}, {1.0, 1.0, 1.0}, 0, 0, 1, true, nullptr);
    EXPECT_EQ(untied.rc, IMA_OK) << "no tie, no host needed";
    EXPECT_EQ(untied.stats.callbacks, 0);
    // Zero weight puts all 15 states at cost 0, so the choice can't be made without a host.
    const wide_result tied = run_wide(h, {5}, {0.0}, 0, 0, 1, true, nullptr);
    EXPECT_EQ(tied.rc, IMA_ERR_CALLBACK);
    EXPECT_EQ(tied.codes, std::vector<uint8_t>{0xAA});
}

// Generated inputs: signals of every kind, some pushed beyond 16 bits,
// weights positive, zero or negative per sample, start states anywhere.
struct input {
    std::vector<int32_t> x;
    std::vector<double> w;
    // The start predictor may lie outside 16 bits; the step index stays in 0..88 and K in 1..64.
    int32_t p0, s0, k;
};

// Builds the whole input from the seed. The draws share one generator, so adding or moving one
// changes everything drawn after it, and with it the cases that the coverage thresholds below rely
// on.
input generated(uint32_t seed) {
    std::mt19937 rng(seed);
    input in;
    const int ks[] = {1, 2, 3, 4, 5, 8, 16, 31, 64};
    // Every third seed draws K evenly from 1 to 64; the others take it from the list, which
    // favours small values.
    in.k = (seed % 3 == 0) ? 1 + static_cast<int>(rng() % 64) : ks[rng() % 9];
    // 40 to 159 samples when K is above 16, otherwise 40 to 439, since the work per sample grows
    // with K.
    const size_t n = 40 + rng() % (in.k > 16 ? 120 : 400);
    in.x = signal(rng() % 5, n, seed, (rng() % 4 == 0) ? 2000 : 32767);
    // 0 triples every sample, 1 turns about one in fifty into an integer extreme, and 2 to 5 leave
    // the signal alone.
    const unsigned beyond = rng() % 6;
    for (int32_t &v : in.x) {
        if (beyond == 0) v = v * 3;  // up to about +-98000: pruning declines
        if (beyond == 1 && rng() % 50 == 0) v = (rng() % 2) ? INT32_MAX : INT32_MIN;
    }
    in.w.resize(n);
    const unsigned wkind = rng() % 5;
    for (double &v : in.w) {
        switch (wkind) {
            case 0:
                v = 1.0;
                break;
            case 1:
                v = (rng() % 4 == 0) ? 0.0 : 1.0;
                // At a zero-weight sample the cost depends only on the parent, so all children of
                // one survivor tie.
                break;
            case 2:
                // Multiples of one eighth up to 2 are exact in binary, so equal costs stay exactly
                // equal.
                v = 0.125 * static_cast<double>(rng() % 17);
                break;
            case 3:
                // A negative weight makes a larger error cheaper, so the nearest candidate is no
                // longer the best.
                v = (rng() % 5 == 0) ? -0.5 : 2.0;
                break;
            default:
                // The cast to int comes before the subtraction; in unsigned arithmetic 0 - 2 would
                // wrap to a huge weight. The range is -2 to 4.
                v = static_cast<double>(static_cast<int>(rng() % 7) - 2);
                break;
        }
    }
    // One start in eight is any 32-bit value; the rest lie in -32768..32767.
    in.p0 = (rng() % 8 == 0) ? static_cast<int32_t>(rng())
                             : static_cast<int32_t>(rng() % 65536) - 32768;
    in.s0 = static_cast<int32_t>(rng() % 89);
    return in;
}

// The property that matters most: for a host that answers the K cheapest
// whenever they are unambiguous, fast mode writes plain mode's codes and
// final state, whatever that host's tie order.
TEST(FastEqualsPlain, ConformingHostsOverGeneratedInputs) {
    struct host_kind {
        bool low_first;
        answer_order order;
    };
    // The hosts differ in which tied candidate they prefer and in the order in which they list
    // their picks. Both modes get the same host for a given seed, since a different tie order may
    // rightly give different codes.
    const host_kind hosts[] = {{true, answer_order::by_cost},
                               {false, answer_order::by_cost},
                               {true, answer_order::reversed},
                               {false, answer_order::by_index}};
    int64_t plain_calls = 0, fast_calls = 0, reselections = 0;
    for (uint32_t seed = 0; seed < 400; ++seed) {
        const input in = generated(seed);
        const host_kind hk = hosts[seed % 4];
        wide_host plain, fast;
        plain.k = fast.k = in.k;
        plain.answer = fast.answer = cheapest_host(hk.low_first, hk.order);
        const wide_result a = run_wide(plain, in.x, in.w, in.p0, in.s0, 0);
        // The fast run uses prune values 1, 2 and 3 in turn, so every nonzero value must act as
        // fast mode. Cycles of 3 and 4 have no common factor, so each value meets each host.
        const wide_result b =
            run_wide(fast, in.x, in.w, in.p0, in.s0, static_cast<int32_t>(seed % 3) + 1);
        ASSERT_EQ(a.rc, IMA_OK) << "seed " << seed;
        ASSERT_EQ(b.rc, IMA_OK) << "seed " << seed << " K " << in.k;
        ASSERT_TRUE(b.guards_intact) << "seed " << seed;
        ASSERT_EQ(a.codes, b.codes) << "seed " << seed << " K " << in.k;
        ASSERT_EQ(a.state[0], b.state[0]) << "seed " << seed;
        ASSERT_EQ(a.state[1], b.state[1]) << "seed " << seed;
        // Only the sample count has to match; callbacks and re-selections differ between the
        // modes.
        EXPECT_EQ(a.stats.samples, b.stats.samples);
        plain_calls += a.stats.callbacks;
        fast_calls += b.stats.callbacks;
        reselections += b.stats.reselections;
    }
    EXPECT_GT(reselections, 20) << "the inputs hardly exercise the re-selection";
    // A fast mode that asked the host at every sample would pass the equality checks, so it must
    // also need fewer than half of plain mode's calls.
    EXPECT_LT(fast_calls * 2, plain_calls)
        << fast_calls << " fast callbacks against " << plain_calls;
}

// NaN and infinite weights sprinkled over generated inputs: whatever the
// outcome, the search stays inside its arrays (the sanitizer build is the
// judge), and a successful call still decodes to its final state.
TEST(FastNonFinite, GeneratedInputsStayDefined) {
    int ok = 0, refused = 0;
    for (uint32_t seed = 0; seed < 300; ++seed) {
        // The offset keeps these inputs apart from the seeds 0 to 399 used above.
        input in = generated(seed + 1000);
        std::mt19937 rng(seed);
        // 1e308 is finite, but times a squared error of 4 it overflows to infinity, so infinite
        // costs also arise from a finite weight.
        const double odd[4] = {NAN, INFINITY, -INFINITY, 1e308};
        for (double &v : in.w)
            if (rng() % 23 == 0) v = odd[rng() % 4];
        wide_host h;
        h.k = in.k;
        // Takes the first k indices without looking at the costs, so its picks needn't be the
        // cheapest and a selection error is a fair outcome.
        h.answer = [](int64_t, const double *, int k, int64_t *sel) {
            for (int j = 0; j < k; ++j) sel[j] = j;
            return int32_t{1};
        };
        const wide_result r = run_wide(h, in.x, in.w, in.p0, in.s0, 1);
        // Checked before the return code, so that refused runs are covered too.
        ASSERT_TRUE(r.guards_intact) << "seed " << seed;
        if (r.rc != IMA_OK) {
            ASSERT_EQ(r.rc, IMA_ERR_SELECTION) << "seed " << seed;
            ++refused;
            continue;
        }
        ++ok;
        // The codes are replayed from the same start state, which ties the reported final state to
        // the codes without knowing the best path.
        const decoded d =
            table_decode(r.codes.data(), static_cast<int64_t>(r.codes.size()), in.p0, in.s0);
        ASSERT_EQ(d.predictor, r.state[0]) << "seed " << seed;
        ASSERT_EQ(d.step_index, r.state[1]) << "seed " << seed;
    }
    // Both outcomes must occur, or one branch of the loop would have checked nothing.
    EXPECT_GT(ok, 0);
    EXPECT_GT(refused, 0);
}

// A host that refuses somewhere in fast mode, and the nested call from
// inside a fast-mode callback.
TEST(FastReentrancy, NestedFastCallsInsideTheCallback) {
    const input outer_in = generated(17), inner_in = generated(18);
    // A complete encode with its own host and its own K, used once alone as the baseline and then
    // inside each outer callback.
    auto inner_run = [&]() {
        wide_host h;
        h.k = inner_in.k;
        h.answer = cheapest_host(false, answer_order::by_index);
        return run_wide(h, inner_in.x, inner_in.w, inner_in.p0, inner_in.s0, 1);
    };
    const wide_result inner_alone = inner_run();
    ASSERT_EQ(inner_alone.rc, IMA_OK);
    wide_host plain;
    plain.k = outer_in.k;
    plain.answer = cheapest_host();
    // Despite the host's name this is a fast-mode run, the same call as the nested one below, so
    // the two can be compared directly.
    const wide_result alone = run_wide(plain, outer_in.x, outer_in.w, outer_in.p0, outer_in.s0, 1);
    ASSERT_EQ(alone.rc, IMA_OK);
    // Without a callback nothing would be nested and the test would pass emptily.
    ASSERT_GT(alone.stats.callbacks, 0);

    // Mismatches are counted and checked afterwards, because a gtest ASSERT can't be used in a
    // lambda that returns a value.
    int wrong = 0;
    wide_host outer;
    outer.k = outer_in.k;
    outer.answer = [&](int64_t n, const double *costs, int k, int64_t *sel) {
        const wide_result in = inner_run();
        if (in.rc != IMA_OK || in.codes != inner_alone.codes || in.state[0] != inner_alone.state[0])
            ++wrong;
        // The outer costs are read only after the inner encode has finished, so working storage
        // shared between calls would spoil this answer.
        return cheapest_host()(n, costs, k, sel);
    };
    const wide_result r = run_wide(outer, outer_in.x, outer_in.w, outer_in.p0, outer_in.s0, 1);
    ASSERT_EQ(r.rc, IMA_OK);
    EXPECT_EQ(wrong, 0);
    // The outer result must match the undisturbed run, just as each inner result was compared with
    // its own baseline.
    EXPECT_EQ(r.codes, alone.codes);
    EXPECT_EQ(r.state[0], alone.state[0]);
    EXPECT_EQ(r.state[1], alone.state[1]);
}

}  // namespace
