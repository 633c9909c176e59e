// The K cheapest of a cost list, cheapest first, the lower index first among equal costs.
#ifndef NIBWELL_TOOLKIT_SEARCH_CHEAPEST_H
#define NIBWELL_TOOLKIT_SEARCH_CHEAPEST_H

#include <stdint.h>
#include <string.h>

namespace nibwell_toolkit {

// A cost as an unsigned number in the same order; -0 equals +0 and every NaN
// ranks after +inf, so that a NaN cost is taken last.
inline uint64_t cost_order(double cost) {
    if (cost != cost) return UINT64_MAX;
    cost += 0.0;
    uint64_t bits;
    memcpy(&bits, &cost, sizeof bits);
    return (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
}

// cost_order(a) < cost_order(b) without the conversion, for hot loops.
inline bool costs_before(double a, double b) {
    return a < b || (b != b && a == a);
}

struct ranked {
    uint64_t rank;
    int64_t index;
};

inline bool ranks_before(const ranked &a, const ranked &b) {
    return a.rank < b.rank || (a.rank == b.rank && a.index < b.index);
}

// Sorts entry[0..n-1] so that its first k are the k lowest ranks in order
// (the rest in no order). Needs 1 <= k <= n.
void take_lowest(ranked *entry, int64_t n, int32_t k);

// Writes the k cheapest of cost[0..n-1] into out[0..k-1]. Needs 1 <= k <= n
// and room for n entries in scratch.
void select_cheapest(const double *cost, int64_t n, int32_t k, int64_t *out, ranked *scratch);

}  // namespace nibwell_toolkit

#endif
