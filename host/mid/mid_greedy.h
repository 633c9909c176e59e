// Greedy coding and the squared error of codes on the search's own arithmetic, for the guard.
#pragma once

#include <cstdint>

#include "mid/mid_tables.h"

namespace nibwell_toolkit::mid {

// ima_greedy's codes for x[0 .. n-1] from (pred, index) into codes (the same
// codes and end state, by the same nearest_position), returning their
// squared error; state_out receives the end state.
inline int64_t greedy(const int32_t *x, int64_t n, int32_t pred, int index, uint8_t *codes,
                      int32_t *state_out) {
    int64_t err = 0;
    for (int64_t t = 0; t < n; ++t) {
        const int q = nearest_position(x[t], pred, index);
        pred = clamp_pred(int64_t{pred} + kTables.delta[index][q]);
        index = kTables.next[index][q];
        codes[t] = code_at(q);
        const int64_t e = static_cast<int64_t>(x[t]) - pred;
        err += e * e;
    }
    state_out[0] = pred;
    state_out[1] = index;
    return err;
}

// Squared error of codes[0 .. n-1] decoded from (pred, index) against x[0 .. n-1].
inline int64_t coded_squared_error(const int32_t *x, int64_t n, int32_t pred, int index,
                                   const uint8_t *codes) {
    int64_t err = 0;
    for (int64_t t = 0; t < n; ++t) {
        const int c = codes[t] & 15;
        const int q = c >= 8 ? 15 - c : c + 8;
        pred = clamp_pred(int64_t{pred} + kTables.delta[index][q]);
        index = kTables.next[index][q];
        const int64_t e = static_cast<int64_t>(x[t]) - pred;
        err += e * e;
    }
    return err;
}

}  // namespace nibwell_toolkit::mid
