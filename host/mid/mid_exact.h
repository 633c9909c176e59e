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

// paths_below for two states at once: their paths of nearest codes in
// step, two chains the core overlaps, then each one's largest steps.
template <int Forks>
[[gnu::always_inline]] inline void paths_below2(const int32_t *x, int n, int32_t pa, int ia,
                                                int32_t pb, int ib, int64_t sa, int64_t sb,
                                                int64_t &bound_a, int64_t &bound_b) {
    if constexpr (Forks == 0) {
        for (int u = 0; u < n; ++u) {
            greedy_step(x[u], pa, ia);
            greedy_step(x[u], pb, ib);
            const int64_t ea = int64_t{x[u]} - pa, eb = int64_t{x[u]} - pb;
            sa += ea * ea;
            sb += eb * eb;
        }
        bound_a = sa < bound_a ? sa : bound_a;
        bound_b = sb < bound_b ? sb : bound_b;
    } else {
        if (n <= 0) {
            bound_a = sa < bound_a ? sa : bound_a;
            bound_b = sb < bound_b ? sb : bound_b;
            return;
        }
        const int ta = x[0] < pa ? 0 : kPositions - 1, tb = x[0] < pb ? 0 : kPositions - 1;
        const int32_t ja = clamp_pred(int64_t{pa} + kTables.delta[ia][ta]);
        const int32_t jb = clamp_pred(int64_t{pb} + kTables.delta[ib][tb]);
        const int jia = kTables.next[ia][ta], jib = kTables.next[ib][tb];
        int32_t spa = pa, spb = pb;
        int sia = ia, sib = ib;
        greedy_step(x[0], spa, sia);
        greedy_step(x[0], spb, sib);
        const int64_t esa = int64_t{x[0]} - spa, eja = int64_t{x[0]} - ja;
        const int64_t esb = int64_t{x[0]} - spb, ejb = int64_t{x[0]} - jb;
        paths_below2<Forks - 1>(x + 1, n - 1, spa, sia, spb, sib, sa + esa * esa, sb + esb * esb,
                                bound_a, bound_b);
        if (sa + eja * eja < bound_a)
            paths_below<Forks - 1>(x + 1, n - 1, ja, jia, sa + eja * eja, bound_a);
        if (sb + ejb * ejb < bound_b)
            paths_below<Forks - 1>(x + 1, n - 1, jb, jib, sb + ejb * ejb, bound_b);
    }
}

// The exact continuations of two states at once, without a limit.
inline void continuation_pair(const int32_t *x, int n, const int32_t *pred, const int *index,
                              int forks, int64_t *out) {
    out[0] = out[1] = INT64_MAX;
    switch (forks) {
        case 0:
            paths_below2<0>(x, n, pred[0], index[0], pred[1], index[1], 0, 0, out[0], out[1]);
            break;
        case 1:
            paths_below2<1>(x, n, pred[0], index[0], pred[1], index[1], 0, 0, out[0], out[1]);
            break;
        case 2:
            paths_below2<2>(x, n, pred[0], index[0], pred[1], index[1], 0, 0, out[0], out[1]);
            break;
        default:
            paths_below2<3>(x, n, pred[0], index[0], pred[1], index[1], 0, 0, out[0], out[1]);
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
