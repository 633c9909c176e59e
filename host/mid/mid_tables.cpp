// The middle search's tables, computed at compile time from the 89 step sizes.
#include "mid/mid_tables.h"

namespace nibwell_mid {
namespace {

constexpr int32_t kStepSize[kSteps] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

static_assert(kStepSize[0] == 7 && kStepSize[40] == 337 && kStepSize[kSteps - 1] == 32767,
              "the step table has 89 entries");

constexpr int kIndexMove[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// Shift-and-add: each shifted term truncates on its own, as decoders do.
constexpr int32_t magnitude_delta(int32_t step, int m) {
    return (step >> 3) + ((m & 4) ? step : 0) + ((m & 2) ? (step >> 1) : 0) +
           ((m & 1) ? (step >> 2) : 0);
}

constexpr Tables build() {
    Tables t{};
    for (int i = 0; i < kSteps; ++i) {
        const int32_t s = kStepSize[i];
        for (int m = 0; m < 8; ++m) {
            int n = i + kIndexMove[m];
            n = n < 0 ? 0 : (n > kSteps - 1 ? kSteps - 1 : n);
            t.magnitude[i][m] = magnitude_delta(s, m);
            t.next_of[i][m] = static_cast<uint8_t>(n);
        }
        for (int q = 0; q < kPositions; ++q) {
            const int code = code_at(q);
            const int m = code & 7;
            t.delta[i][q] = (code & 8) ? -t.magnitude[i][m] : t.magnitude[i][m];
            t.next[i][q] = t.next_of[i][m];
        }
        t.quarter_recip[i] = static_cast<uint32_t>((4u << kRecipShift) / static_cast<uint32_t>(s));
    }
    return t;
}

}  // namespace

constexpr Tables kBuilt = build();
const Tables kTables = kBuilt;

}  // namespace nibwell_mid
