// Policy "diverse:M": by cost, at most M survivors per step index, then the cheapest of the rest.
#include "search/policy.h"
#include "search/policy_ranked.h"

namespace nibwell_toolkit {

void choose_diverse(const int32_t *param, const offer &candidates, int64_t *selection,
                    policy_scratch *scratch) {
    for (int64_t i = 0; i < candidates.n; ++i) {
        scratch->entry[i] = ranked{cost_order(candidates.cost[i]), i};
    }
    take_capped(candidates.step_index, scratch->entry, candidates.n, candidates.k, param[0],
                selection, scratch);
}

}  // namespace nibwell_toolkit
