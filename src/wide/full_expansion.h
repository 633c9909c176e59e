// Full expansion of the wide search: every code of every survivor into one candidate set.
#pragma once

#include <cstdint>

#include "workspace.h"

namespace nibwell {

// The sixteen reconstructions and costs of one survivor, in code order:
// r[c] = reconstruct(p, delta_table[s][c]) and v[c] = candidate_cost(parent,
// r[c], x, w), bit for bit. Vectorised where SSE2 is on.
void expand_row(int32_t p, int32_t s, double parent, int32_t x, double w, int32_t *r, double *v);

// Every code of every survivor, survivor-major and code-minor: this order
// decides every equal-cost merge. From eight survivors on, the arrivals are
// merged by a stable sort of their keys rather than through the index, so
// the set comes out sorted (key_order filled, sorted 1) and the index empty
// for the new generation; insert_candidate is not used on a set filled here.
void expand_full(search_workspace &ws, const survivor_set &survivors, int32_t x, double w,
                 candidate_set &set);

}  // namespace nibwell
