// The capped walk that diversity-minded policies share: rank, take at most M per step index, fill
// by rank.
#ifndef NIBWELL_HOST_SEARCH_POLICY_RANKED_H
#define NIBWELL_HOST_SEARCH_POLICY_RANKED_H

#include "search/policy.h"

namespace nibwell {

// entry[0..n-1] holds candidates' ranks and indices (n >= k; the order is
// lost). Takes, in rank order (the lower index first among equal ranks),
// those whose step index has fewer than cap survivors so far, then fills
// the rest of the k by rank; selection receives them in the order taken.
// Returns whether the capped walk alone found all k.
bool take_capped(const int32_t *step_index, ranked *entry, int64_t n, int32_t k, int32_t cap,
                 int64_t *selection, policy_scratch *scratch);

// How many survivors the capped walk can find among all n candidates.
int64_t capped_supply(const offer &candidates, int32_t cap, policy_scratch *scratch);

}  // namespace nibwell

#endif
