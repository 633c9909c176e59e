// Beam encoder: four paths by summed squared error, committed chunk by chunk.
#pragma once

#include <cstdint>

namespace nibwell {

// Same contract as the exported ima_beam4.
int32_t encode_beam4(const int32_t *samples, int64_t count, int32_t predictor, int32_t step_index,
                     int64_t chunk, uint8_t *codes, int32_t *state_out);

}  // namespace nibwell
