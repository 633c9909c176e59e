/* K cheapest of up to 1,024 costs, in (cost, index) order, without a full sort. */
#include "selector.h"

#include <string.h>

#define MAX_COSTS 1024

static _Thread_local const double *bound_costs;
static _Thread_local int64_t *bound_selection;
static _Thread_local int32_t bound_k;
static _Thread_local uint64_t keys[MAX_COSTS], work[MAX_COSTS];
static _Thread_local int64_t chosen[MAX_COSTS + 1];

void nw_cheapest_bind(const double *costs, int64_t *selection, int32_t k) {
    bound_costs = costs;
    bound_selection = selection;
    bound_k = k;
}

/* Unsigned integers in the order of the costs, so that equality and order
 * are total: -0 and +0 map to one key, every NaN to the largest. */
static uint64_t order_key(double c) {
    uint64_t b;
    if (c != c) return UINT64_MAX;
    c += 0.0;
    memcpy(&b, &c, sizeof b);
    return (b >> 63) ? ~b : b | 0x8000000000000000ull;
}

/* Value at position k of a sorted a[0 .. n-1]; reorders a. Median-of-three
 * pivots and crossing partitions, so runs of equal keys split evenly. */
static uint64_t select_kth_key(uint64_t *a, int64_t n, int64_t k) {
    int64_t lo = 0, hi = n - 1;
    while (hi > lo) {
        int64_t mid = lo + (hi - lo) / 2, i = lo, j = hi;
        uint64_t v, t;
        if (a[lo] > a[mid]) t = a[lo], a[lo] = a[mid], a[mid] = t;
        if (a[lo] > a[hi]) t = a[lo], a[lo] = a[hi], a[hi] = t;
        if (a[mid] > a[hi]) t = a[mid], a[mid] = a[hi], a[hi] = t;
        v = a[mid];
        do {
            while (a[i] < v) ++i;
            while (a[j] > v) --j;
            if (i > j) break;
            t = a[i], a[i] = a[j], a[j] = t;
            ++i;
            --j;
        } while (i <= j);
        if (k <= j)
            hi = j;
        else if (k >= i)
            lo = i;
        else
            break;
    }
    return a[k];
}

int32_t nw_cheapest_select(int64_t n) {
    const int32_t k = bound_k;
    int64_t i, below = 0, j;
    uint64_t h;
    if (k < 1 || n <= k || n > MAX_COSTS) return 0;
    for (i = 0; i < n; ++i) work[i] = keys[i] = order_key(bound_costs[i]);
    h = select_kth_key(work, n, k - 1);
    /* Everything below the K-th key (fewer than K), then keys equal to it, in
     * index order; written without branches, the count says what is kept. */
    for (i = 0; i < n; ++i) {
        chosen[below] = i;
        below += keys[i] < h;
    }
    for (i = 0, j = below; i < n; ++i) {
        chosen[j] = i;
        j += keys[i] == h;
    }
    /* Stable insertion sort of those below by key; the ties with the K-th key
     * already follow them in index order. */
    for (i = 1; i < below; ++i) {
        int64_t v = chosen[i], m;
        for (m = i; m > 0 && keys[chosen[m - 1]] > keys[v]; --m) chosen[m] = chosen[m - 1];
        chosen[m] = v;
    }
    for (i = 0; i < k; ++i) bound_selection[i] = chosen[i];
    return 1;
}
