// The K-cheapest selector shared by fast mode and the cheapest policy.
#include "search/cheapest.h"

#include <algorithm>

namespace nibwell_toolkit {

void take_lowest(ranked *entry, int64_t n, int32_t k) {
    if (k < n) std::nth_element(entry, entry + k, entry + n, ranks_before);
    std::sort(entry, entry + k, ranks_before);
}

void select_cheapest(const double *cost, int64_t n, int32_t k, int64_t *out, ranked *scratch) {
    for (int64_t i = 0; i < n; ++i) scratch[i] = ranked{cost_order(cost[i]), i};
    take_lowest(scratch, n, k);
    for (int32_t j = 0; j < k; ++j) out[j] = scratch[j].index;
}

}  // namespace nibwell_toolkit
