// ima_wide in plain mode: arguments, buffers and sizes, worked examples,
// callback failures, re-entrancy, and properties over generated inputs.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "heap_refusal.h"
#include "nibwell.h"
#include "reference.h"
#include "wide_host.h"

using namespace nwtest;

namespace {

// Allocation seam: counts requests, records their sizes, refuses request
// number `refuse_at` (1-based) and anything above `limit` bytes.

int calls;
// A selection callback that only adds to `calls` and answers 0, which counts as a refusal. It
// suits tests in which no selection may be reached: a stray call raises the counter or ends the
// search with a callback error in place of the expected code. The counter is shared by the whole
// file, so a test that reads it sets it to 0 first.
int32_t counting_refuser(int64_t) {
    ++calls;
    return 0;
}

// Weight 1.0 for each sample makes a path's cost the plain sum of squared errors: predictor 4
// against sample 5 adds 1, predictor 7 adds 4.
std::vector<double> ones(size_t n) {
    return std::vector<double>(n, 1.0);
}

// The accepted ranges are 0 to 88 for the step index and 1 to 64 for K. Each row breaks at least
// one of them, and the outputs start with marker values so that an early write shows up as a
// changed marker.
TEST(WideArguments, RejectedBeforeAnythingIsAllocatedOrWritten) {
    struct Case {
        int32_t step_index, k, prune;
    };
    // Values just outside each limit (89 and -1, 0 and 65) catch an off-by-one check, and
    // INT32_MIN catches a check that negates or subtracts first. The last two rows combine a bad
    // argument with a nonzero prune, which must not let it through.
    const Case cases[] = {{89, 4, 0}, {-1, 4, 0},        {INT32_MIN, 4, 0}, {0, 0, 0}, {0, 65, 0},
                          {0, -1, 0}, {0, INT32_MIN, 0}, {89, 4, 1},        {0, 0, -1}};
    const int32_t x[1] = {5};
    const double w[1] = {1.0};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.step_index << " " << c.k << " " << c.prune);
        nwtest::heap_refusal hw;
        calls = 0;
        uint8_t code = 0xAA;
        int32_t st[2] = {-7, -7};
        // An accepted call with K = 4 needs 16 * K = 64 cost entries and 4 selection entries.
        // Shorter arrays are enough here because the rejection has to come before either is used.
        double costs[4] = {-1, -1, -1, -1};
        int64_t sel[1] = {0};
        ima_wide_stats stats{0, 0, 0, 0};
        EXPECT_EQ(ima_wide(x, w, 1, 0, c.step_index, c.k, c.prune, costs, sel, counting_refuser,
                           &code, st, &stats),
                  IMA_ERR_ARG);
        EXPECT_EQ(hw.requests(), 0);
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(code, 0xAA);
        EXPECT_EQ(st[0], -7);
        EXPECT_EQ(costs[0], -1);
        EXPECT_EQ(stats.samples, 0);
    }
    // The other side of the same limits: K = 1 and K = 64 are both accepted, together with step
    // index 88, the highest one allowed.
    for (int32_t k : {1, 64}) {
        wide_host h;
        h.k = k;
        h.answer = cheapest_host();
        EXPECT_EQ(run_wide(h, {5}, {1.0}, 0, 88, 0).rc, IMA_OK) << k;
    }
}

// A count of zero or less is not an error. The starting predictor and step index are copied to the
// output state, the null sample and weight pointers are not read, and the callback is not called.
// The arguments are still checked and the memory is still requested, so a caller can get an
// argument or memory error for an empty input too.
TEST(WideArguments, EmptyInputReturnsTheStartingState) {
    for (int64_t count : {int64_t{0}, int64_t{-5}, INT64_MIN}) {
        SCOPED_TRACE(count);
        nwtest::heap_refusal hw;
        calls = 0;
        uint8_t code = 0xAA;
        int32_t st[2] = {-7, -7};
        // Room for 16 candidates from each of K = 4 survivors, which is the size the caller owes
        // for a call that passes the argument check.
        double costs[64];
        int64_t sel[4];
        ima_wide_stats stats{1, 2, 3, 4};
        EXPECT_EQ(ima_wide(nullptr, nullptr, count, 123, 7, 4, 0, costs, sel, counting_refuser,
                           &code, st, &stats),
                  IMA_OK);
        EXPECT_EQ(st[0], 123);
        EXPECT_EQ(st[1], 7);
        EXPECT_EQ(code, 0xAA);
        EXPECT_EQ(calls, 0);
        // The four distinct values show that an empty call leaves the caller's stats alone; it
        // does not even reset them to zero.
        EXPECT_EQ(stats.samples, 1);
        EXPECT_EQ(stats.selections, 2);
        EXPECT_EQ(stats.callbacks, 3);
        EXPECT_EQ(stats.reselections, 4);
        ASSERT_EQ(hw.requests(), 3) << "the three blocks are requested even for no samples";
        // The second and third blocks are 4 bytes, equal to K, for all three counts. A negative
        // count therefore never enters the size: INT64_MIN * 4 would wrap to 0, and -5 * 4 would
        // become a huge unsigned request.
        EXPECT_EQ(hw.sizes()[1], 4u);
        EXPECT_EQ(hw.sizes()[2], 4u);
    }
}

// Worked single-sample cases and the final choice among equal costs.
TEST(WideWorkedExamples, Table) {
    // One row gives the start state, K, the answer the callback will give and everything expected
    // back. An empty `offer` means that no call may happen, in which case `answer` is not used.
    struct Case {
        const char *name;
        std::vector<int32_t> x;
        int32_t p0, s0, k;
        std::vector<int64_t> answer;  // the one answer given, if called
        std::vector<double> offer;    // the cost list expected, if called
        std::vector<uint8_t> codes;
        int32_t p, s;
        ima_wide_stats stats;
    };
    // Both lists start from state (0, 0), where the step is 7 and a code moves the predictor by 0,
    // 1, 3, 4, 7, 8, 10 or 11 either way. Codes 0 and 8 both stay at 0 and merge, leaving 15
    // states. They are offered by rising predictor, -11 to 11, so for sample 5 the first cost is
    // 16 * 16 = 256 and index 10 is predictor 4 with cost 1.
    const std::vector<double> list5 = {256, 225, 169, 144, 81, 64, 36, 25, 16, 4, 1, 4, 9, 25, 36};
    const std::vector<double> list0 = {121, 100, 64, 49, 16, 9, 1, 0, 1, 9, 16, 49, 64, 100, 121};
    // In the tie rows index 6 is predictor -1, index 7 is 0 and index 8 is +1. The answer {6, 8}
    // keeps two survivors of cost 1, and the one in position 0 wins, giving code 9; {8, 6} gives
    // code 1. With {8, 7} the costs are 1 and 0, so the second survivor replaces the first. The
    // order of the callback's answer thus decides equal costs.
    const Case cases[] = {
        {.name = "15 states, K 16: all survive",
         .x = {5},
         .p0 = 0,
         .s0 = 0,
         .k = 16,
         .answer = {},
         .offer = {},
         .codes = {3},
         .p = 4,
         .s = 0,
         .stats = {1, 0, 0, 0}},
        {.name = "K 1: the host picks index 10",
         .x = {5},
         .p0 = 0,
         .s0 = 0,
         .k = 1,
         .answer = {10},
         .offer = list5,
         .codes = {3},
         .p = 4,
         .s = 0,
         .stats = {1, 1, 1, 0}},
        {.name = "equal final costs: position 0 wins (-1)",
         .x = {0},
         .p0 = 0,
         .s0 = 0,
         .k = 2,
         .answer = {6, 8},
         .offer = list0,
         .codes = {9},
         .p = -1,
         .s = 0,
         .stats = {1, 1, 1, 0}},
        {.name = "equal final costs: position 0 wins (+1)",
         .x = {0},
         .p0 = 0,
         .s0 = 0,
         .k = 2,
         .answer = {8, 6},
         .offer = list0,
         .codes = {1},
         .p = 1,
         .s = 0,
         .stats = {1, 1, 1, 0}},
        {.name = "a later cheaper survivor wins",
         .x = {0},
         .p0 = 0,
         .s0 = 0,
         .k = 2,
         .answer = {8, 7},
         .offer = list0,
         .codes = {0},
         .p = 0,
         .s = 0,
         .stats = {1, 1, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wide_host h;
        h.k = c.k;
        h.record = true;
        const std::vector<int64_t> answer = c.answer;
        // The lambda holds its own copy of the answer and ignores the offered costs, so the row
        // alone decides who survives. Each nonempty answer has exactly K entries, as many as the
        // callback has to fill in.
        h.answer = [answer](int64_t, const double *, int, int64_t *sel) {
            std::copy(answer.begin(), answer.end(), sel);
            return int32_t{1};
        };
        const wide_result r = run_wide(h, c.x, ones(c.x.size()), c.p0, c.s0, 0);
        ASSERT_EQ(r.rc, IMA_OK);
        EXPECT_TRUE(r.guards_intact);
        EXPECT_EQ(r.codes, c.codes);
        EXPECT_EQ(r.state[0], c.p);
        EXPECT_EQ(r.state[1], c.s);
        EXPECT_EQ(r.stats.samples, c.stats.samples);
        EXPECT_EQ(r.stats.selections, c.stats.selections);
        EXPECT_EQ(r.stats.callbacks, c.stats.callbacks);
        EXPECT_EQ(r.stats.reselections, 0);
        // An empty list of recorded offers proves that the callback was skipped. Otherwise there
        // is one sample and so one offer, compared with exact equality because all the costs are
        // small whole numbers.
        if (c.offer.empty()) {
            EXPECT_TRUE(h.offers.empty());
        } else {
            ASSERT_EQ(h.offers.size(), 1u);
            EXPECT_EQ(h.offers[0], c.offer);
        }
    }
}

// Refuses the first, second and third block in turn. Whichever one fails, the codes, state and
// stats keep their initial values, and the request count equals the number of the refused block,
// so nothing further is asked for after a failure.
TEST(WideOutOfMemory, EachRefusedBlockWritesNothing) {
    for (int refuse : {1, 2, 3}) {
        SCOPED_TRACE(refuse);
        nwtest::heap_refusal hw(refuse);
        wide_host h;
        h.k = 2;
        h.answer = cheapest_host();
        const wide_result r = run_wide(h, {5, 9, -3}, ones(3), 0, 0, 0);
        EXPECT_EQ(r.rc, IMA_ERR_NOMEM);
        EXPECT_EQ(r.codes, std::vector<uint8_t>(3, 0xAA));
        EXPECT_EQ(r.state[0], -7);
        EXPECT_EQ(r.stats.samples + r.stats.callbacks, 0);
        EXPECT_EQ(hw.requests(), refuse);
    }
}

// K * count must not wrap: a traceback that cannot exist is refused, and
// nothing is read before that (the sample pointers are null).
TEST(WideOutOfMemory, TracebackSizeThatDoesNotFitIsRefused) {
    struct Case {
        int64_t count;
        int32_t k;
    };
    // The products show how 64-bit arithmetic could mislead. 2^58 * 64 is 2^64 and wraps to 0;
    // (2^62 + 1) * 4 is 2^64 + 4 and wraps to 4, a size that would be granted; 2^57 * 64 is 2^63,
    // just above INT64_MAX. The last row, 2^40 bytes, fits the type but is above the limit set for
    // the heap below.
    const Case cases[] = {{INT64_MAX, 1},
                          {INT64_MAX, 64},
                          {int64_t{1} << 58, 64},
                          {int64_t{1} << 57, 64},
                          {(int64_t{1} << 62) + 1, 4},
                          {int64_t{1} << 40, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " x " << c.k);
        // No request is refused by its number, only by size: anything above 2^30 bytes fails. This
        // keeps the large rows from reserving real memory and makes the result independent of the
        // machine.
        nwtest::heap_refusal hw(0, size_t{1} << 30);
        uint8_t code = 0xAA;
        int32_t st[2] = {-7, -7};
        std::vector<double> costs(16 * static_cast<size_t>(c.k));
        std::vector<int64_t> sel(static_cast<size_t>(c.k));
        ima_wide_stats stats{0, 0, 0, 0};
        EXPECT_EQ(ima_wide(nullptr, nullptr, c.count, 0, 0, c.k, 0, costs.data(), sel.data(),
                           counting_refuser, &code, st, &stats),
                  IMA_ERR_NOMEM);
        EXPECT_EQ(code, 0xAA);
        EXPECT_EQ(st[0], -7);
        EXPECT_EQ(stats.samples, 0);
        // The product is taken in 128 bits so that the test's own arithmetic cannot wrap.
        // INT64_MAX * 64 needs 69 bits.
        const unsigned __int128 need = static_cast<unsigned __int128>(c.count) * c.k;
        // The first block does not depend on the count and is skipped. Any later request must be
        // for exactly count * K bytes. If the call gives up before asking, there is nothing to
        // compare and the return code carries the test.
        for (size_t i = 1; i < hw.sizes().size(); ++i)
            EXPECT_EQ(static_cast<unsigned __int128>(hw.sizes()[i]), need)
                << "a wrapped size was asked for";
    }
}

// A failing callback ends the search at that sample. Codes and state stay unwritten even though
// earlier samples succeeded, while the stats do report how far the search came.
TEST(WideCallbackFailure, EndsTheCallWithCountsSoFar) {
    struct Case {
        const char *name;
        int fail_at;  // 1-based call that goes wrong
        bool refuse;  // refuse, or answer out of range
        int32_t rc;
    };
    const Case cases[] = {{"refused at the third sample", 3, true, IMA_ERR_CALLBACK},
                          {"invalid at the second sample", 2, false, IMA_ERR_SELECTION},
                          {"refused at once", 1, true, IMA_ERR_CALLBACK}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wide_host h;
        h.k = 1;
        int n_calls = 0;
        // The answer is always filled in properly first, then spoiled at the chosen call. For an
        // invalid answer the index becomes n, one past the last valid index n - 1. For a refusal
        // the index stays valid and only the return value 0 tells, so the two error codes are
        // tested apart.
        h.answer = [&](int64_t n, const double *costs, int k, int64_t *sel) {
            ++n_calls;
            cheapest_host()(n, costs, k, sel);
            if (n_calls == c.fail_at && !c.refuse) sel[0] = n;
            return int32_t{n_calls == c.fail_at && c.refuse ? 0 : 1};
        };
        h.record = true;
        const wide_result r = run_wide(h, {100, 200, 300, 400, 500}, ones(5), 0, 20, 0);
        EXPECT_EQ(r.rc, c.rc);
        // As many offers as the failing call's number means that the callback was not tried again
        // and no later sample was reached.
        ASSERT_EQ(h.offers.size(), static_cast<size_t>(c.fail_at));
        EXPECT_TRUE(std::equal(h.offers.back().begin(), h.offers.back().end(), h.costs.begin()))
            << "costs_out must keep the failed offer";
        EXPECT_EQ(r.codes, std::vector<uint8_t>(5, 0xAA));
        EXPECT_EQ(r.state[0], -7);
        EXPECT_EQ(r.state[1], -7);
        // The failing sample and the failing call are both counted, but the selection is not,
        // since it was never completed. Failing at call 3 gives samples 3, callbacks 3, selections
        // 2.
        EXPECT_EQ(r.stats.samples, c.fail_at);
        EXPECT_EQ(r.stats.callbacks, c.fail_at);
        EXPECT_EQ(r.stats.selections, c.fail_at - 1);
    }
}

// A null callback is not an argument error. It fails with the callback error at the first sample
// that has more states than K, so the same null can succeed or fail depending on K and the input.
TEST(WideCallbackFailure, NullCallbackFailsOnlyWhereAChoiceIsNeeded) {
    wide_host h;
    h.k = 16;
    const wide_result forced = run_wide(h, {5}, {1.0}, 0, 0, 0, true, nullptr);
    EXPECT_EQ(forced.rc, IMA_OK) << "15 states for 16 survivors need no choice";
    EXPECT_EQ(forced.codes, std::vector<uint8_t>{3});
    h.k = 1;
    const wide_result r = run_wide(h, {5, 6}, ones(2), 0, 0, 0, true, nullptr);
    EXPECT_EQ(r.rc, IMA_ERR_CALLBACK);
    EXPECT_EQ(r.codes, std::vector<uint8_t>(2, 0xAA));
    EXPECT_EQ(r.state[0], -7);
    // The sample is counted before the missing callback is noticed, so samples is 1 while
    // callbacks stays 0.
    EXPECT_EQ(r.stats.samples, 1);
    EXPECT_EQ(r.stats.callbacks, 0) << "no call was made";
}

// With one survivor and the cheapest answer (lowest index among equals), the
// search is the greedy encoder, away from -32768 where two codes can clamp to
// the same value and the two encoders' tie rules part.
TEST(WideProperties, OneSurvivorIsGreedy) {
    for (uint32_t seed = 0; seed < 40; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<int32_t> x = signal(seed, 700, seed * 31 + 1);
        // Lifting the samples to at least -32767, and starting the predictor in -32767 to 32767,
        // keeps the inputs off the value where the tie rules part. Seed 39, for example, starts at
        // predictor 13934 and step index 62.
        for (int32_t &v : x) v = std::max(v, -32767);
        const int32_t p0 = static_cast<int32_t>((seed * 7919) % 65535) - 32767,
                      s0 = (seed * 13) % 89;
        wide_host h;
        h.k = 1;
        h.answer = cheapest_host();
        const wide_result r = run_wide(h, x, ones(x.size()), p0, s0, 0);
        ASSERT_EQ(r.rc, IMA_OK);
        std::vector<uint8_t> g(x.size());
        int32_t gs[2];
        ASSERT_EQ(ima_greedy(x.data(), static_cast<int64_t>(x.size()), p0, s0, g.data(), gs),
                  IMA_OK);
        EXPECT_EQ(r.codes, g);
        EXPECT_EQ(r.state[0], gs[0]);
        EXPECT_EQ(r.state[1], gs[1]);
    }
}

// Over generated inputs: decoding the codes ends in state_out, and the traced
// path's cost, recomputed from the decoded samples, is the lowest survivor
// cost (seen in the last offer when every sample was a selection). Answering
// the same set in another order changes only which equal-cost path wins.
TEST(WideProperties, TracedPathIsTheCheapestSurvivor) {
    // Counts the runs in which the lowest survivor cost could be compared. Without the check on it
    // at the end, a change in the generator could make that comparison vanish unnoticed.
    int checked = 0;
    for (uint32_t seed = 0; seed < 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const int k = 1 + static_cast<int>(rng() % 64);
        const std::vector<int32_t> x = signal(seed, 120 + rng() % 200, seed + 5);
        std::vector<double> w(x.size());
        // About one weight in eight is zero, and the others run from 0.25 to 2.0 in steps of 0.25.
        // Such values are exact in binary, which matters because path costs are compared below
        // with exact equality.
        for (double &v : w) v = (rng() % 8 == 0) ? 0.0 : 0.25 * (1 + rng() % 8);
        const int32_t p0 = static_cast<int32_t>(rng() % 65536) - 32768, s0 = rng() % 89;
        double cost[3];
        // The same input is searched once per answer order. Only the order of the survivors
        // differs, so the three costs must agree even where the codes do not.
        for (int order = 0; order < 3; ++order) {
            wide_host h;
            h.k = k;
            h.record = true;
            h.answer = cheapest_host(true, static_cast<answer_order>(order));
            const wide_result r = run_wide(h, x, w, p0, s0, 0);
            ASSERT_EQ(r.rc, IMA_OK);
            ASSERT_TRUE(r.guards_intact);
            // The decoder starts from the same state and sees only the codes. Agreement with the
            // output state shows that the traceback and the reported end state belong to one path.
            const decoded d =
                table_decode(r.codes.data(), static_cast<int64_t>(r.codes.size()), p0, s0);
            EXPECT_EQ(d.predictor, r.state[0]);
            EXPECT_EQ(d.step_index, r.state[1]);
            cost[order] = path_cost(r.codes, x, w, p0, s0);
            EXPECT_EQ(r.stats.samples, static_cast<int64_t>(x.size()));
            EXPECT_EQ(r.stats.callbacks, r.stats.selections);
            // Only if each sample was a selection does the last offer belong to the last sample.
            // The minimum is taken over the answered indices, since a state that was offered but
            // not kept cannot end the path. Runs with K of 16 or more do not get here: the first
            // sample has at most 16 states and needs no choice.
            if (r.stats.selections == static_cast<int64_t>(x.size())) {
                const std::vector<double> &last = h.offers.back();
                double lowest = last[static_cast<size_t>(h.answers.back()[0])];
                for (int64_t a : h.answers.back())
                    lowest = std::min(lowest, last[static_cast<size_t>(a)]);
                EXPECT_EQ(cost[order], lowest);
                ++checked;
            }
        }
        EXPECT_EQ(cost[0], cost[1]);
        EXPECT_EQ(cost[0], cost[2]);
    }
    EXPECT_GT(checked, 20);
}

// The last argument of run_wide decides whether a stats pointer is passed. Asking for statistics
// must not influence the codes or the final state.
TEST(WideProperties, StatsNullRunsTheSameSearch) {
    const std::vector<int32_t> x = signal(1, 400, 9);
    wide_host a, b;
    a.k = b.k = 5;
    a.answer = b.answer = cheapest_host(false, answer_order::reversed);
    const wide_result with = run_wide(a, x, ones(x.size()), 0, 0, 0, true);
    const wide_result without = run_wide(b, x, ones(x.size()), 0, 0, 0, false);
    ASSERT_EQ(with.rc, IMA_OK);
    ASSERT_EQ(without.rc, IMA_OK);
    EXPECT_EQ(with.codes, without.codes);
    EXPECT_EQ(with.state[0], without.state[0]);
    EXPECT_EQ(with.state[1], without.state[1]);
}

// Samples, predictor and weights at their extremes: defined arithmetic
// (the sanitizer build is the judge) and a decodable result.
TEST(WideProperties, ExtremeInputsStayDefined) {
    // The second pair drives the costs out of range: the error is about 2^31, its square about
    // 4.6e18, and times -1e300 that passes the range of a double and becomes minus infinity. Later
    // samples then add to an infinite cost, so the search has to cope with values that no longer
    // compare usefully.
    const std::vector<int32_t> x = {INT32_MIN, INT32_MAX, 0, INT32_MIN, 32767, -32768, INT32_MAX};
    const std::vector<double> w = {1.0, -1e300, 1e300, 0.0, -0.0, 1e-300, 2.0};
    for (int32_t p0 : {INT32_MIN, INT32_MAX, 0}) {
        SCOPED_TRACE(p0);
        wide_host h;
        h.k = 3;
        // Takes the first K indices without looking at the costs, so the answer stays valid and
        // free of duplicates even when the costs are infinite or NaN.
        h.answer = [](int64_t, const double *, int k, int64_t *sel) {
            for (int j = 0; j < k; ++j) sel[j] = j;
            return int32_t{1};
        };
        const wide_result r = run_wide(h, x, w, p0, 88, 0);
        ASSERT_EQ(r.rc, IMA_OK);
        EXPECT_TRUE(r.guards_intact);
        const decoded d =
            table_decode(r.codes.data(), static_cast<int64_t>(r.codes.size()), p0, 88);
        EXPECT_EQ(d.predictor, r.state[0]);
        EXPECT_EQ(d.step_index, r.state[1]);
        for (uint8_t c : r.codes) EXPECT_LT(c, 16);
    }
}

// A callback that itself encodes (wide search, greedy) and decodes on other arrays
// gets the results of a call of its own, and the outer search is unchanged.
TEST(WideReentrancy, NestedCallsInsideTheCallback) {
    const std::vector<int32_t> outer_x = signal(0, 150, 3), inner_x = signal(4, 60, 8);
    const std::vector<double> outer_w = ones(outer_x.size()), inner_w(inner_x.size(), 0.5);

    // Builds a new host each time, so the nested search shares no buffers with the outer one
    // through the test itself. The result comes back by value and can be compared after the host
    // is gone.
    auto inner_run = [&]() {
        wide_host h;
        h.k = 3;
        h.answer = cheapest_host(false, answer_order::by_index);
        return run_wide(h, inner_x, inner_w, 500, 30, 0);
    };
    // The reference results are made before any nesting takes place. The outer reference further
    // down uses the same K and answer rule as the nested run, so nesting is the only difference
    // between the two.
    const wide_result inner_alone = inner_run();
    ASSERT_EQ(inner_alone.rc, IMA_OK);
    std::vector<uint8_t> g_alone(inner_x.size());
    int32_t gs_alone[2];
    ima_greedy(inner_x.data(), static_cast<int64_t>(inner_x.size()), 7, 7, g_alone.data(),
               gs_alone);

    wide_host plain;
    plain.k = 4;
    plain.answer = cheapest_host(true, answer_order::by_index);
    const wide_result alone = run_wide(plain, outer_x, outer_w, -100, 10, 0);
    ASSERT_EQ(alone.rc, IMA_OK);

    int nested = 0, wrong = 0;
    wide_host outer;
    outer.k = 4;
    outer.answer = [&](int64_t n, const double *costs, int k, int64_t *sel) {
        // The outer offer is copied before the nested calls and compared after them. A nested
        // search that wrote to the outer cost buffer would otherwise change the selection without
        // a trace.
        const std::vector<double> before(costs, costs + n);
        const wide_result in = inner_run();
        std::vector<uint8_t> g(inner_x.size());
        int32_t gs[2];
        ima_greedy(inner_x.data(), static_cast<int64_t>(inner_x.size()), 7, 7, g.data(), gs);
        // Six codes of 7, identical in both halves of each byte, so the order within a byte plays
        // no part. From state (0, 0) the decoder moves by 11, 30, 63, 136, 293 and 631, which adds
        // up to the 1164 expected in the last sample.
        const uint8_t packed[3] = {0x77, 0x77, 0x77};
        int16_t pcm[6] = {0, 0, 0, 0, 0, 0};
        const int32_t pc_rc = ima_pc_decode(packed, 3, IMA_PC_MONO, pcm);
        ++nested;
        // Mismatches are counted and checked after the search. A fatal gtest assertion returns
        // without a value, so it cannot be used in a callback that has to return an int32_t.
        if (in.rc != IMA_OK || in.codes != inner_alone.codes ||
            in.state[0] != inner_alone.state[0] || g != g_alone || gs[0] != gs_alone[0] ||
            pc_rc != IMA_OK || pcm[5] != 1164 || !std::equal(before.begin(), before.end(), costs))
            ++wrong;
        return cheapest_host(true, answer_order::by_index)(n, costs, k, sel);
    };
    const wide_result r = run_wide(outer, outer_x, outer_w, -100, 10, 0);
    ASSERT_EQ(r.rc, IMA_OK);
    EXPECT_GT(nested, 100);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(r.codes, alone.codes);
    EXPECT_EQ(r.state[0], alone.state[0]);
    EXPECT_EQ(r.state[1], alone.state[1]);
    EXPECT_EQ(r.stats.callbacks, alone.stats.callbacks);
}

}  // namespace

// Cases that fuzzing turned up, kept as named regressions.
namespace {

// The callback receives only the number of candidates, so the cost and selection buffers must be
// where it can reach them. The sizes are 16 * K and K for K = 1. `g_offered` keeps the count from
// the most recent call.
double g_costs[16];
int64_t g_pick[1];
int g_offered = 0;

// K = 1: the cheapest candidate, the lowest index among equal costs.
int32_t first_cheapest(int64_t n) {
    g_offered = static_cast<int>(n);
    int64_t best = 0;
    for (int64_t i = 1; i < n; ++i)
        if (g_costs[i] < g_costs[best]) best = i;
    g_pick[0] = best;
    return 1;
}

// From (-32389, 40) the sample -32768 is reached exactly by code 12 and,
// clamped, by code 13: both errors are 0. Greedy keeps the lower position of
// its bracket (code 13, step index 44); the wide search offers both states in
// key order, so a host that takes the first of equal costs gets code 12 (step
// index 42). A one-path wide search equals greedy only away from such ties.
TEST(WideOnePathClampTie, EqualCostsGoToTheLowerStateKeyNotToGreedysChoice) {
    // At step index 40 the step is 337. Code 12 subtracts 42 + 337 = 379 and lands on -32768
    // exactly; code 13 subtracts 84 more, reaches -32852 and is clamped. The predictors are then
    // equal and only the step indices, 40 + 2 and 40 + 4, tell the two states apart.
    const int32_t x = -32768;
    const double w = 1.0;
    uint8_t greedy_code = 0xAA, wide_code = 0xAA;
    int32_t greedy_state[2], wide_state[2];
    ASSERT_EQ(ima_greedy(&x, 1, -32389, 40, &greedy_code, greedy_state), IMA_OK);
    EXPECT_EQ(greedy_code, 13);
    EXPECT_EQ(greedy_state[0], -32768);
    EXPECT_EQ(greedy_state[1], 44);
    // Plain and fast mode must agree on the tie. The count is cleared for each pass so that the
    // second cannot succeed on the first one's value.
    for (int32_t prune : {0, 1}) {
        SCOPED_TRACE(prune ? "fast mode" : "plain mode");
        g_offered = 0;
        ASSERT_EQ(ima_wide(&x, &w, 1, -32389, 40, 1, prune, g_costs, g_pick, first_cheapest,
                           &wide_code, wide_state, nullptr),
                  IMA_OK);
        EXPECT_EQ(wide_code, 12);
        EXPECT_EQ(wide_state[0], -32768);
        EXPECT_EQ(wide_state[1], 42);
        // Codes 12 to 15 all clamp to -32768 here, but they lead to four different step indices,
        // so none of the 16 states merge.
        EXPECT_EQ(g_offered, 16) << "every state offered";
    }
}

}  // namespace
