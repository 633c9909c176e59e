// Ranking by a short greedy continuation, shared by the lookahead policies.
#ifndef NIBWELL_TOOLKIT_SEARCH_POLICY_CONTINUATION_H
#define NIBWELL_TOOLKIT_SEARCH_POLICY_CONTINUATION_H

#include "search/policy.h"

namespace nibwell_toolkit {

struct continuation_rule {
    int32_t length;  // samples of greedy continuation after the offered one
    int32_t cap;     // survivors per group
    int32_t band;    // step indices per group: 1 caps each index on its own
    int32_t branch;  // leading continued samples that try more than the nearest code
    int32_t spread;  // 0: the neighbour across the sample; s: all within s positions
};

// Ranks each candidate by its cost plus the weighted error of the
// continuation and takes K by the capped walk over the rule's groups.
void choose_by_continuation(const continuation_rule &rule, const offer &candidates,
                            int64_t *selection, policy_scratch *scratch);

}  // namespace nibwell_toolkit

#endif
