// The middle search's rank estimate: the squared error of a short continuation.
#pragma once

#include <cstdint>

#include "mid/mid_tables.h"

namespace nibwell_toolkit::mid {

// Squared error of continuing over x[0 .. n-1] from (pred, index), each step
// coding the nearest code as ima_greedy would; at the first Forks steps
// also the largest step toward the sample (an edge needs a high step index
// early), keeping the cheaper. The fork count is a template argument so
// that the whole tree inlines into the caller.
template <int Forks>
[[gnu::always_inline]] inline double continuation_of(const int32_t *x, const double *w, int n,
                                                     int32_t pred, int index) {
    if constexpr (Forks == 0) {
        double sum = 0;
        for (int u = 0; u < n; ++u) {
            greedy_step(x[u], pred, index);
            const double e = static_cast<double>(static_cast<int64_t>(x[u]) - pred);
            sum += (w ? w[u] : 1.0) * e * e;
        }
        return sum;
    } else {
        if (n <= 0) return 0;
        const double w0 = w ? w[0] : 1.0;
        const double *wn = w ? w + 1 : nullptr;
        const int toward = x[0] < pred ? 0 : kPositions - 1;
        const int32_t rj = clamp_pred(int64_t{pred} + kTables.delta[index][toward]);
        const double ej = static_cast<double>(static_cast<int64_t>(x[0]) - rj);
        int32_t rn = pred;
        int in = index;
        greedy_step(x[0], rn, in);
        const double en = static_cast<double>(static_cast<int64_t>(x[0]) - rn);
        const double jump = w0 * ej * ej + continuation_of<Forks - 1>(x + 1, wn, n - 1, rj,
                                                                      kTables.next[index][toward]);
        const double stay = w0 * en * en + continuation_of<Forks - 1>(x + 1, wn, n - 1, rn, in);
        return jump < stay ? jump : stay;
    }
}

// The same with the fork count (0 .. 3) given at run time.
inline double continuation(const int32_t *x, const double *w, int n, int32_t pred, int index,
                           int forks) {
    switch (forks) {
        case 0:
            return continuation_of<0>(x, w, n, pred, index);
        case 1:
            return continuation_of<1>(x, w, n, pred, index);
        case 2:
            return continuation_of<2>(x, w, n, pred, index);
        default:
            return continuation_of<3>(x, w, n, pred, index);
    }
}

}  // namespace nibwell_toolkit::mid
