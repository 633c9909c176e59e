// Policy "cheapest": the K lowest costs, the lower index first among equal costs.
#include "search/policy.h"

namespace nibwell_toolkit {

void choose_cheapest(const int32_t *, const offer &candidates, int64_t *selection,
                     policy_scratch *scratch) {
    select_cheapest(candidates.cost, candidates.n, candidates.k, selection, scratch->entry);
}

}  // namespace nibwell_toolkit
