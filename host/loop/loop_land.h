// The exact-landing search: codes over a stretch that end on a given coder state.
#pragma once

#include <stdint.h>

#include "loop/loop_reach.h"

namespace nibwell_toolkit::loop {

// How the landing search chooses the states it keeps each sample: the
// `width` best by rank (1 .. 65536), where a state's rank is its cost plus
// the error of a greedy continuation over the next `look` samples, and of
// them first the `per_index` best of each step index (0: by rank alone).
// Ranks and diversity keep states ready for a jump through the stretch
// before it; the seam of a loop often is one. Each state tries the
// `near_codes` codes on each side of the nearest code's delta (the largest
// not past the sample and the next: 1 tries those two), the two largest
// and the smallest of the other sign (0: all 16), and all 16 when none of
// those still reaches the target.
struct Beam {
    int32_t width = 128;
    int32_t per_index = 1;
    int32_t look = 1;
    int32_t near_codes = 2;  // not `near`: windows.h defines it
};

// Chooses codes for samples[0 .. count - 1], decoded from (predictor,
// step_index), whose final state is the target `reach` was built for, with
// the least squared error the beam finds. It merges equal states and keeps
// only states that still reach the target in the codes left, so it never
// runs dry: it fails only when the start itself cannot reach the target in
// count codes.
// count >= 1, and at most reach.max_r() unless every state reaches the
// target by then. Writes codes[0 .. count - 1] and *error on NIBWELL_OK;
// NIBWELL_ERR_ARG when the start cannot reach the target (or for a bad
// beam); NIBWELL_ERR_NOMEM.
int32_t land(const Reach &reach, const int32_t *samples, int64_t count, int32_t predictor,
             int32_t step_index, const Beam &beam, uint8_t *codes, double *error);

}  // namespace nibwell_toolkit::loop
