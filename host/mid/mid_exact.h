// The exact continuation in integers: its paths depth first, each left as soon as it cannot win.
#pragma once

#include <cstdint>

#include "mid/mid_rank.h"
#include "mid/mid_tables.h"

namespace nibwell_toolkit::mid {

// Samples within this bound keep every squared error below 2^34, a span's
// costs and ranks below 2^47: integers, exact in doubles, so that integer
// continuations give exactly the doubles' values and bounds on them can be
// taken by integer arithmetic.
constexpr int32_t kExactSample = 1 << 16;

// The paths of the exact continuation, depth first, the nearest code
// before the largest step at each fork: every path of nearest codes is
// followed to its end, straight, and a largest step only when its sum so
// far lies below `bound` (the cheapest complete path so far, or the
// caller's limit; sums only grow). The largest step is seldom cheaper, so
// those tests nearly always go one way. Lowers bound to the cheapest sum
// when that is below it.
template <int Forks>
[[gnu::always_inline]] inline void paths_below(const int32_t *x, int n, int32_t pred, int index,
                                               int64_t sum, int64_t &bound) {
    if constexpr (Forks == 0) {
        for (int u = 0; u < n; ++u) {
            greedy_step(x[u], pred, index);
            const int64_t e = int64_t{x[u]} - pred;
            sum += e * e;
        }
        bound = sum < bound ? sum : bound;
    } else {
        if (n <= 0) {
            bound = sum < bound ? sum : bound;
            return;
        }
        const int toward = x[0] < pred ? 0 : kPositions - 1;
        const int32_t jp = clamp_pred(int64_t{pred} + kTables.delta[index][toward]);
        const int ji = kTables.next[index][toward];
        int32_t sp = pred;
        int si = index;
        greedy_step(x[0], sp, si);
        const int64_t es = int64_t{x[0]} - sp, ej = int64_t{x[0]} - jp;
        paths_below<Forks - 1>(x + 1, n - 1, sp, si, sum + es * es, bound);
        if (sum + ej * ej < bound)
            paths_below<Forks - 1>(x + 1, n - 1, jp, ji, sum + ej * ej, bound);
    }
}

// paths_below for G states at once, without a caller's limit: their paths
// of nearest codes in step, G chains the core overlaps, then each one's
// largest steps. bound[g] starts at INT64_MAX and ends as state g's
// continuation.
template <int Forks, int G>
[[gnu::always_inline]] inline void paths_in_step(const int32_t *x, int n, const int32_t *pred,
                                                 const int *index, const int64_t *sum,
                                                 int64_t *bound) {
    int32_t p[G];
    int i[G];
    int64_t s[G];
    for (int g = 0; g < G; ++g) {
        p[g] = pred[g];
        i[g] = index[g];
        s[g] = sum[g];
    }
    if constexpr (Forks == 0) {
        for (int u = 0; u < n; ++u)
            for (int g = 0; g < G; ++g) {
                greedy_step(x[u], p[g], i[g]);
                const int64_t e = int64_t{x[u]} - p[g];
                s[g] += e * e;
            }
        for (int g = 0; g < G; ++g) bound[g] = s[g] < bound[g] ? s[g] : bound[g];
    } else {
        if (n <= 0) {
            for (int g = 0; g < G; ++g) bound[g] = s[g] < bound[g] ? s[g] : bound[g];
            return;
        }
        int32_t jp[G];
        int ji[G];
        int64_t js[G];
        for (int g = 0; g < G; ++g) {
            const int toward = x[0] < p[g] ? 0 : kPositions - 1;
            jp[g] = clamp_pred(int64_t{p[g]} + kTables.delta[i[g]][toward]);
            ji[g] = kTables.next[i[g]][toward];
            const int64_t ej = int64_t{x[0]} - jp[g];
            js[g] = s[g] + ej * ej;
            greedy_step(x[0], p[g], i[g]);
            const int64_t es = int64_t{x[0]} - p[g];
            s[g] += es * es;
        }
        paths_in_step<Forks - 1, G>(x + 1, n - 1, p, i, s, bound);
        for (int g = 0; g < G; ++g)
            if (js[g] < bound[g])
                paths_below<Forks - 1>(x + 1, n - 1, jp[g], ji[g], js[g], bound[g]);
    }
}

// The exact continuations of G states at once, without a limit.
template <int G>
inline void continuations_of(const int32_t *x, int n, const int32_t *pred, const int *index,
                             int forks, int64_t *out) {
    const int64_t zero[G] = {};
    for (int g = 0; g < G; ++g) out[g] = INT64_MAX;
    switch (forks) {
        case 0:
            paths_in_step<0, G>(x, n, pred, index, zero, out);
            break;
        case 1:
            paths_in_step<1, G>(x, n, pred, index, zero, out);
            break;
        case 2:
            paths_in_step<2, G>(x, n, pred, index, zero, out);
            break;
        default:
            paths_in_step<3, G>(x, n, pred, index, zero, out);
            break;
    }
}

// The exact continuation (samples within kExactSample, no weights) of a
// candidate of cost `cost`, or -1 once it is sure to put the rank above
// `limit` (the values are integers, exact in doubles, so that is a
// continuation above limit - cost).
inline int64_t continuation_within(const int32_t *x, int n, int32_t pred, int index, int forks,
                                   double cost, double limit) {
    const int64_t first = limit < 0x1p62 ? static_cast<int64_t>(limit - cost) + 1 : INT64_MAX;
    if (first <= 0) return -1;
    int64_t bound = first;
    switch (forks) {
        case 0:
            paths_below<0>(x, n, pred, index, 0, bound);
            break;
        case 1:
            paths_below<1>(x, n, pred, index, 0, bound);
            break;
        case 2:
            paths_below<2>(x, n, pred, index, 0, bound);
            break;
        default:
            paths_below<3>(x, n, pred, index, 0, bound);
            break;
    }
    return bound < first ? bound : -1;
}

}  // namespace nibwell_toolkit::mid
