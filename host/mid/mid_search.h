// The middle search: a few survivors spread over step indices, ranked by a short lookahead.
#pragma once

#include <cstdint>

#include "mid/mid_params.h"

namespace nibwell_toolkit::mid {

// Samples are committed in spans of this many: the cheapest survivor's path
// is written and the search goes on from it alone. A call split at
// multiples of the span gives the codes of one call.
constexpr int64_t kSpan = 4096;

// Encodes count samples from (predictor, step_index) with settings p (as
// parse leaves them). weights (NULL: 1.0 each) must be finite and not
// negative. Codes and state_out (predictor, step index) are written only on
// NIBWELL_OK; NIBWELL_ERR_ARG for a step index outside 0 .. 88 or a bad weight;
// NIBWELL_ERR_NOMEM when the span's work buffer (about 2 * width * 4096 bytes
// plus 30 KiB, and 56 KiB more with cheap=4 or more) cannot be had.
// Samples may be any 32-bit value.
int32_t encode(const Params &p, const int32_t *samples, const double *weights, int64_t count,
               int32_t predictor, int32_t step_index, uint8_t *codes, int32_t *state_out);

}  // namespace nibwell_toolkit::mid
