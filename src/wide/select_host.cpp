// Host selection: the cost list in key order out, the host's K answers checked in.
#include "select_host.h"

namespace nibwell {

int32_t select_by_host(search_workspace &ws, candidate_set &set, int k, double *costs_out,
                       const int64_t *selection_in, ima_select_fn select, bool bound_check,
                       double bound, ima_wide_stats *stats) {
    sort_by_key(ws, set);
    const int n = set.count;
    for (int i = 0; i < n; ++i) costs_out[i] = set.cost[set.key_order[i]];
    if (!select) return IMA_ERR_CALLBACK;
    if (stats) ++stats->callbacks;
    // The host may re-enter the library; everything this call needs is in ws
    // and on the stack, so nothing is held across the callback.
    if (select(static_cast<int64_t>(n)) != 1) return IMA_ERR_CALLBACK;

    double *used = ws.scratch;
    for (int i = 0; i < n; ++i) used[i] = 0.0;
    for (int j = 0; j < k; ++j) {
        const int64_t v = selection_in[j];
        if (v < 0 || v >= n || used[v] != 0.0) return IMA_ERR_SELECTION;
        used[v] = 1.0;
        const int c = set.key_order[v];
        ws.selected[j] = c;
        if (bound_check && !(set.cost[c] <= bound)) return IMA_ERR_SELECTION;
    }
    return IMA_OK;
}

}  // namespace nibwell
