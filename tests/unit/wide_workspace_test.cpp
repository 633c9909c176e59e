// Wide search storage: hash slots and probing, generations, merge rules,
// full expansion against a plain reference, key sort, commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "wide/full_expansion.h"
#include "wide/key_sort.h"
#include "wide/workspace.h"
#include "wide_workspace_fixture.h"

using namespace nibwell;

namespace {

using nwtest::fresh_workspace;

// Slot that currently refers to candidate c of the set being filled, or -1.
int slot_of(const search_workspace &ws, int c) {
    // A slot counts as occupied only while its stamp equals the current generation. Without that
    // test, a slot left from an earlier fill could still name candidate c and be returned.
    for (int s = 0; s < kIndexSlots; ++s)
        if (ws.index.stamp[s] == ws.index.generation && ws.index.slot_candidate[s] == c) return s;
    return -1;
}

TEST(KeyIndexSlots, WorkedStatesLandInTheirSlots) {
    struct Case {
        int32_t p, s;
        int slot;
    };
    const Case cases[] = {{-32768, 0, 0}, {0, 0, 1338}, {32767, 88, 1410}, {0, 2, 1821}};
    for (const Case &c : cases) {
        EXPECT_EQ(static_cast<int>(index_slot(static_cast<uint32_t>(state_key(c.p, c.s)))), c.slot)
            << c.p << "," << c.s;
    }
    auto ws = fresh_workspace();
    candidate_set &set = ws->sets[0];
    // Starting a fill takes two steps: new_generation empties the index, and the caller resets the
    // set's own count. Doing only one would leave the index and the set disagreeing.
    new_generation(*ws);
    set.count = 0;
    insert_candidate(*ws, set, 0, 0, 2, 5.0);
    insert_candidate(*ws, set, 16, 47, 0, 6.0);  // same home slot 1821
    ASSERT_EQ(set.count, 2);
    EXPECT_EQ(slot_of(*ws, 0), 1821);
    EXPECT_EQ(slot_of(*ws, 1), 1822);
    // Both stay findable: cheaper arrivals update, never add.
    insert_candidate(*ws, set, 32, 47, 0, 1.0);
    // The two updates arrive in the opposite order to the first inserts, so each has to be matched
    // by its state and not by its position. Candidate 0 ends with tag 48 and candidate 1 with tag
    // 32.
    insert_candidate(*ws, set, 48, 0, 2, 2.0);
    ASSERT_EQ(set.count, 2);
    EXPECT_EQ(set.cost[0], 2.0);
    EXPECT_EQ(set.tag[0], 48);
    EXPECT_EQ(set.cost[1], 1.0);
    EXPECT_EQ(set.tag[1], 32);
}

// The first state takes slot 2047, and the next two wrap to slots 0 and 1. The state whose home is
// slot 0 then finds 0 and 1 taken and settles in slot 2.
TEST(KeyIndexSlots, ProbeWrapsFromTheLastSlotToSlotZero) {
    // States whose home slot is 2047, and one whose home slot is 0.
    std::vector<std::pair<int32_t, int32_t>> last;
    std::pair<int32_t, int32_t> first{-32768, 0};
    for (int32_t p = -32768; p <= 32767 && last.size() < 3; ++p)
        for (int32_t s = 0; s <= 88 && last.size() < 3; ++s)
            if (index_slot(static_cast<uint32_t>(state_key(p, s))) == 2047) last.push_back({p, s});
    // The code below reads last[0] to last[2], so the search must have found all three states
    // first.
    ASSERT_EQ(last.size(), 3u);
    auto ws = fresh_workspace();
    candidate_set &set = ws->sets[1];
    new_generation(*ws);
    set.count = 0;
    for (int i = 0; i < 3; ++i)
        insert_candidate(*ws, set, i * 16, last[i].first, last[i].second, 9.0);
    insert_candidate(*ws, set, 48, first.first, first.second, 9.0);
    ASSERT_EQ(set.count, 4);
    EXPECT_EQ(slot_of(*ws, 0), 2047);
    EXPECT_EQ(slot_of(*ws, 1), 0);
    EXPECT_EQ(slot_of(*ws, 2), 1);
    EXPECT_EQ(slot_of(*ws, 3), 2);
    // Each state arrives again at cost 1 instead of 9 under a new tag. A probe that stopped at the
    // end of the table would miss the wrapped states and add them a second time, raising count
    // above 4.
    for (int i = 0; i < 3; ++i)
        insert_candidate(*ws, set, 64 + i * 16, last[i].first, last[i].second, 1.0);
    insert_candidate(*ws, set, 112, first.first, first.second, 1.0);
    ASSERT_EQ(set.count, 4) << "a wrapped probe lost a state";
    EXPECT_EQ((std::vector<int32_t>(set.tag, set.tag + 4)),
              (std::vector<int32_t>{64, 80, 96, 112}));
}

TEST(KeyIndexGenerations, NewFillForgetsTheOldOneAndTheWrapClearsStamps) {
    auto ws = fresh_workspace();
    candidate_set &set = ws->sets[0];
    new_generation(*ws);
    EXPECT_EQ(ws->index.generation, 1u) << "the first fill uses generation 1";
    set.count = 0;
    insert_candidate(*ws, set, 0, 100, 3, 1.0);
    // Count is what proves the index was emptied. If the old entry were still found, the insert
    // would be handled as a merge, nothing would be added, and count would stay 0.
    new_generation(*ws);
    set.count = 0;
    insert_candidate(*ws, set, 0, 100, 3, 2.0);
    EXPECT_EQ(set.count, 1) << "a new generation must empty the index";

    // Slots stamped 1 long ago must not look occupied after the wrap.
    std::fill(std::begin(ws->index.stamp), std::end(ws->index.stamp), 1u);
    // The next increment overflows to 0, and the new generation becomes 1, the very value every
    // stamp holds here. Unless the stamps are cleared at that moment, the whole table would look
    // occupied.
    ws->index.generation = 0xFFFFFFFFu;
    new_generation(*ws);
    EXPECT_EQ(ws->index.generation, 1u);
    EXPECT_TRUE(std::all_of(std::begin(ws->index.stamp), std::end(ws->index.stamp),
                            [](uint32_t s) { return s == 0; }));
    set.count = 0;
    insert_candidate(*ws, set, 0, 100, 3, 2.0);
    insert_candidate(*ws, set, 16, -5, 0, 2.0);
    EXPECT_EQ(set.count, 2) << "a stale stamp was taken for an occupied slot";
    EXPECT_EQ(set.predictor[0], 100);
    EXPECT_EQ(set.predictor[1], -5);
}

// One state reached several times; each row is (parent, code, cost) of one
// arrival, and the expected cost, tag and tie after all of them.
TEST(MergeRules, LowestCostFirstTagTieOnlyAcrossParents) {
    struct Arrival {
        int parent, code;
        double cost;
    };
    struct Case {
        const char *name;
        std::vector<Arrival> arrivals;
        double cost;
        int32_t tag;
        uint8_t tie;
    };
    // A tag is parent * 16 + code. In the first row the second arrival has tag 53, parent 3, at
    // the same cost as tag 2, parent 0: the first tag stays and the tie is set. Tags 32 and 40
    // share parent 2, so they don't tie. A NaN cost compares neither lower nor equal, so it
    // changes nothing.
    const Case cases[] = {
        {"two parents, equal cost: first tag, tied", {{0, 2, 4.0}, {3, 5, 4.0}}, 4.0, 2, 1},
        {"cheaper later arrival clears the tie",
         {{0, 2, 4.0}, {3, 5, 4.0}, {5, 1, 3.0}},
         3.0,
         5 * 16 + 1,
         0},
        {"dearer later arrival changes nothing",
         {{0, 2, 4.0}, {3, 5, 4.0}, {5, 1, 7.0}},
         4.0,
         2,
         1},
        {"same parent, equal cost: not tied", {{2, 0, 1.0}, {2, 8, 1.0}}, 1.0, 32, 0},
        {"tie after a cheaper arrival",
         {{1, 3, 9.0}, {4, 3, 2.0}, {6, 7, 2.0}},
         2.0,
         4 * 16 + 3,
         1},
        {"NaN never replaces", {{1, 3, 9.0}, {4, 3, NAN}}, 9.0, 16 + 3, 0},
    };
    auto ws = fresh_workspace();
    candidate_set &set = ws->sets[0];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every row uses the same state (-7, 12), so each needs an empty index, or its first
        // arrival would merge into the previous row's candidate.
        new_generation(*ws);
        set.count = 0;
        for (const Arrival &a : c.arrivals)
            insert_candidate(*ws, set, a.parent * 16 + a.code, -7, 12, a.cost);
        ASSERT_EQ(set.count, 1);
        EXPECT_EQ(set.cost[0], c.cost);
        EXPECT_EQ(set.tag[0], c.tag);
        EXPECT_EQ(set.tie[0], c.tie);
        EXPECT_EQ(set.predictor[0], -7);
        EXPECT_EQ(set.step_index[0], 12);
        EXPECT_EQ(set.key[0], static_cast<uint32_t>(state_key(-7, 12)));
    }
}

// At step index 0, codes 0 and 8 both leave the predictor at 0 and reach the same state. They come
// from one parent, so 16 arrivals give 15 candidates, and the first keeps tag 0 without a tie.
TEST(MergeRules, StepIndexZeroKeepsCodeZeroUntied) {
    auto ws = fresh_workspace();
    survivor_set s{};
    s.predictor[0] = 0;
    s.step_index[0] = 0;
    s.cost[0] = 0.0;
    s.count = 1;
    candidate_set &set = ws->sets[0];
    expand_full(*ws, s, 5, 1.0, set);
    ASSERT_EQ(set.count, 15);
    EXPECT_EQ(set.tag[0], 0);
    EXPECT_EQ(set.tie[0], 0);
    // Code 8 added no candidate, so later ones sit one place below their code: candidate 8 has tag
    // 9 and candidate 14 has tag 15.
    for (int c = 1; c < 15; ++c) EXPECT_EQ(set.tag[c], c < 8 ? c : c + 1);
    EXPECT_EQ(set.from_full, 1);
}

// Plain reference of a full expansion: per state, in order of first arrival,
// the lowest cost, the first arrival at that cost, and whether arrivals at
// that cost came from two parents.
struct ref_state {
    int32_t p, s;
    double cost;
    int32_t tag;
    bool tie;
};

// Works in two passes, without an index or in-place merging: first it gathers every arrival by
// state, then it reduces each list to one entry. Since it shares no merge code with expand_full, a
// mistake there can't hide in both.
std::vector<ref_state> reference_expansion(const survivor_set &sv, int32_t x, double w) {
    struct arrival {
        int32_t tag;
        double cost;
    };
    std::map<int32_t, std::vector<arrival>> by_key;
    // The map iterates by key, but candidates are expected in order of first arrival, so that
    // order is recorded separately.
    std::vector<std::pair<int32_t, int32_t>> order;
    for (int i = 0; i < sv.count; ++i)
        for (int c = 0; c < 16; ++c) {
            const int64_t sum = int64_t{sv.predictor[i]} + delta_table[sv.step_index[i]][c];
            const int32_t r = static_cast<int32_t>(std::clamp<int64_t>(sum, -32768, 32767));
            const int32_t s = next_index_table[sv.step_index[i]][c];
            // The distance is taken from the clamped predictor, the value a decoder would output,
            // and not from the raw sum.
            const double d = static_cast<double>(int64_t{r} - x);
            const double v = sv.cost[i] + d * d * w;
            auto &list = by_key[state_key(r, s)];
            if (list.empty()) order.push_back({r, s});
            list.push_back({i * 16 + c, v});
        }
    std::vector<ref_state> out;
    for (auto [r, s] : order) {
        const auto &list = by_key[state_key(r, s)];
        double lowest = list[0].cost;
        for (const arrival &a : list) lowest = std::min(lowest, a.cost);
        // Real tags are never negative, so -1 means that no arrival at the lowest cost has been
        // seen yet.
        ref_state st{r, s, lowest, -1, false};
        for (const arrival &a : list)
            if (a.cost == lowest) {
                // Shifting a tag right by 4 gives its parent. Comparing with the first lowest
                // arrival is enough: if any two parents differ, at least one differs from the
                // first.
                if (st.tag < 0)
                    st.tag = a.tag;
                else if ((a.tag >> 4) != (st.tag >> 4))
                    st.tie = true;
            }
        out.push_back(st);
    }
    return out;
}

// Random survivors crowded into a small range, with costs drawn from a few
// values, so that merges and equal costs are common.
survivor_set crowded_survivors(std::mt19937 &rng, int count) {
    survivor_set s{};
    s.count = count;
    const int32_t centre = static_cast<int32_t>(rng() % 65536) - 32768;
    for (int i = 0; i < count; ++i) {
        // Predictors lie within 20 of the centre. Near either end of the range the clamp crowds
        // them further, which also exercises saturation during expansion.
        s.predictor[i] =
            std::clamp<int32_t>(centre + static_cast<int32_t>(rng() % 41) - 20, -32768, 32767);
        s.step_index[i] = static_cast<int32_t>(rng() % 6);
        s.cost[i] = static_cast<double>(rng() % 3);
    }
    return s;
}

TEST(FullExpansion, MatchesThePlainReference) {
    auto ws = fresh_workspace();
    int ties = 0, merges = 0;
    for (uint32_t seed = 0; seed < 400; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const survivor_set s = crowded_survivors(rng, 1 + static_cast<int>(rng() % 64));
        const int32_t x = s.predictor[0] + static_cast<int32_t>(rng() % 21) - 10;
        // With weight 0 the distance drops out and a candidate costs what its parent did: 0, 1 or
        // 2. That makes equal costs from different parents frequent.
        const double w = (seed % 4 == 0) ? 0.0 : 1.0;
        // Both sets and one shared workspace serve all seeds, so every fill after the first also
        // runs over an index left by earlier ones.
        candidate_set &set = ws->sets[seed & 1];
        expand_full(*ws, s, x, w, set);
        const std::vector<ref_state> ref = reference_expansion(s, x, w);
        ASSERT_EQ(set.count, static_cast<int>(ref.size()));
        // Costs are compared exactly. Survivor costs are whole numbers and the weight is 0 or 1,
        // so every cost is an integer that a double holds without rounding.
        for (int c = 0; c < set.count; ++c) {
            ASSERT_EQ(set.predictor[c], ref[c].p) << c;
            ASSERT_EQ(set.step_index[c], ref[c].s) << c;
            ASSERT_EQ(set.cost[c], ref[c].cost) << c;
            ASSERT_EQ(set.tag[c], ref[c].tag) << c;
            ASSERT_EQ(set.tie[c], ref[c].tie ? 1 : 0) << c;
            ties += set.tie[c];
        }
        // Each survivor sends out 16 arrivals, so those beyond the number of distinct states were
        // merged. The totals below make sure the comparison really met ties and merges.
        merges += s.count * 16 - set.count;
    }
    EXPECT_GT(ties, 100) << "the generated sets hardly tie";
    EXPECT_GT(merges, 1000);
}

// Predictors run from -32000 to 31000 in steps of 1000, so with deltas within 60 no two survivors
// can meet and nothing saturates. All 64 * 16 = 1024 arrivals stay separate, and candidate c has
// tag c.
TEST(FullExpansion, SixtyFourSurvivorsFillTheSetExactly) {
    auto ws = fresh_workspace();
    survivor_set s{};
    s.count = 64;
    for (int i = 0; i < 64; ++i) {
        s.predictor[i] = -32000 + 1000 * i;  // deltas at step 20 stay within +-60
        s.step_index[i] = 20;
        s.cost[i] = i;
    }
    candidate_set &set = ws->sets[1];
    expand_full(*ws, s, 0, 1.0, set);
    ASSERT_EQ(set.count, 1024);
    for (int c = 0; c < 1024; ++c) ASSERT_EQ(set.tag[c], c);
    sort_by_key(*ws, set);
    // Strictly increasing keys show both that the order is right and that no candidate is listed
    // twice.
    for (int i = 1; i < 1024; ++i)
        ASSERT_LT(set.key[set.key_order[i - 1]], set.key[set.key_order[i]]);
}

// Sort against std::sort, over key sets chosen to exercise each pass: one
// narrow range, a shared low digit (skipped pass), a shared middle digit, the
// widest span, and random sizes up to 1,024.
TEST(KeySort, OrdersEveryShapeOfKeySet) {
    auto ws = fresh_workspace();
    candidate_set &set = ws->sets[0];
    std::mt19937 rng(7);
    // Fills in only key and count, then compares the keys read through key_order with a std::sort
    // result. Duplicates are removed first, since a filled set holds each state once; std::unique
    // drops only neighbours, hence the sort before it and the shuffle after.
    auto check = [&](std::vector<uint32_t> keys, const char *what) {
        SCOPED_TRACE(what);
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        std::shuffle(keys.begin(), keys.end(), rng);
        set.count = static_cast<int32_t>(keys.size());
        std::copy(keys.begin(), keys.end(), set.key);
        set.sorted = 0;
        sort_by_key(*ws, set);
        ASSERT_EQ(set.sorted, 1);
        std::vector<uint32_t> got, want = keys;
        std::sort(want.begin(), want.end());
        for (int i = 0; i < set.count; ++i) got.push_back(set.key[set.key_order[i]]);
        ASSERT_EQ(got, want);
    };
    // The largest key: 65536 predictors times 89 step indices, minus 1.
    const uint32_t top = 5832703;
    for (int round = 0; round < 200; ++round) {
        const size_t n = 1 + rng() % 1024;
        // Leaves 2^22 above base, so the largest offset added below, 8191 * 256 = 2096896, can't
        // push a key past top.
        const uint32_t base = rng() % (top - (1u << 22));
        std::vector<uint32_t> narrow, low_shared, mid_shared, wide;
        for (size_t i = 0; i < n; ++i) {
            narrow.push_back(base + rng() % 256);
            low_shared.push_back(base + (rng() % 8192) * 256);
            // Adding up to 255 can carry out of the low byte, so the middle byte takes at most two
            // neighbouring values.
            mid_shared.push_back(base + (rng() % 16) * 65536 + rng() % 256);
            wide.push_back(rng() % (top + 1));
        }
        check(narrow, "narrow");
        check(low_shared, "low digit shared");
        check(mid_shared, "middle digit shared");
        check(wide, "wide");
        check({0, top}, "extremes");
        check({base}, "single");
    }
}

TEST(KeySort, EmptySetAndSecondCall) {
    auto ws = fresh_workspace();
    candidate_set &set = ws->sets[1];
    set.count = 0;
    set.sorted = 0;
    // The filler shows that sorting an empty set marks it sorted without writing any order entry.
    std::fill(std::begin(set.key_order), std::end(set.key_order), 0xBEEF);
    sort_by_key(*ws, set);
    EXPECT_EQ(set.sorted, 1);
    EXPECT_EQ(set.key_order[0], 0xBEEF);

    // Sorted stays sorted until the next fill: a second call does nothing.
    set.count = 3;
    set.key[0] = 30;
    set.key[1] = 10;
    set.key[2] = 20;
    set.sorted = 0;
    sort_by_key(*ws, set);
    EXPECT_EQ((std::vector<uint16_t>(set.key_order, set.key_order + 3)),
              (std::vector<uint16_t>{1, 2, 0}));
    // With key 0 now the smallest, a fresh sort would give 0, 1, 2. The old order 1, 2, 0 survives
    // because sorted is still 1, so code that changes keys must clear that flag.
    set.key[0] = 0;
    sort_by_key(*ws, set);
    EXPECT_EQ((std::vector<uint16_t>(set.key_order, set.key_order + 3)),
              (std::vector<uint16_t>{1, 2, 0}));
}

TEST(Commit, ListOrderBecomesSurvivorOrder) {
    auto ws = fresh_workspace();
    candidate_set &set = ws->sets[0];
    new_generation(*ws);
    set.count = 0;
    // All six states differ, so candidate c keeps index c. The parents are scrambled so that a
    // parent can't be mistaken for a candidate index.
    for (int c = 0; c < 6; ++c)
        insert_candidate(*ws, set, (c * 7 % 5) * 16 + c + 3, 10 * c, c, 0.5 * c);
    uint8_t parents[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, codes[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    survivor_set d{};
    // The list is in descending order on purpose: survivor 0 must be candidate 5, which fails if
    // survivors are taken in candidate order.
    const int32_t list[2] = {5, 2};
    commit_survivors(set, list, 2, d, parents, codes);
    EXPECT_EQ(d.count, 2);
    EXPECT_EQ(d.predictor[0], 50);
    EXPECT_EQ(d.step_index[0], 5);
    EXPECT_EQ(d.cost[0], 2.5);
    EXPECT_EQ(d.predictor[1], 20);
    EXPECT_EQ(d.cost[1], 1.0);
    EXPECT_EQ(parents[0], 0);  // tag of 5: (35 % 5) * 16 + 8
    EXPECT_EQ(codes[0], 8);
    EXPECT_EQ(parents[1], 4);  // tag of 2: (14 % 5) * 16 + 5
    EXPECT_EQ(codes[1], 5);
    // Entries past the two committed survivors must keep their filler.
    EXPECT_EQ(parents[2], 0xEE);
    EXPECT_EQ(codes[2], 0xEE);
}

}  // namespace
