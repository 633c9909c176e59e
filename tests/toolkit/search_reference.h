// Plain references for the toolkit's search tests, on the support layer's step table: a code
// decoder and the capped walk by a full sort.
#ifndef NIBWELL_TESTS_SEARCH_REFERENCE_H
#define NIBWELL_TESTS_SEARCH_REFERENCE_H

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "ima_ref.h"

namespace reference {

// The published step sizes, from the tests' shared support layer.
const int32_t *const kSteps = nwtest_ref_step;

// One code from (p, i): the clamped reconstruction, and the next step index.
inline void decode_step(int32_t *p, int32_t *i, uint8_t code) {
    const int32_t s = kSteps[*i];
    int32_t d = s >> 3;
    if (code & 4) d += s;
    if (code & 2) d += s >> 1;
    if (code & 1) d += s >> 2;
    int64_t r = int64_t{*p} + ((code & 8) ? -d : d);
    *p = int32_t(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
    static const int32_t adjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    int32_t next = *i + adjust[code & 7];
    *i = next < 0 ? 0 : next > 88 ? 88 : next;
}

// Ascending, -0 equal to +0, every NaN after +inf, equal values by index.
inline bool ranks_before(double a, int64_t ia, double b, int64_t ib) {
    const bool na = a != a, nb = b != b;
    if (na || nb) return (!na && nb) || (na == nb && ia < ib);
    return a < b || (a == b && ia < ib);
}

// The capped walk as written: all candidates in rank order, those whose
// step index has fewer than cap taken, then the fill in rank order.
inline std::vector<int64_t> capped_walk(const std::vector<double> &rank,
                                        const std::vector<int32_t> &step_index, int32_t k,
                                        int32_t cap) {
    std::vector<int64_t> order(rank.size());
    for (size_t c = 0; c < order.size(); ++c) order[c] = int64_t(c);
    std::sort(order.begin(), order.end(),
              [&](int64_t a, int64_t b) { return ranks_before(rank[a], a, rank[b], b); });
    std::vector<int64_t> taken;
    std::vector<int32_t> used(89, 0);
    std::vector<bool> took(rank.size(), false);
    for (int64_t c : order) {
        if (int32_t(taken.size()) == k) break;
        if (used[step_index[c]] < cap) {
            ++used[step_index[c]];
            took[c] = true;
            taken.push_back(c);
        }
    }
    for (int64_t c : order) {
        if (int32_t(taken.size()) == k) break;
        if (!took[c]) taken.push_back(c);
    }
    return taken;
}

}  // namespace reference

#endif
