// Greedy encoder: nearest reconstruction, one sample at a time.
#pragma once

#include <cstdint>

namespace nibwell {

// Same contract as the exported ima_greedy.
int32_t encode_greedy(const int32_t *samples, int64_t count, int32_t predictor, int32_t step_index,
                      uint8_t *codes, int32_t *state_out);

}  // namespace nibwell
