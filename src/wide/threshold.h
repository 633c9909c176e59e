// Fast-mode selection: the K cheapest by threshold when the boundary is not tied.
#pragma once

#include <cstdint>

#include "workspace.h"

namespace nibwell {

// For a set of more than K candidates: e = the (K+1)-th lowest cost and h =
// the K-th lowest. With a NaN cost among them, e is select_kth's value and h
// the running maximum of the first K it leaves (a leading NaN stays). Uses
// ws.scratch.
void threshold_costs(search_workspace &ws, const candidate_set &set, int k, double *h, double *e);

// Takes, in position order, the candidates of cost at most h (NaN is never
// taken). Exactly K must qualify: IMA_OK with chosen[0 .. K-1], otherwise
// IMA_ERR_SELECTION.
int32_t select_by_threshold(const candidate_set &set, int k, double h, int32_t *chosen);

}  // namespace nibwell
