/* K cheapest of up to 1,024 costs, in (cost, index) order, without a full sort. */
#include "selector.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#define MAX_COSTS 1024

static _Thread_local const double *bound_costs;
static _Thread_local int64_t *bound_selection;
static _Thread_local int32_t bound_k;
static _Thread_local uint64_t keys[MAX_COSTS], work[MAX_COSTS];
static _Thread_local uint64_t split[2][MAX_COSTS], packed[2][MAX_COSTS];
static _Thread_local int64_t chosen[MAX_COSTS + 1], tied[MAX_COSTS + 1];
static _Thread_local uint16_t index_of[MAX_COSTS + 4];
static _Thread_local uint16_t bucket_of[MAX_COSTS], in_buckets[MAX_COSTS];

void nw_cheapest_bind(const double *costs, int64_t *selection, int32_t k) {
    bound_costs = costs;
    bound_selection = selection;
    bound_k = k;
}

/* Unsigned integers in the order of the costs, so that equality and order
 * are total: -0 and +0 map to one key, every NaN to the largest. */
static uint64_t order_key(double c) {
    const double z = c + 0.0;
    uint64_t b, key;
    memcpy(&b, &z, sizeof b);
    key = b ^ ((uint64_t)(-(int64_t)(b >> 63)) | 0x8000000000000000ull);
    return c == c ? key : UINT64_MAX; /* no branch: a conditional move */
}

/* select_kth_key for a short range, where a partition in place with
 * branches is quicker: reorders a. Median-of-three pivots and crossing
 * partitions, so runs of equal keys split evenly. */
static uint64_t select_kth_key_short(uint64_t *a, int64_t n, int64_t k) {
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

/* Value at position k of a sorted a[0 .. n-1]. Each round splits the range
 * into below / equal / above a median-of-three pivot, out of place and
 * without a branch per element (a store feeds no later load), and goes on in
 * the part that holds position k; the parts rotate through a and two buffers. */
static uint64_t select_kth_key(uint64_t *a, int64_t n, int64_t k) {
    uint64_t *src = a, *spare[2];
    if (n <= 64) return select_kth_key_short(a, n, k);
    spare[0] = split[0];
    spare[1] = split[1];
    while (n > 1) {
        const uint64_t x = src[0], y = src[n / 2], z = src[n - 1];
        const uint64_t small = x < y ? x : y, large = x < y ? y : x;
        const uint64_t capped = large < z ? large : z;
        const uint64_t pivot = small < capped ? capped : small;
        uint64_t *below = spare[0], *above = spare[1];
        int64_t i, nb = 0, na = 0;
        for (i = 0; i < n; ++i) {
            const uint64_t v = src[i];
            below[nb] = v;
            above[na] = v;
            nb += v < pivot;
            na += v > pivot;
        }
        if (k < nb) {
            spare[0] = src;
            src = below;
            n = nb;
        } else if (k >= n - na) {
            k -= n - na;
            spare[1] = src;
            src = above;
            n = na;
        } else {
            return pivot;
        }
    }
    return src[0];
}

/* Bottom-up merge sort of the distinct integers packed[0][0 .. b-1]; returns
 * the buffer that holds them in order. Each step takes the smaller head
 * without a branch. */
static void order_pair(uint64_t *a, uint64_t *b) {
    const uint64_t x = *a, y = *b;
    *a = x < y ? x : y;
    *b = x < y ? y : x;
}

static const uint64_t *merge_sort(int64_t b) {
    uint64_t *from = packed[0], *to = packed[1], *t;
    int64_t width, q;
    /* Runs of four by a sorting network; a short last run by three pairs. */
    for (q = 0; q + 4 <= b; q += 4) {
        uint64_t *r = from + q;
        order_pair(r, r + 1);
        order_pair(r + 2, r + 3);
        order_pair(r, r + 2);
        order_pair(r + 1, r + 3);
        order_pair(r + 1, r + 2);
    }
    if (b - q > 1) order_pair(from + q, from + q + 1);
    if (b - q > 2) {
        order_pair(from + q + 1, from + q + 2);
        order_pair(from + q, from + q + 1);
    }
    for (width = 4; width < b; width *= 2, t = from, from = to, to = t) {
        int64_t lo;
        for (lo = 0; lo < b; lo += 2 * width) {
            const int64_t mid = lo + width < b ? lo + width : b;
            const int64_t hi = lo + 2 * width < b ? lo + 2 * width : b;
            int64_t i = lo, j = mid, o = lo;
            while (i < mid && j < hi) {
                const uint64_t x = from[i], y = from[j];
                const int64_t right = -(int64_t)(y < x); /* all ones: take y */
                to[o++] = x ^ ((x ^ y) & (uint64_t)right);
                i += 1 + right;
                j -= right;
            }
            while (i < mid) to[o++] = from[i++];
            while (j < hi) to[o++] = from[j++];
        }
    }
    return from;
}

/* The K cheapest of the m gathered keys by buckets of equal width over
 * their range, about one key to two buckets: every key in the buckets up to
 * the one where the count reaches K is placed, bucket by bucket in index
 * order (one stable counting pass), and an insertion sort by key, which
 * moves keys only within their bucket, leaves them in (key, index) order.
 * Returns 0, having written nothing, where a bucket holds so many keys that
 * the insertion sort could grow quadratic (a range stretched by outliers). */
static int take_by_buckets(int64_t m, int32_t k) {
    enum { MAX_BUCKET_BITS = 11, CROWDED = 64 };
    uint16_t start[(1 << MAX_BUCKET_BITS) + 2];
    uint64_t lo = keys[0], hi = keys[0], range;
    int64_t i, j, b, taken = 0;
    int bits = 0, range_bits = 0, shift;
    uint16_t crowd = 0;
    for (i = 1; i < m; ++i) {
        lo = keys[i] < lo ? keys[i] : lo;
        hi = keys[i] > hi ? keys[i] : hi;
    }
    range = hi - lo;
    while (bits < MAX_BUCKET_BITS && ((int64_t)1 << bits) < 2 * m) ++bits;
    while (range_bits < 64 && (range >> range_bits) != 0) ++range_bits;
    shift = range_bits > bits ? range_bits - bits : 0;
    memset(start, 0, sizeof(uint16_t) * (size_t)((range >> shift) + 2));
    for (i = 0; i < m; ++i) {
        const uint16_t d = (uint16_t)((keys[i] - lo) >> shift);
        bucket_of[i] = d;
        ++start[d];
    }
    /* Counts into starts up to the bucket where K is reached; m >= K, so
     * it exists. */
    for (b = 0;; ++b) {
        const uint16_t c = start[b];
        crowd = c > crowd ? c : crowd;
        start[b] = (uint16_t)taken;
        taken += c;
        if (taken >= k) break;
    }
    if (crowd > CROWDED) return 0;
    for (i = 0; i < m; ++i) {
        /* A branch, not a common place for the rest: costs come in runs of
         * cheap and dear, and one counter for all the dear ones would chain
         * every store to the one before. */
        const uint16_t d = bucket_of[i];
        if (d <= b) in_buckets[start[d]++] = (uint16_t)i;
    }
    for (i = 1; i < taken; ++i) {
        const uint16_t v = in_buckets[i];
        const uint64_t key = keys[v];
        for (j = i; j > 0 && keys[in_buckets[j - 1]] > key; --j) in_buckets[j] = in_buckets[j - 1];
        in_buckets[j] = v;
    }
    for (i = 0; i < k; ++i) bound_selection[i] = index_of[in_buckets[i]];
    return 1;
}

int32_t nw_cheapest_select(int64_t n) {
    enum { SAMPLE = 32 };
    const int32_t k = bound_k;
    uint64_t sample[SAMPLE], h, low = UINT64_MAX, sure = 0;
    double sample_cost[SAMPLE], pivot = 0;
    int64_t i, j, m = 0, below = 0, equal = 0;
    int take_all = 1, has_sure = 0;
    if (k < 1 || n <= k || n > MAX_COSTS) return 0;
    /* A pivot a little above where the K-th cost should fall, from a sorted
     * sample of 32 costs, so that few costs are at or below it. */
    if (n > 4 * SAMPLE) {
        const int64_t r = (int64_t)k * SAMPLE / n + 2, at = r < SAMPLE ? r : SAMPLE - 1;
        /* Only the at + 1 lowest of the sample are kept in order. */
        for (i = 0; i < SAMPLE; ++i) {
            const double c = bound_costs[i * n / SAMPLE];
            const uint64_t v = order_key(c);
            if (i > at && sample[at] <= v) continue;
            for (j = i > at ? at : i; j > 0 && sample[j - 1] > v; --j) {
                sample[j] = sample[j - 1];
                sample_cost[j] = sample_cost[j - 1];
            }
            sample[j] = v;
            sample_cost[j] = c;
        }
        pivot = sample_cost[at];
        sure = sample[r > 3 ? r - 4 : 0]; /* where the K-th is expected, less one sample */
        take_all = pivot != pivot;        /* a NaN pivot would keep nothing */
    }
    /* One pass over the costs, compared as doubles (for numbers that is the
     * order of the keys, and a NaN is never at or below the pivot): the
     * indices of those at or below the pivot, in index order, gathered
     * without branches. */
    if (!take_all) {
        i = 0;
#if defined(__SSE2__)
        {
            /* Four costs per step: the lanes at or below the pivot, in order,
             * from a table by their mask. */
            /* Four 16-bit lanes to a word: the lanes at or below the pivot,
             * in order, from a table by their mask, stored in one write. */
#define LANES(a, b, c, d) \
    ((uint64_t)(a) | (uint64_t)(b) << 16 | (uint64_t)(c) << 32 | (uint64_t)(d) << 48)
            static const uint64_t lane[16] = {
                LANES(0, 0, 0, 0), LANES(0, 0, 0, 0), LANES(1, 0, 0, 0), LANES(0, 1, 0, 0),
                LANES(2, 0, 0, 0), LANES(0, 2, 0, 0), LANES(1, 2, 0, 0), LANES(0, 1, 2, 0),
                LANES(3, 0, 0, 0), LANES(0, 3, 0, 0), LANES(1, 3, 0, 0), LANES(0, 1, 3, 0),
                LANES(2, 3, 0, 0), LANES(0, 2, 3, 0), LANES(1, 2, 3, 0), LANES(0, 1, 2, 3)};
#undef LANES
            static const int8_t taken[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
            const __m128d p = _mm_set1_pd(pivot);
            for (; i + 4 <= n; i += 4) {
                const int mask = _mm_movemask_pd(_mm_cmple_pd(_mm_loadu_pd(bound_costs + i), p)) |
                                 _mm_movemask_pd(_mm_cmple_pd(_mm_loadu_pd(bound_costs + i + 2), p))
                                     << 2;
                const uint64_t at = lane[mask] + (uint64_t)i * 0x0001000100010001ull;
                memcpy(index_of + m, &at, sizeof at);
                m += taken[mask];
            }
        }
#endif
        for (; i < n; ++i) {
            index_of[m] = (uint16_t)i;
            m += bound_costs[i] <= pivot;
        }
        take_all = m < k; /* the sample misled (rare) */
        has_sure = !take_all;
    }
    if (take_all) {
        for (i = 0; i < n; ++i) index_of[i] = (uint16_t)i;
        m = n;
    }
    for (i = 0; i < m; ++i) keys[i] = order_key(bound_costs[index_of[i]]);
    if (take_by_buckets(m, k)) return 1;
    {
        /* Where fewer than K keys are at or below the lower sample, all of
         * them are chosen and the K-th is found among the rest alone. */
        int64_t at_most = k, rest = 0;
        if (has_sure) {
            at_most = 0;
            for (i = 0; i < m; ++i) {
                work[rest] = keys[i];
                at_most += keys[i] <= sure;
                rest += keys[i] > sure;
            }
        }
        if (at_most < k) {
            h = select_kth_key(work, rest, k - 1 - at_most);
        } else {
            for (i = 0; i < m; ++i) work[i] = keys[i];
            h = select_kth_key(work, m, k - 1);
        }
    }
    /* Those below the K-th key (fewer than K), then those equal to it, each
     * in index order; every cost below the K-th is at or below the pivot. */
    for (i = 0; i < m; ++i) {
        const uint64_t v = keys[i];
        chosen[below] = i;
        tied[equal] = i;
        below += v < h;
        equal += v == h;
        low = v < low ? v : low;
    }
    if (below > 1 && h - low < (uint64_t)1 << 53) {
        /* Keys that close together leave room for the index below them, so
         * one integer per entry orders by key and then index: a merge sort
         * of those, with no branch on the data. */
        for (i = 0; i < below; ++i)
            packed[0][i] = (keys[chosen[i]] - low) << 10 | (uint64_t)index_of[chosen[i]];
        {
            const uint64_t *sorted = merge_sort(below);
            for (i = 0; i < below; ++i) bound_selection[i] = (int64_t)(sorted[i] & 1023);
        }
    } else {
        /* Stable insertion sort of those below by key. */
        for (i = 1; i < below; ++i) {
            const int64_t v = chosen[i];
            for (j = i; j > 0 && keys[chosen[j - 1]] > keys[v]; --j) chosen[j] = chosen[j - 1];
            chosen[j] = v;
        }
        for (i = 0; i < below; ++i) bound_selection[i] = index_of[chosen[i]];
    }
    /* The ties follow them. */
    for (j = 0; i < k; ++i, ++j) bound_selection[i] = index_of[tied[j]];
    return 1;
}
