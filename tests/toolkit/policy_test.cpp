// Survivor policies: the text reader's table, and each policy's answer against a plain reference
// over random offers.
#include "search/policy.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "nibwell_host.h"
#include "search_reference.h"
#include "search_signals.h"

namespace {

TEST(PolicyString, TableOfGoodAndBadStrings) {
    const char *good[] = {"cheapest",      "diverse",         "diverse:1",
                          "diverse:64",    "lookahead",       "lookahead:2",
                          "lookahead:2:2", "lookahead:16:64", "lookahead:1:1"};
    // The numeric limits are probed one step outside: 0 and 65 for a cap, 0 and 17 for a lookahead
    // length. The rest are spellings a lenient number reader would accept, such as a leading zero,
    // sign or space, and a value too large for 32 bits, which must be refused and not wrapped.
    const char *bad[] = {"",
                         "cheap",
                         "Cheapest",
                         "cheapest:1",
                         "cheapest:",
                         "diverse:0",
                         "diverse:65",
                         "diverse:",
                         "diverse:02",
                         "diverse:-1",
                         "diverse:+2",
                         "diverse: 2",
                         "diverse:2x",
                         "diverse:2:",
                         "diverse:2:2",
                         "lookahead:0:2",
                         "lookahead:17:2",
                         "lookahead:2:0",
                         "lookahead:2:65",
                         "lookahead::2",
                         "lookahead:2:2:2",
                         "lookahead:99999999999",
                         ":2",
                         "lookahead 2 2"};
    for (const char *text : good) EXPECT_EQ(nibwell_policy_check(text), NIBWELL_OK) << text;
    for (const char *text : bad) EXPECT_EQ(nibwell_policy_check(text), NIBWELL_ERR_ARG) << text;
    EXPECT_EQ(nibwell_policy_check(nullptr), NIBWELL_ERR_ARG);

    nibwell_toolkit::policy_choice choice;
    ASSERT_TRUE(nibwell_toolkit::parse_policy("lookahead:3", &choice));
    EXPECT_EQ(choice.param[0], 3);
    EXPECT_EQ(choice.param[1], 2) << "a parameter left out takes its default";
}

TEST(PolicyString, NamesAreListedInOrderAndAccepted) {
    std::vector<std::string> names;
    // The list has no separate count: the first null name ends it, so a null in the middle would
    // hide the names after it. Each name must also be accepted bare, with its parameters left to
    // their defaults.
    for (int32_t i = 0; nibwell_policy_name(i) != nullptr; ++i) {
        names.push_back(nibwell_policy_name(i));
        EXPECT_EQ(nibwell_policy_check(names.back().c_str()), NIBWELL_OK) << names.back();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"cheapest", "diverse", "lookahead", "lookband",
                                               "lookbranch"}));
    EXPECT_EQ(nibwell_policy_name(-1), nullptr);
}

// The lookahead rank as it is defined: the module's greedy encoder from the
// candidate's state over the next L samples, decoded by the reference.
double reference_rank(const nibwell_toolkit::offer &o, int64_t c, int32_t length) {
    // The window is samples t + 1 up to t + length, cut at the stream's end. With count = 40, t =
    // 38 and length = 3, end is 40 and only sample 39 is scored; with t = 39 nothing is left and
    // the rank is the plain cost.
    const int64_t end = std::min(o.count, o.t + 1 + length);
    double rank = o.cost[c];
    if (end <= o.t + 1) return rank;
    std::vector<uint8_t> codes(size_t(end - o.t - 1));
    int32_t state[2];
    EXPECT_EQ(ima_greedy(o.samples + o.t + 1, end - o.t - 1, o.predictor[c], o.step_index[c],
                         codes.data(), state),
              NIBWELL_OK);
    // The encoder returned only codes and an end state, so the codes are replayed from the
    // candidate's state to get the error at each sample.
    int32_t p = o.predictor[c], i = o.step_index[c];
    for (int64_t s = o.t + 1; s < end; ++s) {
        reference::decode_step(&p, &i, codes[size_t(s - o.t - 1)]);
        const double d = double(int64_t{p} - o.samples[s]);
        // Terms are added one at a time in sample order. Floating-point sums depend on grouping,
        // and the answers are compared exactly, so another order could turn a tie into a
        // difference. A NaN cost or weight carries through to the rank, and a negative weight
        // lowers it.
        rank = rank + d * d * o.weights[s];
    }
    return rank;
}

// The branching rank as it is defined, for one branching sample: at the
// first continued sample the nearest code (the greedy encoder's choice) and
// the others tried (the neighbour across the sample, or every code within
// `spread` positions of the nearest in the order of their changes), each
// continued by the greedy encoder; the cheapest of them.
double reference_branched(const nibwell_toolkit::offer &o, int64_t c, int32_t length,
                          int32_t spread) {
    // Sample s is where the codes branch; the samples after it, up to end, are left to the greedy
    // encoder. The window is cut at the stream's end as in reference_rank.
    const int64_t s = o.t + 1, end = std::min(o.count, o.t + 1 + length);
    if (s >= end) return o.cost[c];
    const int32_t p = o.predictor[c], i = o.step_index[c], x = o.samples[s];
    // Codes by their change at this step index, the lower code first on a tie.
    std::vector<std::pair<int64_t, int32_t>> order;
    for (int32_t code = 0; code < 16; ++code) {
        const int32_t step = reference::kSteps[i];
        int64_t change = (step >> 3) + ((code & 4) ? step : 0) + ((code & 2) ? step >> 1 : 0) +
                         ((code & 1) ? step >> 2 : 0);
        // Sorting pairs orders by change first and code second. With a step of 7, codes 0 and 8
        // both change nothing and code 0 comes first; codes 1, 2 and 3 follow with changes of 1, 3
        // and 4.
        order.push_back({(code & 8) ? -change : change, code});
    }
    std::sort(order.begin(), order.end());
    auto clamped = [&](int32_t pos) {
        const int64_t r = int64_t{p} + order[size_t(pos)].first;
        return r < -32768 ? -32768 : r > 32767 ? 32767 : int32_t(r);
    };
    // Counts the changes strictly below the wanted one, so the sample lies between positions below
    // - 1 and below. A count of 0 or 16 means it is outside the reach of all codes, and the end
    // position is taken.
    int32_t below = 0;
    while (below < 16 && order[size_t(below)].first < int64_t{x} - p) ++below;
    int32_t near = below == 0 ? 0 : below == 16 ? 15 : below - 1;
    // Distances are measured after clamping, because near the ends of the 16-bit range different
    // changes can land on the same value. A tie stays with the lower position: with a step of 7
    // and a wanted change of 2, positions 9 and 10 give 1 and 3, both off by 1, and near is 9.
    if (below > 0 && below < 16 &&
        llabs(int64_t{clamped(below)} - x) < llabs(int64_t{clamped(below - 1)} - x)) {
        near = below;
    }
    std::vector<int32_t> tried = {near};
    for (int32_t pos = 0; pos < 16; ++pos) {
        // The neighbour across is on the other side of the sample from the nearest value. In the
        // example above, a change of 1 falls short of 2, so position 10 is tried as well. An exact
        // hit takes near - 1. At either end of the order the neighbour may not exist, and then
        // near is tried alone.
        const bool across = pos == (clamped(near) < x ? near + 1 : near - 1);
        // A spread of 0 selects the neighbour rule. With a spread of 2 and near = 9, positions 7
        // to 11 are tried; positions past the ends are simply not visited.
        if (pos != near && (spread ? abs(pos - near) <= spread : across)) tried.push_back(pos);
    }
    double best = 0;
    for (size_t j = 0; j < tried.size(); ++j) {
        int32_t q = p, index = i;
        reference::decode_step(&q, &index, uint8_t(order[size_t(tried[j])].second));
        const double d = double(int64_t{q} - x);
        double rank = o.cost[c] + d * d * o.weights[s];
        // decode_step has moved q and index on to the state after the branching code, and the
        // greedy encoder continues from there. With a length of 1 there is nothing to continue.
        if (end > s + 1) {
            std::vector<uint8_t> codes(size_t(end - s - 1));
            int32_t state[2];
            EXPECT_EQ(ima_greedy(o.samples + s + 1, end - s - 1, q, index, codes.data(), state),
                      NIBWELL_OK);
            for (int64_t u = s + 1; u < end; ++u) {
                reference::decode_step(&q, &index, codes[size_t(u - s - 1)]);
                const double e = double(int64_t{q} - o.samples[u]);
                rank = rank + e * e * o.weights[u];
            }
        }
        // The first code tried sets best, whose initial 0 is not a rank and must not take part in
        // a comparison.
        if (j == 0 || reference::ranks_before(rank, 0, best, 1)) best = rank;
    }
    return best;
}

struct random_offer {
    std::vector<int32_t> predictor, step_index, samples;
    std::vector<double> cost, weights;
    // The view points into the vectors above. Moving the struct keeps their storage and the
    // pointers valid, but a copy's view would still point into the original's vectors.
    nibwell_toolkit::offer view;
};

// Offers shaped to reach each branch: few or many step indices (the fill,
// or none), integer costs that tie, NaN costs, negative and NaN weights, and
// the stream's end inside the lookahead.
random_offer make_offer(uint32_t seed) {
    // The multiplier is odd, so different seeds start from different generator states, and seed 0
    // starts from 1. Every later draw depends on the draws before it, so adding or reordering one
    // changes the offers of all seeds.
    uint32_t r = seed * 2654435761u + 1;
    auto next = [&r](uint32_t n) { return signals::next_random(&r) % n; };
    random_offer o;
    const int32_t k = int32_t(1 + next(64));
    // n runs from k + 1 to 1024, so there are always more candidates than places and each policy
    // has to leave some out.
    const int64_t n = k + 1 + int64_t(next(uint32_t(1024 - k)));
    const int32_t base = int32_t(next(89)), spread = int32_t(1 + next(seed % 3 == 0 ? 3 : 89));
    const bool integer_costs = seed % 2 == 0;
    for (int64_t c = 0; c < n; ++c) {
        o.predictor.push_back(int32_t(next(65536)) - 32768);
        o.step_index.push_back(std::min(88, base + int32_t(next(uint32_t(spread)))));
        // Integer costs are multiples of 16 from 0 to 624, only 40 values, so larger offers must
        // contain ties.
        double cost = integer_costs ? double(next(40)) * 16.0 : double(next(1u << 20)) / 7.0;
        if (seed % 11 == 0 && next(50) == 0) cost = NAN;
        o.cost.push_back(cost);
    }
    const int64_t count = 40;
    for (int64_t s = 0; s < count; ++s) {
        o.samples.push_back(int32_t(next(65536)) - 32768);
        // All zero: ranks equal costs, and ties with the bound are common.
        double w = seed % 17 == 0 ? 0.0 : double(next(4));
        if (seed % 7 == 0 && next(5) == 0) w = -1.0;
        if (seed % 13 == 0 && next(9) == 0) w = NAN;
        o.weights.push_back(w);
    }
    // Every fifth seed puts t at 37, 38 or 39 of 40 samples, leaving two, one or no samples to
    // look at. Other seeds keep t below 30, where even the longest lookahead fits.
    const int64_t t = seed % 5 == 0 ? count - 1 - int64_t(next(3)) : int64_t(next(30));
    o.view = nibwell_toolkit::offer{n,
                                    k,
                                    o.predictor.data(),
                                    o.step_index.data(),
                                    o.cost.data(),
                                    t,
                                    o.samples.data(),
                                    o.weights.data(),
                                    count};
    return o;
}

TEST(Policies, AnswerAsTheirPlainDefinitionOverRandomOffers) {
    // One scratch serves all calls, so an answer that depended on what an earlier offer left
    // behind would show up as a mismatch.
    static nibwell_toolkit::policy_scratch scratch;
    for (uint32_t seed = 0; seed < 400; ++seed) {
        random_offer o = make_offer(seed);
        const nibwell_toolkit::offer &v = o.view;
        for (int32_t cap : {1, 2, 5}) {
            std::vector<int64_t> got(size_t(v.k), -1);
            const int32_t diverse[2] = {cap, 0};
            nibwell_toolkit::choose_diverse(diverse, v, got.data(), &scratch);
            EXPECT_EQ(got, reference::capped_walk(o.cost, o.step_index, v.k, cap))
                << "diverse:" << cap << " seed " << seed;
            for (int32_t length : {1, 2, 3}) {
                std::vector<double> rank(size_t(v.n));
                // The policy should equal the same capped walk as diverse, only over ranks in
                // place of costs.
                for (int64_t c = 0; c < v.n; ++c) rank[size_t(c)] = reference_rank(v, c, length);
                const int32_t lookahead[2] = {length, cap};
                nibwell_toolkit::choose_lookahead(lookahead, v, got.data(), &scratch);
                EXPECT_EQ(got, reference::capped_walk(rank, o.step_index, v.k, cap))
                    << "lookahead:" << length << ":" << cap << " seed " << seed;
            }
        }
        for (int32_t length : {1, 2, 3}) {
            for (int32_t spread : {0, 2}) {
                // The ranks do not depend on the cap, so they are worked out once and shared by
                // both caps below.
                std::vector<double> rank(size_t(v.n));
                for (int64_t c = 0; c < v.n; ++c) {
                    rank[size_t(c)] = reference_branched(v, c, length, spread);
                }
                for (int32_t cap : {1, 3}) {
                    std::vector<int64_t> got(size_t(v.k), -1);
                    // The parameters are length, cap, the number of branching samples and spread.
                    // The third stays at 1 because reference_branched defines the rank for one
                    // branching sample only.
                    const int32_t lookbranch[4] = {length, cap, 1, spread};
                    nibwell_toolkit::choose_lookbranch(lookbranch, v, got.data(), &scratch);
                    EXPECT_EQ(got, reference::capped_walk(rank, o.step_index, v.k, cap))
                        << "lookbranch:" << length << ":" << cap << ":1:" << spread << " seed "
                        << seed;
                }
            }
        }
        std::vector<int64_t> got(size_t(v.k), -1);
        nibwell_toolkit::choose_cheapest(nullptr, v, got.data(), &scratch);
        // Passing k as the cap switches it off, since k survivors cannot include more than k with
        // the same step index.
        EXPECT_EQ(got, reference::capped_walk(o.cost, o.step_index, v.k, v.k))
            << "cheapest, seed " << seed;
    }
}

}  // namespace
