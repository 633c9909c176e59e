// Host selection: the cost list in key order out, the host's K answers checked in.
#include "select_host.h"

#include <cstring>

#include "key_sort.h"

namespace nibwell {

int32_t select_by_host(search_workspace &ws, candidate_set &set, int k, double *costs_out,
                       const int64_t *selection_in, ima_select_fn select, bool bound_check,
                       double bound, ima_wide_stats *stats) {
    sort_by_key(ws, set);
    const int n = set.count;
    NIBWELL_ASSERT(n > k && n <= kMaxCandidates);
    const uint16_t *order = set.key_order;
    int i = 0;
    // Four at a time: the loads of one group do not wait on the stores of
    // the one before (the list goes to host memory the library cannot prove
    // apart from the set).
    for (; i + 4 <= n; i += 4) {
        const double a = set.cost[order[i]], b = set.cost[order[i + 1]];
        const double c = set.cost[order[i + 2]], d = set.cost[order[i + 3]];
        costs_out[i] = a;
        costs_out[i + 1] = b;
        costs_out[i + 2] = c;
        costs_out[i + 3] = d;
    }
    for (; i < n; ++i) costs_out[i] = set.cost[order[i]];
    if (!select) return IMA_ERR_CALLBACK;
    if (stats) ++stats->callbacks;
    // The host may re-enter the library; everything this call needs is in ws
    // and on the stack, so nothing is held across the callback.
    if (select(static_cast<int64_t>(n)) != 1) return IMA_ERR_CALLBACK;

    // Used marks, one bit per position of the list: clearing them costs n/8
    // bytes instead of a double per position.
    uint64_t used[kMaxCandidates / 64];
    std::memset(used, 0, sizeof(uint64_t) * static_cast<size_t>((n + 63) / 64));
    for (int j = 0; j < k; ++j) {
        const int64_t v = selection_in[j];
        if (v < 0 || v >= n) return IMA_ERR_SELECTION;
        uint64_t &word = used[v >> 6];
        const uint64_t bit = uint64_t{1} << (v & 63);
        if (word & bit) return IMA_ERR_SELECTION;
        word |= bit;
        const int c = order[v];
        ws.selected[j] = c;
        if (bound_check && !(set.cost[c] <= bound)) return IMA_ERR_SELECTION;
    }
    return IMA_OK;
}

}  // namespace nibwell
