// The continuation rank and the capped choice over it, with the continuation skipped where it
// cannot matter.
#include "search/policy_continuation.h"

#include <algorithm>

#include "search/policy_ranked.h"
#include "search/search_tables.h"

namespace nibwell_toolkit {

namespace {

// The path's cost carried through samples from..end-1 by the nearest code
// each time: what it would pay if it stopped searching.
inline double greedy_from(const code_tables &t, const offer &o, int32_t p, int32_t i, double cost,
                          int64_t from, int64_t end) {
    for (int64_t s = from; s < end; ++s) {
        const int32_t x = o.samples[s];
        const int32_t pos = nearest_position(t, i, p, x);
        p = clamp_sample(int64_t{p} + t.sorted_delta[i][pos]);
        i = t.sorted_next[i][pos];
        cost = path_cost(cost, p, x, o.weights[s]);
    }
    return cost;
}

// The first `branch` continued samples try more than the nearest code, each
// continued the same way: a code a little further off can leave a step
// index that follows the signal better. With spread 0 the one other code is
// the neighbour across the sample; with spread s, every code within s
// sorted positions of the nearest. The rank is the cheapest path tried.
// With rising (weights of 0 or more ahead) a path only gets dearer, so an
// alternative already no cheaper than the best after its first sample, or
// dearer than limit, is not continued: the rank is exact wherever it is
// limit or below, and above limit otherwise.
double branched(const code_tables &t, const offer &o, int32_t p, int32_t i, double cost,
                int64_t from, int64_t end, int32_t branch, int32_t spread, bool rising,
                uint64_t limit) {
    if (branch == 0 || from >= end) return greedy_from(t, o, p, i, cost, from, end);
    const int32_t x = o.samples[from];
    const double w = o.weights[from];
    const int32_t pos = nearest_position(t, i, p, x);
    const int32_t r = clamp_sample(int64_t{p} + t.sorted_delta[i][pos]);
    double best = branched(t, o, r, t.sorted_next[i][pos], path_cost(cost, r, x, w), from + 1, end,
                           branch - 1, spread, rising, limit);
    const int32_t across = r < x ? pos + 1 : pos - 1;
    const int32_t lowest = spread ? pos - spread : across, highest = spread ? pos + spread : across;
    for (int32_t other = lowest < 0 ? 0 : lowest; other <= highest && other < kCodes; ++other) {
        if (other == pos) continue;
        const int32_t r2 = clamp_sample(int64_t{p} + t.sorted_delta[i][other]);
        const double first = path_cost(cost, r2, x, w);
        if (rising &&
            (!costs_before(first, best) || (limit != UINT64_MAX && cost_order(first) > limit)))
            continue;
        const double alt = branched(t, o, r2, t.sorted_next[i][other], first, from + 1, end,
                                    branch - 1, spread, rising, limit);
        if (costs_before(alt, best)) best = alt;
    }
    return best;
}

inline double continued(const code_tables &t, const offer &o, int64_t c, int64_t end,
                        const continuation_rule &rule, bool rising, uint64_t limit = UINT64_MAX) {
    return branched(t, o, o.predictor[c], o.step_index[c], o.cost[c], o.t + 1, end, rule.branch,
                    rule.spread, rising, limit);
}

// A floor under the rank with weights of 0 or more: the cost after the
// nearest code of the first continued sample, which every continuation
// tried pays at least.
inline double first_step(const code_tables &t, const offer &o, int64_t c, int64_t end) {
    const int64_t s = o.t + 1;
    if (s >= end) return o.cost[c];
    const int32_t p = o.predictor[c], i = o.step_index[c], x = o.samples[s];
    const int32_t r = clamp_sample(int64_t{p} + t.sorted_delta[i][nearest_position(t, i, p, x)]);
    return path_cost(o.cost[c], r, x, o.weights[s]);
}

struct by_rank {
    bool operator()(const ranked &a, const ranked &b) const { return ranks_before(a, b); }
};

}  // namespace

// The continuation is the expensive part, so it is skipped where it cannot
// matter: with weights of 0 or more a rank is never below the cost, and once
// some candidates' ranks give a capped choice of K whose dearest rank is B,
// a candidate costing more than B cannot be chosen (while the walk alone
// finds K, adding candidates only lowers the dearest rank it takes). Where
// the walk would need the fill, or a weight is negative or NaN, every rank
// is computed.
void choose_by_continuation(const continuation_rule &rule, const offer &candidates,
                            int64_t *selection, policy_scratch *scratch) {
    const code_tables &t = tables();
    const int64_t n = candidates.n;
    const int32_t k = candidates.k, cap = rule.cap;
    const int64_t end = candidates.count - candidates.t > rule.length
                            ? candidates.t + 1 + rule.length
                            : candidates.count;
    ranked *entry = scratch->entry;
    ranked *pool = scratch->pool;
    double *rank = scratch->rank;
    const int32_t *group = candidates.step_index;
    if (rule.band > 1) {
        for (int64_t c = 0; c < n; ++c) scratch->group[c] = candidates.step_index[c] / rule.band;
        group = scratch->group;
    }

    bool rising = true;
    for (int64_t s = candidates.t + 1; s < end && rising; ++s) {
        rising = candidates.weights[s] >= 0.0;
    }
    bool bounded = rising && 2 * int64_t{k} < n;
    if (bounded) bounded = capped_supply(group, n, cap, scratch) >= k;
    if (bounded) {
        // Any first set will do for the bound; the cheapest by cost, ties in
        // the low bits of the order ignored, make it tight. It starts at 2K
        // and doubles while the walk over it cannot find K.
        uint64_t *order = scratch->keyed;
        for (int64_t c = 0; c < n; ++c)
            order[c] = (cost_order(candidates.cost[c]) & ~1023ull) | uint64_t(c);
        int64_t first = 2 * int64_t{k}, done = 0;
        for (;;) {
            if (first < n) {
                std::nth_element(order + done, order + first, order + n);
            } else {
                first = n;
            }
            for (int64_t j = done; j < first; ++j) {
                const int64_t c = int64_t(order[j] & 1023);
                rank[c] = continued(t, candidates, c, end, rule, rising);
            }
            done = first;
            for (int64_t j = 0; j < first; ++j) {
                const int64_t c = int64_t(order[j] & 1023);
                pool[j] = ranked{cost_order(rank[c]), c};
            }
            if (take_capped(group, pool, first, k, cap, selection, scratch)) break;
            // Every rank exact: that walk, fill and all, is the answer.
            if (first == n) return;
            first *= 2;
        }
        {
            uint64_t bound = 0;
            for (int32_t j = 0; j < k; ++j) {
                const uint64_t r = cost_order(rank[selection[j]]);
                bound = r > bound ? r : bound;
            }
            // Only ranks of B or below can be taken, so only those need be
            // exact, and only those enter the pool.
            int64_t size = 0;
            for (int64_t j = 0; j < n; ++j) {
                const int64_t c = int64_t(order[j] & 1023);
                uint64_t r = UINT64_MAX;
                if (j < first) {
                    r = cost_order(rank[c]);
                } else if (cost_order(candidates.cost[c]) <= bound &&
                           cost_order(first_step(t, candidates, c, end)) <= bound) {
                    r = cost_order(continued(t, candidates, c, end, rule, rising, bound));
                }
                if (r <= bound) pool[size++] = ranked{r, c};
            }
            // The pool holds the first choice's K, whose groups the cap
            // admitted, so the walk finds K here too.
            take_capped(group, pool, size, k, cap, selection, scratch);
            return;
        }
    }
    for (int64_t c = 0; c < n; ++c) {
        entry[c] = ranked{cost_order(continued(t, candidates, c, end, rule, rising)), c};
    }
    take_capped(group, entry, n, k, cap, selection, scratch);
}

}  // namespace nibwell_toolkit
