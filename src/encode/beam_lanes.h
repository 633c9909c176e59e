// The beam encoder's common sample in SIMD lanes, run from the general path.
#pragma once

#include <cstdint>

#include "beam.h"
#include "beam_parts.h"

namespace nibwell {

#if defined(NIBWELL_SSE2)
// From sample j < n, while the lanes apply: encodes the samples with the four
// paths pred, step and cost (ascending cost by slot, every slot live), writes
// their trace rows at trace_parent and trace_code + 4 * j on, and returns the
// first sample not encoded, with the paths as they stand before it. Returns
// j, changing nothing, where the paths' costs lie too far apart for the lanes.
// lanes is sse2 or sse41, available.
int64_t run_lanes(beam_lanes lanes, const int32_t *samples, int64_t j, int64_t n, int32_t *pred,
                  int32_t *step, uint64_t *cost, uint8_t *trace_parent, uint8_t *trace_code);
#endif

}  // namespace nibwell
