// Threshold selection: the K-th and (K+1)-th lowest costs, and the take below h.
#include "threshold.h"

#include <cmath>

#include "nibwell.h"
#include "pruned.h"

namespace nibwell {

void threshold_costs(search_workspace &ws, const candidate_set &set, int k, double *h, double *e) {
    const int n = set.count;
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
    const double kth = kth_lowest(a, n, k);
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

int32_t select_by_threshold(const candidate_set &set, int k, double h, int32_t *chosen) {
    if (set.count == k + 1) {
        // The usual pruned set: exactly K qualify when exactly one does not,
        // and the take is every position but that one.
        int out = 0, skip = 0;
        for (int c = 0; c <= k; ++c) {
            const bool no = !(set.cost[c] <= h);
            out += no;
            skip = no ? c : skip;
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
