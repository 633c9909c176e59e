// Wide search encoder: K surviving paths, weighted costs, host-chosen survivors.
#pragma once

#include <cstdint>

#include "nibwell.h"

namespace nibwell {

// Same contract as the exported ima_wide.
int32_t encode_wide(const int32_t *samples, const double *weights, int64_t count, int32_t predictor,
                    int32_t step_index, int32_t survivors, int32_t prune, double *costs_out,
                    const int64_t *selection_in, ima_select_fn select, uint8_t *codes,
                    int32_t *state_out, ima_wide_stats *stats);

}  // namespace nibwell
