// Threshold selection: the K-th and (K+1)-th lowest costs, and the take below h.
#include "threshold.h"

#include <cmath>

#include "nibwell.h"
#include "quantile.h"

namespace nibwell {

void threshold_costs(search_workspace &ws, const candidate_set &set, int k, double *h, double *e) {
    const int n = set.count;
    NIBWELL_ASSERT(n > k && n <= kMaxCandidates);
    if (n == k + 1) {
        // The usual pruned set: e is the dearest cost and h the next one down
        // (equal to it where the two dearest are equal), found in one pass.
        double top = -INFINITY, next = -INFINITY;
        bool nan = false;
        for (int i = 0; i < n; ++i) {
            const double v = set.cost[i];
            nan |= v != v;
            const double lower = v < top ? v : top;
            top = v < top ? top : v;
            next = lower < next ? next : lower;
        }
        if (!nan) {
            *e = top;
            *h = next;
            return;
        }
    }
    double *a = ws.scratch;
    if (!copy_costs(set.cost, n, a)) {
        // With NaN the outcome depends on the order select_kth leaves; h is
        // the running maximum of the first K, so a leading NaN stays.
        *e = select_kth(a, n, k);
        double top = a[0];
        for (int i = 1; i < k; ++i)
            if (a[i] > top) top = a[i];
        *h = top;
        return;
    }
    // Without NaN both are order statistics: the K-th lowest is e itself
    // unless exactly K costs lie below e, and then it is the largest of them.
    const double kth = kth_lowest(a, n, k, ws.quantile_parts);
    int below = 0;
    double top = -INFINITY;
    for (int i = 0; i < n; ++i) {
        const double v = set.cost[i];
        const bool under = v < kth;
        below += under;
        const double kept = under ? v : -INFINITY;
        top = kept > top ? kept : top;
    }
    *e = kth;
    *h = below < k ? kth : top;
}

namespace {

// Bit i set where cost[i] <= h does not hold (above h, or NaN), for i < n <= 64.
inline uint64_t over_mask(const double *cost, int n, double h) {
    NIBWELL_ASSERT(n >= 1 && n <= 64);
    uint64_t mask = 0;
    int i = 0;
#if defined(NIBWELL_SSE2)
    const __m128d hv = _mm_set1_pd(h);
    for (; i + 2 <= n; i += 2) {
        const __m128d in = _mm_cmple_pd(_mm_loadu_pd(cost + i), hv);  // false for NaN
        mask |= static_cast<uint64_t>(_mm_movemask_pd(in) ^ 3) << i;
    }
#endif
    for (; i < n; ++i) mask |= static_cast<uint64_t>(!(cost[i] <= h)) << i;
    return mask;
}

}  // namespace

int32_t select_by_threshold(const candidate_set &set, int k, double h, int32_t *chosen) {
    if (set.count == k + 1) {
        // The usual pruned set: exactly K qualify when exactly one does not,
        // and the take is every position but that one. The costs are tested
        // 64 at a time into a mask of those that do not qualify.
        int out = 0, skip = 0;
        for (int base = 0; base <= k; base += 64) {
            const int end = k + 1 - base < 64 ? k + 1 - base : 64;
            const uint64_t no = over_mask(set.cost + base, end, h);
            out += (no != 0) + ((no & (no - 1)) != 0);  // 0, 1, or 2 for two or more
            if (no != 0) skip = base + __builtin_ctzll(no);
        }
        if (out != 1) return IMA_ERR_SELECTION;
        for (int j = 0; j < k; ++j) chosen[j] = j + (j >= skip);
        return IMA_OK;
    }
    // Without a branch per candidate: each position is written at the next
    // free place and kept only if its cost qualifies; a qualifying one past
    // the K-th marks the failure.
    int32_t taken_at[kMaxSurvivors + 1];
    int taken = 0;
    bool over = false;
    for (int c = 0; c < set.count; ++c) {
        const bool in = set.cost[c] <= h;
        taken_at[taken] = c;
        over |= in & (taken == k);
        taken += in & (taken < k);
    }
    if (over || taken != k) return IMA_ERR_SELECTION;
    for (int j = 0; j < k; ++j) chosen[j] = taken_at[j];
    return IMA_OK;
}

}  // namespace nibwell
