// Policy "lookahead:L:M": cost plus the weighted error of an L-sample greedy continuation, capped
// at M per step index.
#include <algorithm>

#include "search/policy.h"
#include "search/policy_ranked.h"
#include "search/tables.h"

namespace nibwell {

namespace {

// The candidate's cost carried through the next samples by the nearest code
// each time: what the path would pay if it stopped searching now.
inline double continued(const code_tables &t, const offer &o, int64_t c, int64_t end) {
    int32_t p = o.predictor[c], i = o.step_index[c];
    double cost = o.cost[c];
    for (int64_t s = o.t + 1; s < end; ++s) {
        const int32_t x = o.samples[s];
        const int32_t pos = nearest_position(t, i, p, x);
        p = clamp_sample(int64_t{p} + t.sorted_delta[i][pos]);
        i = t.sorted_next[i][pos];
        cost = path_cost(cost, p, x, o.weights[s]);
    }
    return cost;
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
void choose_lookahead(const int32_t *param, const offer &candidates, int64_t *selection,
                      policy_scratch *scratch) {
    const code_tables &t = tables();
    const int64_t n = candidates.n;
    const int32_t k = candidates.k, cap = param[1];
    const int64_t end =
        candidates.count - candidates.t > param[0] ? candidates.t + 1 + param[0] : candidates.count;
    ranked *entry = scratch->entry;
    ranked *pool = scratch->pool;
    double *rank = scratch->rank;

    bool bounded = 4 * int64_t{k} < n;
    for (int64_t s = candidates.t + 1; s < end && bounded; ++s) {
        bounded = candidates.weights[s] >= 0.0;
    }
    if (bounded) bounded = capped_supply(candidates, cap, scratch) >= k;
    if (bounded) {
        const int64_t first = 4 * int64_t{k};
        for (int64_t c = 0; c < n; ++c) entry[c] = ranked{cost_order(candidates.cost[c]), c};
        std::nth_element(entry, entry + first, entry + n, by_rank());
        for (int64_t j = 0; j < first; ++j) {
            const int64_t c = entry[j].index;
            rank[c] = continued(t, candidates, c, end);
            pool[j] = ranked{cost_order(rank[c]), c};
        }
        if (take_capped(candidates.step_index, pool, first, k, cap, selection, scratch)) {
            uint64_t bound = 0;
            for (int32_t j = 0; j < k; ++j) {
                const uint64_t r = cost_order(rank[selection[j]]);
                bound = r > bound ? r : bound;
            }
            int64_t size = 0;
            for (int64_t j = 0; j < n; ++j) {
                const int64_t c = entry[j].index;
                if (j < first) {
                    pool[size++] = ranked{cost_order(rank[c]), c};
                } else if (entry[j].rank <= bound) {
                    pool[size++] = ranked{cost_order(continued(t, candidates, c, end)), c};
                }
            }
            // The pool holds the first one, so the walk finds K here too.
            take_capped(candidates.step_index, pool, size, k, cap, selection, scratch);
            return;
        }
    }
    for (int64_t c = 0; c < n; ++c) {
        entry[c] = ranked{cost_order(continued(t, candidates, c, end)), c};
    }
    take_capped(candidates.step_index, entry, n, k, cap, selection, scratch);
}

}  // namespace nibwell
