// The per-block choice of the starting step index: a greedy pre-pass from all
// 89 indices ranks them, and the real encoder confirms the best few.
#ifndef NIBWELL_HOST_INDEX_SEARCH_H
#define NIBWELL_HOST_INDEX_SEARCH_H

#include <stdint.h>

namespace nibwell_host {

// Indices the real encoder tries per block.
constexpr int32_t kConfirmedIndices = 3;

// Samples from the start of a block that the pre-pass codes: the start index
// matters while the step adapts, and little after.
constexpr int64_t kPrepassSamples = 24;

// Writes the kConfirmedIndices starting indices whose greedy coding of
// samples[1 .. min(n, kPrepassSamples + 1) - 1] from predictor samples[0]
// has the least squared error, best first (ties: the lower index). n >= 2.
void rank_start_indices(const int32_t *samples, int64_t n, int32_t *best);

// Squared error of codes[0 .. n - 2] decoded from (samples[0], step_index)
// against samples[1 .. n - 1]; *end_index receives the step index after them.
int64_t coded_error(const int32_t *samples, int64_t n, int32_t step_index, const uint8_t *codes,
                    int32_t *end_index);

}  // namespace nibwell_host

#endif
