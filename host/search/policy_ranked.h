// The capped walk that diversity-minded policies share: rank, take at most M per step index, fill
// by rank.
#ifndef NIBWELL_TOOLKIT_SEARCH_POLICY_RANKED_H
#define NIBWELL_TOOLKIT_SEARCH_POLICY_RANKED_H

#include "search/policy.h"

namespace nibwell_toolkit {

// entry[0..n-1] holds candidates' ranks and indices (n >= k; the order is
// lost); group[c] (0 .. 88) is candidate c's group, its step index or a
// band of them. Takes, in rank order (the lower index first among equal
// ranks), those whose group has fewer than cap survivors so far, then fills
// the rest of the k by rank; selection receives them in the order taken.
// Returns whether the capped walk alone found all k.
bool take_capped(const int32_t *group, ranked *entry, int64_t n, int32_t k, int32_t cap,
                 int64_t *selection, policy_scratch *scratch);

// How many survivors the capped walk can find among group[0..n-1].
int64_t capped_supply(const int32_t *group, int64_t n, int32_t cap, policy_scratch *scratch);

}  // namespace nibwell_toolkit

#endif
