// The middle search's own IMA ADPCM arithmetic: deltas, index moves and the nearest code.
#pragma once

#include <cstdint>

namespace nibwell_toolkit::mid {

constexpr int kSteps = 89;      // step indices 0 .. 88
constexpr int kPositions = 16;  // codes ordered by their predictor change
constexpr int kPredMin = -32768;
constexpr int kPredMax = 32767;

// Codes are held in "position" order: positions 0..7 are codes 15..8 (the
// largest fall first), 8..15 are codes 0..7, so a row's delta never
// decreases with the position and the window around a target is a range.
constexpr uint8_t code_at(int position) {
    return static_cast<uint8_t>(position < 8 ? 15 - position : position - 8);
}

struct Tables {
    int32_t delta[kSteps][kPositions];  // predictor change, before the clamp
    uint8_t next[kSteps][kPositions];   // step index after the code
    int32_t magnitude[kSteps][8];       // delta of codes 0..7 (the rising half)
    uint8_t next_of[kSteps][8];         // step index after a code of magnitude m
    // The magnitudes again, with one past the largest so far above any
    // difference that the magnitude 7 is never left.
    int64_t rising[kSteps][9];
    // The predictors from which no code the choice of magnitude m weighed
    // (up to magnitude min(m + 1, 7), either way) clamps: safe_low ..
    // safe_low + safe_span. An empty range has safe_low above every predictor.
    int64_t safe_low[kSteps][8];
    uint64_t safe_span[kSteps][8];
    uint32_t floor_recip[kSteps];  // 2^20 / step, rounded down, less one: 4 / step in 2^-18
};

extern const Tables kTables;

constexpr int kRecipShift = 18;

inline int32_t clamp_pred(int64_t v) {
    return v > kPredMax ? kPredMax : (v < kPredMin ? kPredMin : static_cast<int32_t>(v));
}

// A magnitude never above the nearest one to |diff| and at most one below,
// whichever way a tie goes (checked over every step index by the tests):
// deltas sit about a quarter step apart, and the reciprocal, a little
// small, takes an exact multiple as the lower of the two it falls between.
inline uint32_t magnitude_floor(uint64_t ad, int index) {
    const uint64_t m = (ad * kTables.floor_recip[index]) >> kRecipShift;
    return m > 7 ? 7u : static_cast<uint32_t>(m);
}

// The nearest code as ima_greedy takes it (the nearest reconstruction, an
// equal error keeping the smaller delta: a falling difference ties toward
// the larger magnitude, and a difference of 0 takes code 8, but at step
// index 0, where codes 0 and 8 both add 0 and code 0 comes first), as its
// magnitude, its direction and its delta. Without a clamp among the codes
// weighed this is the nearer of the magnitude_floor estimate and the one
// above; returns false where clamping may decide.
inline bool nearest_plain(int32_t x, int32_t pred, int index, uint32_t *m_out, bool *fall_out,
                          int64_t *delta_out) {
    const int64_t d = static_cast<int64_t>(x) - pred;
    const bool fall = d < (index > 0);
    const int64_t sign = -static_cast<int64_t>(fall);
    const uint64_t ad = static_cast<uint64_t>((d ^ sign) - sign);
    uint32_t m = magnitude_floor(ad, index);
    const int64_t lo = kTables.rising[index][m], hi = kTables.rising[index][m + 1];
    const bool up = static_cast<int64_t>(2 * ad + fall) > lo + hi;
    m += up;
    *m_out = m;
    *fall_out = fall;
    const int64_t dm = up ? hi : lo;
    *delta_out = (dm ^ sign) - sign;
    return static_cast<uint64_t>(pred - kTables.safe_low[index][m]) <= kTables.safe_span[index][m];
}

// ima_greedy's rule on clamped reconstructions, for the few states near the
// rails (or samples far outside 16 bits) where clamping can decide.
// Rare, so kept out of the callers' way.
[[gnu::cold]] int nearest_position_clamped(int32_t x, int32_t pred, int index);

// The position of the code ima_greedy takes for sample x from (pred, index).
inline int nearest_position(int32_t x, int32_t pred, int index) {
    uint32_t m;
    bool fall;
    int64_t delta;
    if (__builtin_expect(!nearest_plain(x, pred, index, &m, &fall, &delta), 0))
        return nearest_position_clamped(x, pred, index);
    return fall ? 7 - static_cast<int>(m) : 8 + static_cast<int>(m);
}

// One step of ima_greedy: returns the code it takes for x from (pred,
// index) and moves them to the state after it.
inline uint8_t greedy_code(int32_t x, int32_t &pred, int &index) {
    uint32_t m;
    bool fall;
    int64_t delta;
    if (__builtin_expect(nearest_plain(x, pred, index, &m, &fall, &delta), 1)) {
        pred = static_cast<int32_t>(pred + delta);
        index = kTables.next_of[index][m];
        return static_cast<uint8_t>(fall ? 8 | m : m);
    }
    const int q = nearest_position_clamped(x, pred, index);
    pred = clamp_pred(int64_t{pred} + kTables.delta[index][q]);
    index = kTables.next[index][q];
    return code_at(q);
}

// The same step where only the state after it is wanted (the code is
// computed inline and dropped).
inline void greedy_step(int32_t x, int32_t &pred, int &index) {
    (void)greedy_code(x, pred, index);
}

}  // namespace nibwell_toolkit::mid
