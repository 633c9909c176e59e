// Pruned expansion: bracket codes give a cost bound; only codes within it are inserted.
#include "pruned.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace nibwell {

// Quickselect with median-of-three pivots and crossing indices. Each scan
// stops at an element for which its own comparison is false, and the pivot
// or the last swapped element is such an element, so NaN cannot run a scan
// past the range.
double select_kth(double *a, int n, int k) {
    int lo = 0, hi = n - 1;
    while (hi > lo) {
        const int mid = lo + (hi - lo) / 2;
        double t;
        if (a[lo] > a[mid]) t = a[lo], a[lo] = a[mid], a[mid] = t;
        if (a[lo] > a[hi]) t = a[lo], a[lo] = a[hi], a[hi] = t;
        if (a[mid] > a[hi]) t = a[mid], a[mid] = a[hi], a[hi] = t;
        const double v = a[mid];
        int i = lo, j = hi;
        do {
            while (a[i] < v) ++i;
            while (a[j] > v) --j;
            if (i > j) break;
            t = a[i], a[i] = a[j], a[j] = t;
            ++i;
            --j;
        } while (i <= j);
        if (k <= j) {
            hi = j;
        } else if (k >= i) {
            lo = i;
        } else {
            break;  // a[k] equals the pivot and is in place
        }
    }
    return a[k];
}

namespace {

// min and max as single instructions where SSE2 is on (the compiler tends to
// branch on a pair of selects); the same values as the selects otherwise.
inline double lower_of(double a, double b) {
#if defined(NIBWELL_SSE2)
    return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(b), _mm_set_sd(a)));  // b < a ? b : a
#else
    return b < a ? b : a;
#endif
}

inline double higher_of(double a, double b) {
#if defined(NIBWELL_SSE2)
    return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(b), _mm_set_sd(a)));  // b > a ? b : a
#else
    return b > a ? b : a;
#endif
}

inline void order_pair(double &a, double &b) {
    const double low = lower_of(a, b);
    b = higher_of(a, b);
    a = low;
}

// Position k (0 .. 3, or n - 4 .. n - 1) of a sorted a: one pass that keeps
// the four lowest (or highest) values seen in order, with no branch.
double near_end(const double *a, int n, int k) {
    double s0, s1, s2, s3;
    if (k < 4) {
        s0 = s1 = s2 = s3 = INFINITY;
        for (int i = 0; i < n; ++i) {
            double v = a[i], t;
            t = lower_of(s0, v), v = higher_of(s0, v), s0 = t;
            t = lower_of(s1, v), v = higher_of(s1, v), s1 = t;
            t = lower_of(s2, v), v = higher_of(s2, v), s2 = t;
            s3 = lower_of(s3, v);
        }
    } else {
        k = n - 1 - k;
        s0 = s1 = s2 = s3 = -INFINITY;
        for (int i = 0; i < n; ++i) {
            double v = a[i], t;
            t = higher_of(s0, v), v = lower_of(s0, v), s0 = t;
            t = higher_of(s1, v), v = lower_of(s1, v), s1 = t;
            t = higher_of(s2, v), v = lower_of(s2, v), s2 = t;
            s3 = higher_of(s3, v);
        }
    }
    return k == 0 ? s0 : (k == 1 ? s1 : (k == 2 ? s2 : s3));
}

#if defined(NIBWELL_SSE2)

// The small sizes are sorted as two columns, the lanes of M registers, by a
// network of pairwise min/max on whole registers (no branch, and each step
// orders both columns at once); position k of the two sorted columns is then
// taken by halving, as far as k needs, a bitonic merge of them. Padding with
// +inf leaves every position below n as it was.

// Both lanes of a and b put in order.
inline void order_lanes(__m128d &a, __m128d &b) {
    const __m128d low = _mm_min_pd(a, b);
    b = _mm_max_pd(a, b);
    a = low;
}

// One layer of a network: each listed pair of registers put in order.
template <int I, int J, int... more>
inline void layer(__m128d *r) {
    order_lanes(r[I], r[J]);
    if constexpr (sizeof...(more) > 0) layer<more...>(r);
}

// Optimal networks for 4 and 8 inputs, and Green's 60 comparators for 16,
// one layer a line.
inline void sort_columns(__m128d (&r)[4]) {
    layer<0, 1, 2, 3>(r);
    layer<0, 2, 1, 3>(r);
    layer<1, 2>(r);
}

inline void sort_columns(__m128d (&r)[8]) {
    layer<0, 2, 1, 3, 4, 6, 5, 7>(r);
    layer<0, 4, 1, 5, 2, 6, 3, 7>(r);
    layer<0, 1, 2, 3, 4, 5, 6, 7>(r);
    layer<2, 4, 3, 5>(r);
    layer<1, 4, 3, 6>(r);
    layer<1, 2, 3, 4, 5, 6>(r);
}

inline void sort_columns(__m128d (&r)[16]) {
    layer<0, 13, 1, 12, 2, 15, 3, 14, 4, 8, 5, 6, 7, 11, 9, 10>(r);
    layer<0, 5, 1, 7, 2, 9, 3, 4, 6, 13, 8, 14, 10, 15, 11, 12>(r);
    layer<0, 1, 2, 3, 4, 5, 6, 8, 7, 9, 10, 11, 12, 13, 14, 15>(r);
    layer<0, 2, 1, 3, 4, 10, 5, 11, 6, 7, 8, 9, 12, 14, 13, 15>(r);
    layer<1, 2, 3, 12, 4, 6, 5, 7, 8, 10, 9, 11, 13, 14>(r);
    layer<1, 4, 2, 6, 5, 8, 7, 10, 9, 13, 11, 14>(r);
    layer<2, 4, 3, 6, 9, 12, 11, 13>(r);
    layer<3, 5, 6, 8, 7, 9, 10, 12>(r);
    layer<3, 4, 5, 6, 7, 8, 9, 10, 11, 12>(r);
    layer<6, 7, 8, 9>(r);
}

// Lane masks for the tail loads of load_columns: 16 zeros, then 16 ones.
alignas(16) constexpr int64_t kKeepFrom16[32] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                                 0,  0,  0,  0,  0,  -1, -1, -1, -1, -1, -1,
                                                 -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// a[0 .. n-1], M < n <= 2M, into the 2M lanes of r, the rest +inf, without
// reading outside a or branching on n: the first M values load in place, the
// others by pairs counted back from the end, with the lanes that fall below
// M (already loaded) masked to +inf.
template <int M>
inline void load_columns(const double *a, int n, __m128d (&r)[M]) {
    const __m128d inf = _mm_set1_pd(INFINITY);
    for (int i = 0; i < M / 2; ++i) r[i] = _mm_loadu_pd(a + 2 * i);
    const int64_t *keep = kKeepFrom16 + (n - M + 14);
    for (int m = 0; m < M / 2; ++m) {
        const __m128d v = _mm_loadu_pd(a + (n - 2 - 2 * m));
        const __m128d in =
            _mm_castsi128_pd(_mm_loadu_si128(reinterpret_cast<const __m128i *>(keep - 2 * m)));
        r[M / 2 + m] = _mm_or_pd(_mm_and_pd(in, v), _mm_andnot_pd(in, inf));
    }
}

// One halving of a bitonic sequence X of length m held as z[j] = (X[j],
// X[m-1-j]), j < m/2: the lower (or upper) half, in the same arrangement
// for length m/2 in z[0 .. m/4-1].
template <int m, bool upper>
inline void halve_bitonic(__m128d *z) {
    for (int j = 0; j < m / 4; ++j) {
        const __m128d u = _mm_unpacklo_pd(z[j], z[m / 2 - 1 - j]);  // X[j], X[m/2-1-j]
        const __m128d v = _mm_unpackhi_pd(z[m / 2 - 1 - j], z[j]);  // X[m/2+j], X[m-1-j]
        z[j] = upper ? _mm_max_pd(u, v) : _mm_min_pd(u, v);
    }
}

template <int m>
inline void halve_toward(__m128d *z, int &k) {
    if (k < m / 2) {
        halve_bitonic<m, false>(z);
    } else {
        halve_bitonic<m, true>(z);
        k -= m / 2;
    }
}

// Position k of a[0 .. n-1], M < n <= 2M. The two sorted columns A and B
// give the bitonic lower half min(A[i], B[M-1-i]) and upper half max(A[i],
// B[M-1-i]) of their merge; halving the one that holds k, and so on down,
// leaves position k. The branches depend on k alone, the same for a whole call.
template <int M>
double select_small(const double *a, int n, int k) {
    __m128d r[M];
    load_columns<M>(a, n, r);
    sort_columns(r);
    __m128d z[M / 2];
    if (k < M) {
        for (int i = 0; i < M / 2; ++i)
            z[i] = _mm_min_pd(_mm_unpacklo_pd(r[i], r[M - 1 - i]),
                              _mm_unpackhi_pd(r[M - 1 - i], r[i]));
    } else {
        for (int i = 0; i < M / 2; ++i)
            z[i] = _mm_max_pd(_mm_unpacklo_pd(r[i], r[M - 1 - i]),
                              _mm_unpackhi_pd(r[M - 1 - i], r[i]));
        k -= M;
    }
    if constexpr (M >= 16) halve_toward<16>(z, k);
    if constexpr (M >= 8) halve_toward<8>(z, k);
    halve_toward<4>(z, k);
    const __m128d other = _mm_unpackhi_pd(z[0], z[0]);
    return _mm_cvtsd_f64(k ? _mm_max_sd(z[0], other) : _mm_min_sd(z[0], other));
}

#endif  // NIBWELL_SSE2

// From this many values on, kth_lowest first narrows the search by buckets,
// unless a network takes them all.
constexpr int kBucketSearchFrom = 24;
#if defined(NIBWELL_SSE2)
constexpr int kNetworkMost = 32;
#else
constexpr int kNetworkMost = 0;
#endif

// Position k of a sorted a, found by one counting pass over buckets that
// split [min, max] evenly, then among the values of k's bucket only. The
// bucket of v, floor((v - min) * scale), never decreases as v grows (each
// rounding step is monotone), so buckets hold consecutive runs of the sorted
// order. False where the span is not a finite number that the scale can
// divide (infinities, a span beyond double, a tiny one); the caller then
// searches as usual. *values receives the bucket's values, *kept their count
// and k becomes the position sought among them; where all values are equal,
// *kept is 0 and *out is the answer.
bool narrow_by_buckets(const double *a, int n, int &k, double *values, int *kept, double *out) {
    double lo = a[0], hi = a[0];
    int i = 1;
#if defined(NIBWELL_SSE2)
    __m128d lo2 = _mm_set1_pd(lo), hi2 = lo2;
    for (; i + 2 <= n; i += 2) {
        const __m128d v = _mm_loadu_pd(a + i);
        lo2 = _mm_min_pd(lo2, v);
        hi2 = _mm_max_pd(hi2, v);
    }
    lo = lower_of(_mm_cvtsd_f64(lo2), _mm_cvtsd_f64(_mm_unpackhi_pd(lo2, lo2)));
    hi = higher_of(_mm_cvtsd_f64(hi2), _mm_cvtsd_f64(_mm_unpackhi_pd(hi2, hi2)));
#endif
    for (; i < n; ++i) {
        lo = lower_of(lo, a[i]);
        hi = higher_of(hi, a[i]);
    }
    if (!(hi > lo)) {  // all equal
        *kept = 0;
        *out = lo;
        return true;
    }
    int buckets = 16;  // about n / 4, a power of two up to 256
    while (buckets < 256 && buckets * 4 < n) buckets *= 2;
    const double top = buckets - 1;
    const double scale = buckets / (hi - lo);
    if (!(scale < INFINITY) || !(scale > 0.0)) return false;
    uint16_t count[256];
    int32_t bucket_of[kMaxCandidates];
    std::memset(count, 0, sizeof(uint16_t) * static_cast<size_t>(buckets));
    i = 0;
#if defined(NIBWELL_SSE2)
    // (a - lo) * scale is 0 or more, as a >= lo; capped at the top bucket
    // before the conversion, so that it always fits.
    const __m128d lo2v = _mm_set1_pd(lo), scale2 = _mm_set1_pd(scale), top2 = _mm_set1_pd(top);
    for (; i + 2 <= n; i += 2) {
        const __m128d q = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(a + i), lo2v), scale2);
        const __m128i b2 = _mm_cvttpd_epi32(_mm_min_pd(q, top2));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(bucket_of + i), b2);
        ++count[bucket_of[i]];
        ++count[bucket_of[i + 1]];
    }
#endif
    for (; i < n; ++i) {
        const double q = (a[i] - lo) * scale;
        const int b = q < top ? static_cast<int>(q) : buckets - 1;
        bucket_of[i] = b;
        ++count[b];
    }
    int b = 0, before = 0;
    while (before + count[b] <= k) before += count[b++];
    int g = 0;
    for (i = 0; i < n; ++i) {
        values[g] = a[i];
        g += bucket_of[i] == b;
    }
    *kept = g;
    k -= before;
    return true;
}

}  // namespace

double kth_lowest(double *a, int n, int k) {
    // Each round splits the range into below / equal / above a pivot, out of
    // place so that no store feeds the next load, and goes on in the part
    // that holds position k, until k lies within four of an end of its part
    // (or, with SSE2, the part is small enough for a network).
    // The parts rotate through a and two buffers. The pivot is the one of
    // five spread samples whose rank among them is nearest k's, so that a
    // round usually leaves k near an end of its part.
    double one[kMaxCandidates], two[kMaxCandidates];
    double *src = a, *spare[2] = {one, two};
    if (n >= kBucketSearchFrom && n > kNetworkMost) {
        int kept;
        double all_equal = 0.0;
        if (narrow_by_buckets(a, n, k, one, &kept, &all_equal)) {
            if (kept == 0) return all_equal;
            src = one;
            spare[0] = a;
            n = kept;
        }
    }
    for (;;) {
#if defined(NIBWELL_SSE2)
        if (n <= kNetworkMost && n > 4) {
            if (n > 16) return select_small<16>(src, n, k);
            if (n > 8) return select_small<8>(src, n, k);
            return select_small<4>(src, n, k);
        }
#endif
        if (k < 4 || n - 1 - k < 4) return near_end(src, n, k);
        double q[5];
        for (int j = 0; j < 5; ++j) q[j] = src[(2 * j + 1) * n / 10];
        order_pair(q[0], q[1]), order_pair(q[3], q[4]), order_pair(q[2], q[4]);
        order_pair(q[2], q[3]), order_pair(q[0], q[3]), order_pair(q[0], q[2]);
        order_pair(q[1], q[4]), order_pair(q[1], q[3]), order_pair(q[1], q[2]);
        const int pick = (10 * k + 5) / (2 * n);  // 0 .. 4, as k < n
        const double pivot = q[pick];
        double *below = spare[0], *above = spare[1];
        int nb = 0, na = 0;
        for (int i = 0; i < n; ++i) {
            const double v = src[i];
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
}

bool copy_costs(const double *from, int n, double *to) {
    bool nan = false;
    for (int i = 0; i < n; ++i) {
        to[i] = from[i];
        nan |= from[i] != from[i];
    }
    return !nan;
}

namespace {

// The first pass only counts distinct states and keeps each one's lowest
// bracket cost (its tags would all be 0 and never set a tie mark), so only
// the key and the cost of a candidate are stored.
inline void merge_bracket_cost(search_workspace &ws, candidate_set &set, uint32_t k, double v) {
    key_index &ix = ws.index;
    const uint32_t generation = ix.generation;
    uint32_t slot = index_slot(k);
    while (ix.stamp[slot] == generation) {
        const int c = ix.slot_candidate[slot];
        if (set.key[c] == k) {
            if (set.cost[c] > v) set.cost[c] = v;
            return;
        }
        slot = (slot + 1) & (kIndexSlots - 1);
    }
    const int c = set.count++;
    ix.stamp[slot] = generation;
    ix.slot_candidate[slot] = static_cast<uint16_t>(c);
    set.key[c] = k;
    set.cost[c] = v;
}

// The positions lo .. hi - 1 of row delta around bracket position b whose
// costs do not exceed the bound, with their reconstructions and costs: each
// scan, down from b - 1 and up from b, stops at its first cost above the bound.
inline void scan_window(int32_t p, const int32_t *delta, double parent, int32_t x, double w, int b,
                        double bound, int32_t *r_at, double *v_at, int &lo, int &hi) {
    lo = hi = b;
    for (int j = b - 1; j >= 0; --j) {
        const int32_t r = reconstruct(p, delta[j]);
        const double v = candidate_cost(parent, r, x, w);
        if (v > bound) break;
        r_at[j] = r;
        v_at[j] = v;
        lo = j;
    }
    for (int j = b; j < 16; ++j) {
        const int32_t r = reconstruct(p, delta[j]);
        const double v = candidate_cost(parent, r, x, w);
        if (v > bound) break;
        r_at[j] = r;
        v_at[j] = v;
        hi = j + 1;
    }
}

// The operation step by step, for a sample at which a NaN cost can arise.
bool expand_pruned_any(search_workspace &ws, const survivor_set &survivors, int32_t x, double w,
                       int k, candidate_set &set) {
    // First pass: the two codes around the sample, to count states and bound.
    int bracket[kMaxSurvivors];
    new_generation(ws);
    set.count = 0;
    for (int i = 0; i < survivors.count; ++i) {
        const int32_t p = survivors.predictor[i];
        const int32_t s = survivors.step_index[i];
        const int b = bracket_position(s, saturating_diff(x, p));
        bracket[i] = b;
        for (int j = b - 1; j <= b; ++j) {
            if (j < 0 || j > 15) continue;
            const int32_t r = reconstruct(p, sorted_delta[s][j]);
            merge_bracket_cost(ws, set,
                               static_cast<uint32_t>(state_key(r, sorted_next_index[s][j])),
                               candidate_cost(survivors.cost[i], r, x, w));
        }
    }
    const int m = set.count;
    if (m <= k) return false;
    const bool finite_order = copy_costs(set.cost, m, ws.scratch);
    const double bound = finite_order ? kth_lowest(ws.scratch, m, k) : select_kth(ws.scratch, m, k);

    // Second pass: per survivor, the window of codes not dearer than the
    // bound, inserted in code order as the full expansion would.
    new_generation(ws);
    set.count = 0;
    for (int i = 0; i < survivors.count; ++i) {
        const int32_t p = survivors.predictor[i];
        const int32_t s = survivors.step_index[i];
        const double parent = survivors.cost[i];
        const int b = bracket[i];
        const int32_t *delta = sorted_delta[s];
        int32_t r_at[16];
        double v_at[16];
        int lo, hi;
        scan_window(p, delta, parent, x, w, b, bound, r_at, v_at, lo, hi);
        if (lo == hi) continue;
        // Code order: codes 0..7 have rising deltas, so they come in rising
        // position; codes 8..15 have falling deltas and come after them in
        // falling position.
        const int32_t *code = sorted_code[s];
        const int32_t *next = sorted_next_index[s];
        for (int j = lo; j < hi; ++j)
            if (code[j] < 8) insert_candidate(ws, set, i * 16 + code[j], r_at[j], next[j], v_at[j]);
        for (int j = hi - 1; j >= lo; --j)
            if (code[j] >= 8)
                insert_candidate(ws, set, i * 16 + code[j], r_at[j], next[j], v_at[j]);
    }
    set.sorted = 0;
    set.from_full = 0;
    // Without NaN costs at least K + 1 states are within the bound; with them
    // the count is not assured, and the threshold test needs more than K.
    return set.count > k;
}

// The first pass's windows: for survivor i, lanes 4i .. 4i + 3 hold sorted
// positions b - 2 .. b + 1 of its row (b its bracket position): the clamped
// reconstruction, the cost, the next step index, the code and the state key.
// The bracket codes are lanes 1 and 2; the outer lanes only tell whether the
// survivor's window reaches past them. A position outside the row has cost
// NaN, which no bound admits, and its other fields are those of the nearest
// position in the row.
struct bracket_windows {
    double v[4 * kMaxSurvivors];
    int32_t r[4 * kMaxSurvivors];
    int32_t next[4 * kMaxSurvivors];
    int32_t code[4 * kMaxSurvivors];
    int32_t key[4 * kMaxSurvivors];
    uint8_t state[4 * kMaxSurvivors];  // lanes 1 and 2: the arrival's bracket state
    uint8_t first[kMaxSurvivors];      // 4i + first_lane, set by the merge
    int bracket[kMaxSurvivors];
};

// Fills lanes 4i .. 4i + 3 for survivor i of bracket position b, the costs
// evaluated as candidate_cost evaluates them.
inline void fill_window(int32_t p, int32_t s, double parent, int32_t x, double w, int b,
                        bracket_windows &bw, int i) {
    const int32_t *delta = sorted_delta[s];
    const int at = 4 * i;
#if defined(NIBWELL_SSE2)
    // Inside the row and with p in 16 bits (every survivor but the start), a
    // sum fits in 32 bits and the saturating pack to 16 bits is the clamp;
    // the difference to x and its square are exact in double, and a key,
    // r * 89 + next + 2916352, fits in 32 bits.
    if (b >= 2 && b <= 14 && p >= -32768 && p <= 32767) {
        const __m128i sum = _mm_add_epi32(
            _mm_set1_epi32(p), _mm_loadu_si128(reinterpret_cast<const __m128i *>(delta + b - 2)));
        const __m128i packed = _mm_packs_epi32(sum, sum);
        const __m128i r = _mm_srai_epi32(_mm_unpacklo_epi16(packed, packed), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(bw.r + at), r);
        const __m128i next =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(sorted_next_index[s] + b - 2));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(bw.next + at), next);
        _mm_storeu_si128(
            reinterpret_cast<__m128i *>(bw.code + at),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(sorted_code[s] + b - 2)));
        // r * 89 = r * 64 + r * 16 + r * 8 + r, in wrapping 32-bit lanes.
        const __m128i r89 = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(r, 6), _mm_slli_epi32(r, 4)),
                                          _mm_add_epi32(_mm_slli_epi32(r, 3), r));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(bw.key + at),
                         _mm_add_epi32(_mm_add_epi32(r89, next), _mm_set1_epi32(2916352)));
        const __m128d xv = _mm_set1_pd(static_cast<double>(x)), wv = _mm_set1_pd(w);
        const __m128d cv = _mm_set1_pd(parent);
        const __m128d e0 = _mm_sub_pd(_mm_cvtepi32_pd(r), xv);
        const __m128d e1 = _mm_sub_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(r, r)), xv);
        _mm_storeu_pd(bw.v + at, _mm_add_pd(cv, _mm_mul_pd(_mm_mul_pd(e0, e0), wv)));
        _mm_storeu_pd(bw.v + at + 2, _mm_add_pd(cv, _mm_mul_pd(_mm_mul_pd(e1, e1), wv)));
        return;
    }
#endif
    for (int l = 0; l < 4; ++l) {
        const int j = b - 2 + l;
        const int in = j < 0 ? 0 : (j > 15 ? 15 : j);
        const int32_t r = reconstruct(p, delta[in]);
        const double v = candidate_cost(parent, r, x, w);
        bw.r[at + l] = r;
        bw.v[at + l] = j == in ? v : NAN;
        bw.next[at + l] = sorted_next_index[s][in];
        bw.code[at + l] = sorted_code[s][in];
        bw.key[at + l] = state_key(r, sorted_next_index[s][in]);
    }
}

// bracket_position(s, d): the number of entries of sorted_delta[s] below d.
// Where SSE2 is on, the whole row is compared at once; the entries below d
// form a prefix of the row, so the count is the first clear bit of the mask.
inline int bracket_of(int32_t s, int32_t d) {
#if defined(NIBWELL_SSE2)
    const __m128i dv = _mm_set1_epi32(d);
    const __m128i *row = reinterpret_cast<const __m128i *>(sorted_delta[s]);
    const __m128i a = _mm_cmplt_epi32(_mm_loadu_si128(row), dv);
    const __m128i b = _mm_cmplt_epi32(_mm_loadu_si128(row + 1), dv);
    const __m128i c = _mm_cmplt_epi32(_mm_loadu_si128(row + 2), dv);
    const __m128i e = _mm_cmplt_epi32(_mm_loadu_si128(row + 3), dv);
    const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, e));
    return __builtin_ctz(~static_cast<unsigned>(_mm_movemask_epi8(bytes)));
#else
    return bracket_position(s, d);
#endif
}

// The lane of survivor i's bracket code that the second pass inserts first,
// 1 or 2: of the two codes, the lower goes first.
inline int first_lane(const bracket_windows &bw, int i) {
    return 1 + (bw.code[4 * i + 1] > bw.code[4 * i + 2]);
}

// The distinct states of the bracket arrivals, each holding what the second
// pass leaves in its candidate when no survivor's window reaches past its
// bracket: merged in the second pass's order, a state's lowest cost, the
// lane of its first arrival at that cost and its tie mark are exactly
// insert_candidate's cost, tag and tie. Arrivals dearer than the bound are
// dropped by the second pass, but never the cheapest arrival of a state
// within it, and dearer arrivals change nothing of a candidate.
//
// Keys are found through a small table of the call's own, at most 1/8 full
// after the first pass, whose slots hold key + 1 in their low 24 bits (0:
// free) and the state's position above them; scanned rows may add states
// until it is a quarter full.
struct bracket_states {
    static constexpr int kSlots = 16 * kMaxSurvivors;
    static constexpr int kMostStates = 256;
    uint32_t slot[kSlots];
    uint32_t mask;
    int shift;
    double cost[2 * kMaxSurvivors];
    int16_t lane[2 * kMaxSurvivors];  // the arrival that gives cost and tag
    uint8_t tie[2 * kMaxSurvivors];
    int count;

    explicit bracket_states(int survivors) {
        int bits = 5;
        while ((1 << bits) < 16 * survivors) ++bits;
        mask = (1u << bits) - 1;
        shift = 32 - bits;
        std::memset(slot, 0, sizeof(uint32_t) << bits);
        count = 0;
    }

    // The slot that holds key, or the free one where it would go. Not the
    // index's golden-ratio multiplier: 89 (a state's key step per predictor
    // step) is a Fibonacci number, so neighbouring predictors would share the
    // few top bits that pick a slot of this small table.
    uint32_t slot_of(uint32_t key) const {
        const uint32_t key1 = key + 1;
        uint32_t at = (key * 0x85EBCA6Bu) >> shift;
        uint32_t held = slot[at];
        while (held != 0 && (held & 0xFFFFFF) != key1) {
            at = (at + 1) & mask;
            held = slot[at];
        }
        return at;
    }

    // Whether the table takes one more state.
    bool room() const { return count < kMostStates && static_cast<uint32_t>(count) <= mask / 4; }

    void claim(uint32_t at, uint32_t key, int id) {
        slot[at] = (key + 1) | static_cast<uint32_t>(id) << 24;
    }
};

// Merges arrival a (lane a of survivor i's window) into its state; returns m,
// one more when the arrival's state is new. Most states are met once, so a
// new state in a free home slot is the quick way through.
inline int merge_arrival_at(bracket_windows &bw, int a, int i, bracket_states &st, int m) {
    const double v = bw.v[a];
    bw.state[a] = 0;
    if (v != v) return m;  // outside the row
    const uint32_t key = static_cast<uint32_t>(bw.key[a]);
    uint32_t at = (key * 0x85EBCA6Bu) >> st.shift;
    uint32_t held = st.slot[at];
    if (held != 0) {
        while (held != 0 && (held & 0xFFFFFF) != key + 1) {
            at = (at + 1) & st.mask;
            held = st.slot[at];
        }
        if (held != 0) {
            const int id = static_cast<int>(held >> 24);
            const double old = st.cost[id];
            if (old > v) {
                st.cost[id] = v;
                st.lane[id] = static_cast<int16_t>(a);
                st.tie[id] = 0;
            } else if (v == old && (st.lane[id] >> 2) != i) {
                st.tie[id] = 1;
            }
            bw.state[a] = static_cast<uint8_t>(id);
            return m;
        }
    }
    st.claim(at, key, m);
    st.cost[m] = v;
    st.lane[m] = static_cast<int16_t>(a);
    st.tie[m] = 0;
    bw.state[a] = static_cast<uint8_t>(m);
    return m + 1;
}

// Merges the bracket arrivals into their states, in the second pass's order.
void merge_bracket_arrivals(bracket_windows &bw, int n, bracket_states &st) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const int first = 4 * i + first_lane(bw, i);
        bw.first[i] = static_cast<uint8_t>(first);
        m = merge_arrival_at(bw, first, i, st, m);
        m = merge_arrival_at(bw, 8 * i + 3 - first, i, st, m);  // lane 3 - l after lane l
    }
    st.count = m;
}

// Candidate c of the set from lane a of the windows, with the given cost and tie mark.
inline void write_candidate(candidate_set &set, int c, const bracket_windows &bw, int a, double v,
                            uint8_t tie) {
    set.predictor[c] = bw.r[a];
    set.step_index[c] = bw.next[a];
    set.tag[c] = (a >> 2) * 16 + bw.code[a];
    set.key[c] = static_cast<uint32_t>(bw.key[a]);
    set.cost[c] = v;
    set.tie[c] = tie;
}

// The second pass where no window reaches past its bracket: the candidates
// are the states within the bound, each at the position of its first arrival
// within it, with the first pass's cost, tag and tie mark. Returns the count;
// *below_bound is the number of candidates cheaper than the bound, *top the
// dearest of them and *at_bound the last position of one that is not.
int place_bracket_states(const bracket_windows &bw, int n, const bracket_states &st, double bound,
                         candidate_set &set, int *below_bound, double *top, int *at_bound) {
    uint8_t seen[2 * kMaxSurvivors];
    uint8_t order[2 * kMaxSurvivors + 1];
    std::memset(seen, 0, static_cast<size_t>(st.count));
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const int a = bw.first[i], b = 8 * i + 3 - a;  // 4i + (3 - lane)
        const int ia = bw.state[a], ib = bw.state[b];
        const bool fresh_a = (bw.v[a] <= bound) & !seen[ia];
        seen[ia] |= static_cast<uint8_t>(fresh_a);
        order[count] = static_cast<uint8_t>(ia);
        count += fresh_a;
        const bool fresh_b = (bw.v[b] <= bound) & !seen[ib];
        seen[ib] |= static_cast<uint8_t>(fresh_b);
        order[count] = static_cast<uint8_t>(ib);
        count += fresh_b;
    }
    int below = 0, at = 0;
    double dearest = -INFINITY;
    for (int c = 0; c < count; ++c) {
        const int id = order[c];
        const double v = st.cost[id];
        write_candidate(set, c, bw, st.lane[id], v, st.tie[id]);
        const bool under = v < bound;
        below += under;
        dearest = under && v > dearest ? v : dearest;
        at = under ? at : c;
    }
    *below_bound = below;
    *top = dearest;
    *at_bound = at;
    return count;
}

// Whether survivor i's window reaches past its bracket positions.
inline bool reaches_past(const bracket_windows &bw, int i, double bound) {
    return (bw.v[4 * i] <= bound) | (bw.v[4 * i + 3] <= bound);
}

// The second pass where some survivor's window reaches past its bracket:
// arrivals within the bound go into the set in the second pass's order, those
// of the wider rows scanned; a state takes the position of its first arrival
// and later ones merge as insert_candidate merges them. States are found
// through the first pass's table, so only a scanned position outside the
// bracket needs a look-up; past the table's room (only with very wide
// windows) the workspace's index takes over, from the candidates made so far.
int place_scanned(search_workspace &ws, const survivor_set &survivors, int32_t x, double w,
                  const bracket_windows &bw, bracket_states &st, double bound, candidate_set &set) {
    int16_t candidate_of[bracket_states::kMostStates];
    for (int id = 0; id < st.count; ++id) candidate_of[id] = -1;
    int count = 0;
    bool indexed = false;
    key_index &ix = ws.index;
    auto place = [&](int id, int32_t tag, int32_t r, int32_t s, uint32_t key, double v) {
        if (indexed) {
            count = insert_counted(ix, ix.generation, set, count, tag, r, s, v);
            return;
        }
        const int c = candidate_of[id];
        if (c >= 0) {
            merge_arrival(set, c, tag, v);
            return;
        }
        candidate_of[id] = static_cast<int16_t>(count);
        write_candidate(set, count, tag, r, s, key, v);
        ++count;
    };
    auto start_index = [&] {
        new_generation(ws);
        for (int c = 0; c < count; ++c) {
            uint32_t slot = index_slot(set.key[c]);
            while (ix.stamp[slot] == ix.generation) slot = (slot + 1) & (kIndexSlots - 1);
            ix.stamp[slot] = ix.generation;
            ix.slot_candidate[slot] = static_cast<uint16_t>(c);
        }
        indexed = true;
    };
    for (int i = 0; i < survivors.count; ++i) {
        if (!reaches_past(bw, i, bound)) {
            const int first = bw.first[i];
            for (int a : {first, 8 * i + 3 - first})
                if (bw.v[a] <= bound)
                    place(bw.state[a], (a >> 2) * 16 + bw.code[a], bw.r[a], bw.next[a],
                          static_cast<uint32_t>(bw.key[a]), bw.v[a]);
            continue;
        }
        const int32_t s = survivors.step_index[i];
        const int b = bw.bracket[i];
        const int32_t *code = sorted_code[s];
        const int32_t *next = sorted_next_index[s];
        int32_t r_at[16];
        double v_at[16];
        int lo, hi;
        scan_window(survivors.predictor[i], sorted_delta[s], survivors.cost[i], x, w, b, bound,
                    r_at, v_at, lo, hi);
        auto scanned = [&](int j) {
            const uint32_t key = static_cast<uint32_t>(state_key(r_at[j], next[j]));
            int id = 0;
            if (indexed) {
            } else if (j == b - 1 || j == b) {
                id = bw.state[4 * i + 2 + j - b];  // lanes 1 and 2
            } else {
                const uint32_t at = st.slot_of(key);
                const uint32_t held = st.slot[at];
                if (held != 0) {
                    id = static_cast<int>(held >> 24);
                } else if (st.room()) {
                    id = st.count++;
                    st.claim(at, key, id);
                    candidate_of[id] = -1;
                } else {
                    start_index();
                }
            }
            place(id, i * 16 + code[j], r_at[j], next[j], key, v_at[j]);
        };
        // Code order: codes 0..7 have rising deltas, so they come in rising
        // position; codes 8..15 have falling deltas and come after them in
        // falling position.
        for (int j = lo; j < hi; ++j)
            if (code[j] < 8) scanned(j);
        for (int j = hi - 1; j >= lo; --j)
            if (code[j] >= 8) scanned(j);
    }
    return count;
}

}  // namespace

bool expand_pruned(search_workspace &ws, const survivor_set &survivors, int32_t x, double w, int k,
                   candidate_set &set) {
    return expand_pruned(ws, survivors, x, w, k, set, nullptr);
}

bool expand_pruned(search_workspace &ws, const survivor_set &survivors, int32_t x, double w, int k,
                   candidate_set &set, boundary_costs *boundary) {
    if (boundary) boundary->known = false;
    // Below 2 * count <= K nearly every state survives anyway; outside 16 bits
    // or with w < 0 (or NaN) costs are not monotone along a sorted row.
    if (2 * survivors.count <= k || x < -32768 || x > 32767 || !(w >= 0.0)) return false;
    if (!(w < INFINITY)) return expand_pruned_any(ws, survivors, x, w, k, set);

    // First pass: the two codes around the sample (window lanes 1 and 2),
    // and the next code out on each side. The costs are kept for the second
    // pass, which would compute the same bits again. The rows first, then the
    // merges, so that the hash chain of one merge does not hold up the
    // arithmetic of the next rows.
    const int n = survivors.count;
    bracket_windows bw;
    bool ordered = true;
    for (int i = 0; i < n; ++i) {
        const int32_t p = survivors.predictor[i];
        const int32_t s = survivors.step_index[i];
        const int b = bracket_of(s, saturating_diff(x, p));
        bw.bracket[i] = b;
        ordered &= survivors.cost[i] > -INFINITY;
        fill_window(p, s, survivors.cost[i], x, w, b, bw, i);
    }
    // With w finite and no parent cost NaN or -inf, every cost of the sample
    // is a number or +inf, never NaN: d * d * w is finite or +inf, and adding
    // it to a parent above -inf cannot give NaN. Costs then rise monotonically
    // away from the bracket along a sorted row, and NaN marks exactly the
    // positions outside a row.
    if (!ordered) return expand_pruned_any(ws, survivors, x, w, k, set);
    bracket_states st(n);
    merge_bracket_arrivals(bw, n, st);
    const int m = st.count;
    if (m <= k) return false;
    for (int j = 0; j < m; ++j) ws.scratch[j] = st.cost[j];
    const double bound = kth_lowest(ws.scratch, m, k);

    // Second pass: per survivor, the codes not dearer than the bound,
    // inserted in code order as the full expansion would. Costs rise away
    // from the bracket, so the window is the bracket positions within the
    // bound unless a position two out is within it too.
    bool wide = false;
    for (int i = 0; i < n; ++i) wide |= reaches_past(bw, i, bound);
    int count;
    if (!wide) {
        int below, at_bound;
        double top;
        count = place_bracket_states(bw, n, st, bound, set, &below, &top, &at_bound);
        if (boundary && count == k + 1) {
            // The K + 1 cheapest states and no others: e is the bound, h the
            // dearest of the others or, where one equals the bound, the bound.
            boundary->known = true;
            boundary->e = bound;
            boundary->h = below == k ? top : bound;
            boundary->above_h = at_bound;
        }
    } else {
        count = place_scanned(ws, survivors, x, w, bw, st, bound, set);
    }
    set.count = count;
    set.sorted = 0;
    set.from_full = 0;
    return count > k;  // always, as at least K + 1 states lie within the bound
}

}  // namespace nibwell
