// Policy "lookbranch:L:M": the lookahead rank with both codes around the first continued sample
// tried, at most M per step index.
#include "search/policy.h"
#include "search/policy_continuation.h"

namespace nibwell_toolkit {

void choose_lookbranch(const int32_t *param, const offer &candidates, int64_t *selection,
                       policy_scratch *scratch) {
    choose_by_continuation(continuation_rule{param[0], param[1], 1, param[2], param[3]}, candidates,
                           selection, scratch);
}

}  // namespace nibwell_toolkit
