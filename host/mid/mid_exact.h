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

// One ima_greedy step on the packed rows for a sample within kExactSample,
// in 32-bit arithmetic; a state near the rails (its headroom, the distance
// to the nearer rail, below what the choice weighs) takes the exact rule.
[[gnu::always_inline]] inline void exact_step(int32_t x, int32_t &pred, int32_t &index) {
    const Row &r = kRows.at[index];
    const int32_t d = x - pred;
    const int32_t fall = d < (index > 0);
    const int32_t sign = -fall;
    const uint32_t ad = static_cast<uint32_t>((d ^ sign) - sign);
    uint32_t m = static_cast<uint32_t>((uint64_t{ad} * r.floor_recip) >> kRecipShift);
    m = m > 7 ? 7 : m;
    m += static_cast<int32_t>(2 * ad) + fall > r.rise[m] + r.rise[m + 1];
    const int32_t headroom = kPredMax - (pred ^ (pred >> 31));
    if (__builtin_expect(r.reach[m] > headroom, 0)) {
        greedy_step(x, pred, index);
        return;
    }
    pred += (r.rise[m] ^ sign) - sign;
    index = r.next_of[m];
}

// The paths of the exact continuation, depth first, the nearest code
// before the largest step at each fork: every path of nearest codes is
// followed to its end, straight, and a largest step only when its sum so
// far lies below `bound` (the cheapest complete path so far, or the
// caller's limit; sums only grow). The largest step is seldom cheaper, so
// those tests nearly always go one way. Lowers bound to the cheapest sum
// when that is below it.
template <int Forks>
[[gnu::always_inline]] inline void paths_below(const int32_t *x, int n, int32_t pred, int32_t index,
                                               int64_t sum, int64_t &bound) {
    if constexpr (Forks == 0) {
        for (int u = 0; u < n; ++u) {
            exact_step(x[u], pred, index);
            const int64_t e = int64_t{x[u]} - pred;
            sum += e * e;
        }
        bound = sum < bound ? sum : bound;
    } else {
        if (n <= 0) {
            bound = sum < bound ? sum : bound;
            return;
        }
        const Row &r = kRows.at[index];
        const int32_t jp = clamp_pred(int64_t{pred} + (x[0] < pred ? -r.rise[7] : r.rise[7]));
        const int32_t ji = r.next_of[7];
        int32_t sp = pred, si = index;
        exact_step(x[0], sp, si);
        const int64_t es = int64_t{x[0]} - sp, ej = int64_t{x[0]} - jp;
        paths_below<Forks - 1>(x + 1, n - 1, sp, si, sum + es * es, bound);
        if (sum + ej * ej < bound)
            paths_below<Forks - 1>(x + 1, n - 1, jp, ji, sum + ej * ej, bound);
    }
}

// The exact continuation (samples within kExactSample, no weights) of a
// candidate of cost `cost`, or -1 once it is sure to put the rank above
// `limit` (the values are integers, exact in doubles, so that is a
// continuation above limit - cost).
inline int64_t continuation_within(const int32_t *x, int n, int32_t pred, int index, int forks,
                                   double cost, double limit) {
    const int64_t none = INT64_MAX;
    int64_t bound = limit < 0x1p62 ? static_cast<int64_t>(limit - cost) + 1 : none;
    if (bound <= 0) return -1;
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
    const int64_t first = limit < 0x1p62 ? static_cast<int64_t>(limit - cost) + 1 : none;
    return bound < first ? bound : -1;
}

}  // namespace nibwell_toolkit::mid
