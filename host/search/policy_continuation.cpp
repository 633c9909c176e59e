// The continuation rank and the capped choice over it, with the continuation skipped where it
// cannot matter.
#include "search/policy_continuation.h"

#include <algorithm>

#include "search/policy_ranked.h"
#include "search/tables.h"

namespace nibwell {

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

// The first `branch` continued samples try both codes around the sample,
// the nearest and its neighbour on the other side, each continued the same
// way: a code a little further off can leave a step index that follows the
// signal better. The rank is the cheapest of the paths tried.
double branched(const code_tables &t, const offer &o, int32_t p, int32_t i, double cost,
                int64_t from, int64_t end, int32_t branch) {
    if (branch == 0 || from >= end) return greedy_from(t, o, p, i, cost, from, end);
    const int32_t x = o.samples[from];
    const double w = o.weights[from];
    const int32_t pos = nearest_position(t, i, p, x);
    const int32_t r = clamp_sample(int64_t{p} + t.sorted_delta[i][pos]);
    double best = branched(t, o, r, t.sorted_next[i][pos], path_cost(cost, r, x, w), from + 1, end,
                           branch - 1);
    const int32_t other = r < x ? pos + 1 : pos - 1;
    if (other >= 0 && other < kCodes) {
        const int32_t r2 = clamp_sample(int64_t{p} + t.sorted_delta[i][other]);
        const double alt = branched(t, o, r2, t.sorted_next[i][other], path_cost(cost, r2, x, w),
                                    from + 1, end, branch - 1);
        if (cost_order(alt) < cost_order(best)) best = alt;
    }
    return best;
}

inline double continued(const code_tables &t, const offer &o, int64_t c, int64_t end,
                        int32_t branch) {
    return branched(t, o, o.predictor[c], o.step_index[c], o.cost[c], o.t + 1, end, branch);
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

    bool bounded = 4 * int64_t{k} < n;
    for (int64_t s = candidates.t + 1; s < end && bounded; ++s) {
        bounded = candidates.weights[s] >= 0.0;
    }
    if (bounded) bounded = capped_supply(group, n, cap, scratch) >= k;
    if (bounded) {
        // Any first set will do for the bound; the cheapest 4K by cost,
        // ties in the low bits of the order ignored, make it tight.
        const int64_t first = 4 * int64_t{k};
        uint64_t *order = scratch->keyed;
        for (int64_t c = 0; c < n; ++c)
            order[c] = (cost_order(candidates.cost[c]) & ~1023ull) | uint64_t(c);
        std::nth_element(order, order + first, order + n);
        for (int64_t j = 0; j < first; ++j) {
            const int64_t c = int64_t(order[j] & 1023);
            rank[c] = continued(t, candidates, c, end, rule.branch);
            pool[j] = ranked{cost_order(rank[c]), c};
        }
        if (take_capped(group, pool, first, k, cap, selection, scratch)) {
            uint64_t bound = 0;
            for (int32_t j = 0; j < k; ++j) {
                const uint64_t r = cost_order(rank[selection[j]]);
                bound = r > bound ? r : bound;
            }
            int64_t size = 0;
            for (int64_t j = 0; j < n; ++j) {
                const int64_t c = int64_t(order[j] & 1023);
                if (j < first) {
                    pool[size++] = ranked{cost_order(rank[c]), c};
                } else if (cost_order(candidates.cost[c]) <= bound) {
                    pool[size++] =
                        ranked{cost_order(continued(t, candidates, c, end, rule.branch)), c};
                }
            }
            // The pool holds the first one, so the walk finds K here too.
            take_capped(group, pool, size, k, cap, selection, scratch);
            return;
        }
    }
    for (int64_t c = 0; c < n; ++c) {
        entry[c] = ranked{cost_order(continued(t, candidates, c, end, rule.branch)), c};
    }
    take_capped(group, entry, n, k, cap, selection, scratch);
}

}  // namespace nibwell
