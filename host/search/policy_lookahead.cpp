// Policy "lookahead:L:M": cost plus the weighted error of an L-sample greedy continuation, at most
// M per step index.
#include "search/policy.h"
#include "search/policy_continuation.h"

namespace nibwell_toolkit {

void choose_lookahead(const int32_t *param, const offer &candidates, int64_t *selection,
                      policy_scratch *scratch) {
    choose_by_continuation(continuation_rule{param[0], param[1], 1, 0, 0}, candidates, selection,
                           scratch);
}

}  // namespace nibwell_toolkit
