// Policy "lookband:L:M:B": the branching lookahead rank, at most M survivors per band of B
// adjacent step indices.
#include "search/policy.h"
#include "search/policy_continuation.h"

namespace nibwell_toolkit {

void choose_lookband(const int32_t *param, const offer &candidates, int64_t *selection,
                     policy_scratch *scratch) {
    choose_by_continuation(continuation_rule{param[0], param[1], param[2], 1, 0}, candidates,
                           selection, scratch);
}

}  // namespace nibwell_toolkit
