// The two wide-search encoders of nibwell_encode: fast mode with the K cheapest, plain mode with a
// policy.
#ifndef NIBWELL_TOOLKIT_SEARCH_WIDE_DRIVERS_H
#define NIBWELL_TOOLKIT_SEARCH_WIDE_DRIVERS_H

#include <stdint.h>

#include "nibwell_host.h"
#include "search/policy.h"

namespace nibwell_toolkit {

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

// For tests of the mirror's checks: alters, on this thread, what the module
// offered (n and its costs, at the mirror's sample t) or returned (codes and
// final state) before the mirror compares them. Null hooks change nothing.
struct mirror_faults {
    void (*offer)(int64_t t, int64_t *n, double *costs);
    void (*result)(int64_t count, uint8_t *codes, int32_t *state);
};
void set_mirror_faults(const mirror_faults *faults);

// checked: compare every offer and the result with the mirror's own search.
int32_t encode_wide_plain(const wide_job &job, const policy_choice &policy, bool checked);

}  // namespace nibwell_toolkit

#endif
