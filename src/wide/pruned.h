// Pruned expansion of fast mode, and the quantile searches it and the threshold use.
#pragma once

#include <cstdint>

#include "workspace.h"

namespace nibwell {

// The value at position k (0 <= k < n) of a sorted ascending. Reorders a so
// that, among values that are not NaN, nothing before k is greater than a[k]
// and nothing after it is smaller. NaN values never send it outside a.
double select_kth(double *a, int n, int k);

// The same value as select_kth for an array without NaN, by a three-way
// quickselect without a branch per element (select_kth mispredicts on nearly
// every comparison) whose pivot comes from a few samples, finished by one
// pass once k lies within four of an end. Larger arrays are first narrowed to
// one bucket of [min, max]; with SSE2, at most 32 values (from the start, or
// once narrowed) go to a sorting network instead. A zero may come back with
// either sign. Uses a as scratch and leaves it in no particular order.
double kth_lowest(double *a, int n, int k);

// Copies n costs into `to`; true when none of them is NaN.
bool copy_costs(const double *from, int n, double *to);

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
