// Quantile searches: the value at a position of the sorted order, without sorting.
#include "quantile.h"

#include <cmath>
#include <cstring>

#include "workspace.h"

namespace nibwell {

// Quickselect with median-of-three pivots and crossing indices. Each scan
// stops at an element for which its own comparison is false, and the pivot
// or the last swapped element is such an element, so NaN cannot run a scan
// past the range.
double select_kth(double *a, int n, int k) {
    NIBWELL_ASSERT(k >= 0 && k < n && n <= kMaxCandidates);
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
    NIBWELL_ASSERT(b < buckets && k - before < g);
    *kept = g;
    k -= before;
    return true;
}

}  // namespace

double kth_lowest(double *a, int n, int k, double *parts) {
    NIBWELL_ASSERT(k >= 0 && k < n && n <= kMaxCandidates);
    // Each round splits the range into below / equal / above a pivot, out of
    // place so that no store feeds the next load, and goes on in the part
    // that holds position k, until k lies within four of an end of its part
    // (or, with SSE2, the part is small enough for a network).
    // The parts rotate through a and two buffers. The pivot is the one of
    // five spread samples whose rank among them is nearest k's, so that a
    // round usually leaves k near an end of its part.
    double *one = parts, *two = parts + kMaxCandidates;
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

}  // namespace nibwell
