// Offering a candidate set to the host's selection callback and checking the answer.
#pragma once

#include <cstdint>

#include "nibwell.h"
#include "workspace.h"

namespace nibwell {

// Writes the costs of `set` in key order to costs_out, counts and calls the
// callback, and checks the K answers in order: distinct, in 0 .. n-1, and with
// bound_check, of cost at most `bound` (NaN fails). On IMA_OK ws.selected holds
// the chosen positions in the host's order. A null callback is a refusal
// (IMA_ERR_CALLBACK) that is not counted, since nothing is called.
int32_t select_by_host(search_workspace &ws, candidate_set &set, int k, double *costs_out,
                       const int64_t *selection_in, ima_select_fn select, bool bound_check,
                       double bound, ima_wide_stats *stats);

// The same offer of the states of the last lean expansion (arrivals.h):
// their costs go out in one block, and on IMA_OK selected[0 .. K-1] holds
// the chosen states as places in key order, in the host's order.
int32_t select_arrivals_by_host(arrival_space &sp, int k, double *costs_out,
                                const int64_t *selection_in, ima_select_fn select, bool bound_check,
                                double bound, ima_wide_stats *stats, int32_t *selected);

}  // namespace nibwell
