// Quantile searches over cost arrays, for the pruned expansion's bound and the threshold.
#pragma once

namespace nibwell {

// Every array holds 1 .. kMaxCandidates (1,024) values.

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
// either sign. Uses a and parts (2 * 1,024 doubles, apart from a) as scratch
// and leaves a in no particular order.
double kth_lowest(double *a, int n, int k, double *parts);

// Copies n costs into `to`; true when none of them is NaN.
bool copy_costs(const double *from, int n, double *to);

}  // namespace nibwell
