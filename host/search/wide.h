// The two wide-search encoders of nibwell_encode: fast mode with the K cheapest, plain mode with a
// policy.
#ifndef NIBWELL_HOST_SEARCH_WIDE_H
#define NIBWELL_HOST_SEARCH_WIDE_H

#include <stdint.h>

#include "nibwell.h"
#include "search/policy.h"

namespace nibwell {

// One channel to encode; weights are never NULL here.
struct wide_job {
    const int32_t *samples;
    const double *weights;
    int64_t count;
    int32_t predictor;
    int32_t step_index;
    int32_t k;
    uint8_t *codes;
    int32_t *state_out;
    ima_wide_stats *stats;
};

int32_t encode_wide_fast(const wide_job &job);

// checked: compare every offer and the result with the mirror's own search.
int32_t encode_wide_plain(const wide_job &job, const policy_choice &policy, bool checked);

}  // namespace nibwell

#endif
