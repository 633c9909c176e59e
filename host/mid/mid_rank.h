// The middle search's rank estimate: the squared error of a short continuation.
#pragma once

#include <cstdint>

#include "mid/mid_tables.h"

namespace nibwell_toolkit::mid {

// Squared error of continuing over x[0 .. n-1] from (pred, index), each step
// coding the code estimated nearest; at the first `forks` steps also the
// largest step toward the sample (an edge needs a high step index early),
// keeping the cheaper. Only a rank, so the nearest code is estimated from
// the step rather than searched.
inline double continuation(const int32_t *x, const double *w, int n, int32_t pred, int index,
                           int forks) {
    double sum = 0;
    for (int u = 0; u < n; ++u) {
        const int64_t d = static_cast<int64_t>(x[u]) - pred;
        const double wu = w ? w[u] : 1.0;
        if (forks > 0) {
            const int64_t top = kTables.magnitude[index][7];
            const int32_t r = clamp_pred(pred + (d < 0 ? -top : top));
            const double e = static_cast<double>(static_cast<int64_t>(x[u]) - r);
            const double jump =
                wu * e * e + continuation(x + u + 1, w ? w + u + 1 : nullptr, n - u - 1, r,
                                          kTables.next_of[index][7], forks - 1);
            const uint32_t m = magnitude_near(d, index);
            const int64_t dm = kTables.magnitude[index][m];
            const int32_t rn = clamp_pred(pred + (d < 0 ? -dm : dm));
            const double en = static_cast<double>(static_cast<int64_t>(x[u]) - rn);
            const double stay =
                wu * en * en + continuation(x + u + 1, w ? w + u + 1 : nullptr, n - u - 1, rn,
                                            kTables.next_of[index][m], forks - 1);
            return sum + (jump < stay ? jump : stay);
        }
        const uint32_t m = magnitude_near(d, index);
        const int64_t dm = kTables.magnitude[index][m];
        pred = clamp_pred(pred + (d < 0 ? -dm : dm));
        const double e = static_cast<double>(static_cast<int64_t>(x[u]) - pred);
        sum += wu * e * e;
        index = kTables.next_of[index][m];
    }
    return sum;
}

}  // namespace nibwell_toolkit::mid
