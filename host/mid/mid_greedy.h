// Greedy coding and decoding on the search's own arithmetic, one step at a time, for the guard.
#pragma once

#include <cstdint>

#include "mid/mid_tables.h"

namespace nibwell_toolkit::mid {

// One decoded code: (pred, index) move to the state after code c.
inline void decode_step(uint8_t c, int32_t &pred, int &index) {
    const int q = c & 8 ? 15 - (c & 15) : (c & 7) + 8;
    pred = clamp_pred(int64_t{pred} + kTables.delta[index][q]);
    index = kTables.next[index][q];
}

inline int64_t squared(int32_t x, int32_t r) {
    const int64_t e = static_cast<int64_t>(x) - r;
    return e * e;
}

// ima_greedy's codes for x[0 .. n-1] from (pred, index) into codes (NULL:
// not kept), returning their squared error; state_out receives the end state.
inline int64_t greedy(const int32_t *x, int64_t n, int32_t pred, int index, uint8_t *codes,
                      int32_t *state_out) {
    int64_t err = 0;
    for (int64_t t = 0; t < n; ++t) {
        const uint8_t c = greedy_code(x[t], pred, index);
        if (codes) codes[t] = c;
        err += squared(x[t], pred);
    }
    state_out[0] = pred;
    state_out[1] = index;
    return err;
}

}  // namespace nibwell_toolkit::mid
