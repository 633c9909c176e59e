// Threshold selection: the K-th and (K+1)-th lowest costs, and the take below h.
#include "threshold.h"

#include "nibwell.h"
#include "pruned.h"

namespace nibwell {

void threshold_costs(search_workspace &ws, const candidate_set &set, int k, double *h, double *e) {
    const int n = set.count;
    double *a = ws.scratch;
    // Without NaN any exact quantile search leaves the same K-th and
    // (K+1)-th values; with NaN the outcome depends on select_kth's order.
    *e = copy_costs(set.cost, n, a) ? kth_value(a, n, k) : select_kth(a, n, k);
    double top = a[0];
    for (int i = 1; i < k; ++i)
        if (a[i] > top) top = a[i];
    *h = top;
}

int32_t select_by_threshold(const candidate_set &set, int k, double h, int32_t *chosen) {
    int taken = 0;
    for (int c = 0; c < set.count; ++c) {
        if (set.cost[c] <= h) {
            if (taken == k) return IMA_ERR_SELECTION;
            chosen[taken++] = c;
        }
    }
    return taken == k ? IMA_OK : IMA_ERR_SELECTION;
}

}  // namespace nibwell
