// Pruned expansion of fast mode: only the candidates that can be among the K + 1 cheapest.
#pragma once

#include <cstdint>

#include "workspace.h"

namespace nibwell {

// Fills `set` with only the candidates that can be among the K + 1 cheapest
// states: every state whose lowest cost is at most the (K+1)-th lowest bracket
// cost, with exactly the cost, tag and tie mark a full expansion gives it.
// Returns false (declined) when that cannot be assured or saves nothing;
// the caller then expands in full. An accepted set holds at least K + 1
// candidates; from_full is 0.
bool expand_pruned(search_workspace &ws, const survivor_set &survivors, int32_t x, double w, int k,
                   candidate_set &set);

// The K-th lowest (h) and (K+1)-th lowest (e) cost of an accepted set, where
// the expansion found them on its way: known only for a set of K + 1
// candidates without NaN, and then the values threshold_costs gives. Where h
// is below e, above_h is the position of the one candidate dearer than h, so
// that the threshold take is every other position.
struct boundary_costs {
    bool known;
    double h, e;
    int above_h;
};

// expand_pruned, and where it can, the set's boundary costs.
bool expand_pruned(search_workspace &ws, const survivor_set &survivors, int32_t x, double w, int k,
                   candidate_set &set, boundary_costs *boundary);

}  // namespace nibwell
