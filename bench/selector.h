/* The bundled selection callback for ima_wide: the K cheapest candidates. */
#ifndef NIBWELL_BENCH_SELECTOR_H
#define NIBWELL_BENCH_SELECTOR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Names the arrays that the next ima_wide call on this thread passes as
 * costs_out and selection_in, and its survivor count K. */
void nw_cheapest_bind(const double *costs, int64_t *selection, int32_t k);

/* An ima_select_fn: writes the indices of the K cheapest of the n costs,
 * cheapest first and, among equal costs, lowest index first (-0 equals +0;
 * NaN ranks after every number). Expected linear time, no sort of the n: a
 * pivot from a small sorted sample, one pass that gathers the keys at or
 * below it, and a bucket pass over those that places the cheapest in order
 * (a quickselect of the K-th and a sort of the K chosen where the buckets
 * are crowded).
 * Returns 1, or 0 (refusing) when n is not in K+1 .. 1024. */
int32_t nw_cheapest_select(int64_t n);

#ifdef __cplusplus
}
#endif

#endif
