// Plain references for the toolkit's search tests, with their own step table: a code decoder and
// the capped walk by a full sort.
#ifndef NIBWELL_TESTS_SEARCH_REFERENCE_H
#define NIBWELL_TESTS_SEARCH_REFERENCE_H

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace reference {

const int32_t kSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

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
