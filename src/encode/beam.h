// Beam encoder: four paths by summed squared error, committed chunk by chunk.
#pragma once

#include <cstdint>

namespace nibwell {

// Same contract as the exported ima_beam4.
int32_t encode_beam4(const int32_t *samples, int64_t count, int32_t predictor, int32_t step_index,
                     int64_t chunk, uint8_t *codes, int32_t *state_out);

// Building blocks of the encoder, exposed for tests.
// Whether two of keys[0 .. 11] are equal.
bool beam_keys_collide(const int32_t *keys);
// bracket_position(step_index, x), from one comparison of the whole row.
int beam_bracket(int step_index, int32_t x);

}  // namespace nibwell
