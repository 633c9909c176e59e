// The continuation over all its fork paths at once, each path a lane, without a branch per fork.
#pragma once

#include <cstdint>
#include <type_traits>

#include "mid/mid_rank.h"
#include "mid/mid_tables.h"

namespace nibwell_toolkit::mid {

// Samples within this bound keep every squared error below 2^50 and a
// continuation's sum below 2^53, so integers give exactly the doubles'
// values there.
constexpr int32_t kExactSample = 1 << 24;

// One ima_greedy step in each of Live lanes. The plain rule runs in every
// lane without a branch; only when a lane may clamp (a state near the
// rails, rare) is that lane stepped again by the exact rule.
template <int Live>
[[gnu::always_inline]] inline void greedy_lanes(int32_t x, int32_t *pred, int32_t *index) {
    int32_t np[Live], ni[Live];
    bool unsafe = false;
    for (int p = 0; p < Live; ++p) {
        uint32_t m;
        bool fall;
        int64_t delta;
        unsafe |= !nearest_plain(x, pred[p], index[p], &m, &fall, &delta);
        np[p] = static_cast<int32_t>(pred[p] + delta);
        ni[p] = kTables.next_of[index[p]][m];
    }
    if (__builtin_expect(unsafe, 0)) {
        for (int p = 0; p < Live; ++p) {
            uint32_t m;
            bool fall;
            int64_t delta;
            if (nearest_plain(x, pred[p], index[p], &m, &fall, &delta)) continue;
            const int q = nearest_position_clamped(x, pred[p], index[p]);
            np[p] = clamp_pred(int64_t{pred[p]} + kTables.delta[index[p]][q]);
            ni[p] = kTables.next[index[p]][q];
        }
    }
    for (int p = 0; p < Live; ++p) {
        pred[p] = np[p];
        index[p] = ni[p];
    }
}

// The error of sample x at reconstruction r, as the continuation adds it:
// exact in integers (Sum = int64_t, samples within kExactSample), or as
// the scalar continuation rounds it (Sum = double, weight w).
template <typename Sum>
[[gnu::always_inline]] inline Sum term(int32_t x, int32_t r, double w) {
    const int64_t e = static_cast<int64_t>(x) - r;
    if constexpr (std::is_same_v<Sum, int64_t>) {
        (void)w;
        return e * e;
    } else {
        const double d = static_cast<double>(e);
        return w * d * d;
    }
}

// continuation_of<Forks>, evaluated as the minimum over the 2^Forks paths
// of their sums: at each of the first Forks samples every path splits into
// the largest step toward the sample (lanes Live .. 2 Live - 1) and the
// nearest code (lanes 0 .. Live - 1). Each path's sum is formed in the
// scalar recursion's order (its greedy tail from the left, then the fork
// steps' errors from the innermost out), and rounding is monotone, so the
// minimum of the sums is the nested minimum bit for bit. n must be at
// least Forks.
template <typename Sum, int Forks>
[[gnu::always_inline]] inline Sum lanes_of(const int32_t *x, const double *w, int n, int32_t pred,
                                           int index) {
    constexpr int P = 1 << Forks;
    int32_t pr[P], ix[P];
    Sum fork_term[Forks > 0 ? Forks : 1][P];
    pr[0] = pred;
    ix[0] = index;
    // Unrolled by the compiler: u and live are known at each step.
#pragma GCC unroll 4
    for (int u = 0; u < Forks; ++u) {
        const int live = 1 << u;
        const double wu = w ? w[u] : 1.0;
        for (int p = 0; p < live; ++p) {
            const int toward = x[u] < pr[p] ? 0 : kPositions - 1;
            pr[p + live] = clamp_pred(int64_t{pr[p]} + kTables.delta[ix[p]][toward]);
            ix[p + live] = kTables.next[ix[p]][toward];
        }
        switch (live) {
            case 1:
                greedy_lanes<1>(x[u], pr, ix);
                break;
            case 2:
                greedy_lanes<2>(x[u], pr, ix);
                break;
            default:
                greedy_lanes<4>(x[u], pr, ix);
                break;
        }
        // A path's step-u lane keeps its number; its parent's earlier terms
        // are copied to the new lanes.
        for (int p = 0; p < live; ++p)
            for (int v = 0; v < u; ++v) fork_term[v][p + live] = fork_term[v][p];
        for (int p = 0; p < 2 * live; ++p) fork_term[u][p] = term<Sum>(x[u], pr[p], wu);
    }
    Sum tail[P];
    for (int p = 0; p < P; ++p) tail[p] = 0;
    for (int u = Forks; u < n; ++u) {
        greedy_lanes<P>(x[u], pr, ix);
        const double wu = w ? w[u] : 1.0;
        for (int p = 0; p < P; ++p) tail[p] += term<Sum>(x[u], pr[p], wu);
    }
    Sum best = 0;
    for (int p = 0; p < P; ++p) {
        Sum s = tail[p];
        for (int v = Forks - 1; v >= 0; --v) s = fork_term[v][p] + s;
        best = p == 0 || s < best ? s : best;
    }
    return best;
}

// The lanes' continuation with the fork count given at run time; shorter
// continuations than their forks (a span's last samples) take the scalar
// recursion. Integers (exact) where there are no weights and the samples
// lie within kExactSample, doubles otherwise.
inline double continuation_lanes(const int32_t *x, const double *w, bool exact, int n, int32_t pred,
                                 int index, int forks) {
    if (n < forks) return continuation(x, w, n, pred, index, forks);
    if (exact) {
        switch (forks) {
            case 0:
                return static_cast<double>(lanes_of<int64_t, 0>(x, nullptr, n, pred, index));
            case 1:
                return static_cast<double>(lanes_of<int64_t, 1>(x, nullptr, n, pred, index));
            case 2:
                return static_cast<double>(lanes_of<int64_t, 2>(x, nullptr, n, pred, index));
            default:
                return static_cast<double>(lanes_of<int64_t, 3>(x, nullptr, n, pred, index));
        }
    }
    switch (forks) {
        case 0:
            return lanes_of<double, 0>(x, w, n, pred, index);
        case 1:
            return lanes_of<double, 1>(x, w, n, pred, index);
        case 2:
            return lanes_of<double, 2>(x, w, n, pred, index);
        default:
            return lanes_of<double, 3>(x, w, n, pred, index);
    }
}

}  // namespace nibwell_toolkit::mid
