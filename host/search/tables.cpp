// Builds the toolkit's code tables from the IMA step-size table.
#include "search/tables.h"

namespace nibwell {

namespace {

// Derives, for each step index and four-bit code, the predictor change and the following step
// index, then stores the same rows again ordered by change. build() computes everything from the
// two constant arrays, and tables() runs it once and hands out the shared result.
const int32_t kStepSize[kTopIndex + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

const int32_t kIndexStep[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

code_tables build() {
    code_tables t{};
    for (int32_t i = 0; i <= kTopIndex; ++i) {
        const int32_t s = kStepSize[i];
        for (int32_t c = 0; c < kCodes; ++c) {
            // Each shift truncates on its own, so one multiplication would differ: step 7 with
            // code 7 gives 0 + 7 + 3 + 1 = 11, not 105 / 8 = 13. Bit 3 only negates, so code 15
            // gives -11.
            int32_t d = s >> 3;
            if (c & 4) d += s;
            if (c & 2) d += s >> 1;
            if (c & 1) d += s >> 2;
            t.delta[i][c] = (c & 8) ? -d : d;
            int32_t next = i + kIndexStep[c & 7];
            // Clamped before the narrowing, since -1 would wrap to 255; index 88 with code 7
            // reaches 96 and stays at 88.
            t.next[i][c] = uint8_t(next < 0 ? 0 : next > kTopIndex ? kTopIndex : next);
        }
        // Stable by delta, so of two equal changes the lower code comes first.
        uint8_t order[kCodes];
        for (int32_t c = 0; c < kCodes; ++c) {
            int32_t j = c;
            // The strict comparison stops at equals: at index 0, codes 0 and 8 both change
            // nothing, and 0 stays ahead.
            while (j > 0 && t.delta[i][order[j - 1]] > t.delta[i][c]) {
                order[j] = order[j - 1];
                --j;
            }
            order[j] = uint8_t(c);
        }
        // One position k addresses the code, its change and its next index together.
        for (int32_t k = 0; k < kCodes; ++k) {
            t.sorted_code[i][k] = order[k];
            t.sorted_delta[i][k] = t.delta[i][order[k]];
            t.sorted_next[i][k] = t.next[i][order[k]];
        }
    }
    return t;
}

}  // namespace

const code_tables &tables() {
    static const code_tables built = build();
    return built;
}

}  // namespace nibwell
