// The toolkit's one copy of the IMA ADPCM arithmetic, on its own side of the
// module: the step sizes, the index moves, and decoding one code.
#ifndef NIBWELL_TOOLKIT_IMA_STEP_H
#define NIBWELL_TOOLKIT_IMA_STEP_H

#include <stdint.h>

namespace nibwell_toolkit {

constexpr int32_t kMaxStepIndex = 88;

constexpr int16_t kStepTable[kMaxStepIndex + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int8_t kIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// The predictor change of a code: shift and add, each shift truncating on its
// own, which is what every decoder of the format computes.
constexpr int32_t code_delta(int32_t step_index, uint32_t code) {
    const int32_t s = kStepTable[step_index];
    int32_t d = s >> 3;
    if (code & 4) d += s;
    if (code & 2) d += s >> 1;
    if (code & 1) d += s >> 2;
    return (code & 8) ? -d : d;
}

constexpr int32_t next_step_index(int32_t step_index, uint32_t code) {
    const int32_t i = step_index + kIndexAdjust[code & 7];
    return i < 0 ? 0 : (i > kMaxStepIndex ? kMaxStepIndex : i);
}

constexpr int32_t clamp16(int32_t v) {
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

// Decodes one code in place; the clamped predictor is also the sample.
inline void decode_code(int32_t &predictor, int32_t &step_index, uint32_t code) {
    predictor = clamp16(predictor + code_delta(step_index, code));
    step_index = next_step_index(step_index, code);
}

}  // namespace nibwell_toolkit

#endif
