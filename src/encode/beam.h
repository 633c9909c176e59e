// Beam encoder: four paths by summed squared error, committed chunk by chunk.
#pragma once

#include <cstdint>

#include "tables/tables.h"

namespace nibwell {

// Same contract as the exported ima_beam4, on the fastest kernel that this
// build and processor offer.
int32_t encode_beam4(const int32_t *samples, int64_t count, int32_t predictor, int32_t step_index,
                     int64_t chunk, uint8_t *codes, int32_t *state_out);

// The kernels of the common sample: none (the general path for every sample),
// SSE2, or SSE4.1. Every kernel gives the same codes and state.
enum class beam_lanes { none, sse2, sse41 };
// Whether this build and processor can run the kernel.
bool beam_lanes_available(beam_lanes lanes);
// encode_beam4 on the given kernel, which must be available.
int32_t encode_beam4_using(beam_lanes lanes, const int32_t *samples, int64_t count,
                           int32_t predictor, int32_t step_index, int64_t chunk, uint8_t *codes,
                           int32_t *state_out);

// Building blocks of the encoder, exposed for tests.
// Whether two of keys[0 .. 11] are equal.
bool beam_keys_collide(const int32_t *keys);
// bracket_position(step_index, x), from one comparison of the whole row.
int beam_bracket(int step_index, int32_t x);
#if defined(NIBWELL_SSE2)
// The common sample's merge and selection: twelve candidates, k of path k / 3,
// reaching the states keys[k] (bits 0 .. 23; the top byte is ignored) at the
// costs costs[k] < 2^26, a later candidate of a state never costing less than
// an earlier one (as in the encoder). chosen[i] is the candidate that takes
// slot i. False when fewer than four states are reached. lanes: the network of
// that kernel (sse2 or sse41, available).
bool beam_select_fast(const int32_t *keys, const uint32_t *costs, int *chosen, beam_lanes lanes);
#endif

}  // namespace nibwell
