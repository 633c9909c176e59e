// The middle search's own IMA ADPCM arithmetic: step sizes, deltas and index moves.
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
    uint32_t quarter_recip[kSteps];     // 2^18 / step: (|difference| * this) >> 16 ~ magnitude
};

extern const Tables kTables;

constexpr int kRecipShift = 16;

// The magnitude (0 .. 7) whose delta lies nearest to |diff|, give or take one:
// deltas sit about a quarter step apart.
inline uint32_t magnitude_near(int64_t diff, int index) {
    const uint64_t ad = static_cast<uint64_t>(diff < 0 ? -diff : diff);
    const uint64_t m = (ad * kTables.quarter_recip[index]) >> kRecipShift;
    return m > 7 ? 7u : static_cast<uint32_t>(m);
}

inline int32_t clamp_pred(int64_t v) {
    return v > kPredMax ? kPredMax : (v < kPredMin ? kPredMin : static_cast<int32_t>(v));
}

}  // namespace nibwell_toolkit::mid
