// The toolkit's own copy of the IMA ADPCM arithmetic: step sizes, code deltas and next step
// indices.
#ifndef NIBWELL_HOST_SEARCH_TABLES_H
#define NIBWELL_HOST_SEARCH_TABLES_H

#include <stdint.h>

namespace nibwell {

constexpr int32_t kCodes = 16;
constexpr int32_t kTopIndex = 88;

// Rows by step index. The toolkit builds its own rather than trusting the
// module's, so that the mirror checks the module instead of repeating it.
struct code_tables {
    int32_t delta[kTopIndex + 1][kCodes];  // shift-and-add change of the predictor
    uint8_t next[kTopIndex + 1][kCodes];   // step index after the code
    int32_t sorted_delta[kTopIndex + 1][kCodes];
    uint8_t sorted_code[kTopIndex + 1][kCodes];
};

// Built on first use, once per process.
const code_tables &tables();

inline int32_t clamp_sample(int64_t v) {
    return v < -32768 ? -32768 : v > 32767 ? 32767 : int32_t(v);
}

// The cost of one more sample, in the module's order of operations: the exact
// difference as a double, squared, times the weight, added to the parent's.
inline double path_cost(double parent, int32_t r, int32_t x, double w) {
    const double d = double(int64_t{r} - int64_t{x});
    return parent + d * d * w;
}

// The code whose reconstruction from (p, i) lies nearest to x (the smaller
// change on a tie), as the code's sorted position.
inline int32_t nearest_position(const code_tables &t, int32_t i, int32_t p, int32_t x) {
    const int64_t want = int64_t{x} - p;
    const int32_t *row = t.sorted_delta[i];
    int32_t pos = 0;
    for (int32_t half = 8; half > 0; half >>= 1) pos += (row[pos + half - 1] < want) ? half : 0;
    pos += (pos < kCodes && row[pos] < want) ? 1 : 0;
    if (pos == 0) return 0;
    if (pos == kCodes) return kCodes - 1;
    // Distances, not differences: a sample beyond 16 bits can sit past both
    // clamped reconstructions.
    int64_t below = int64_t{x} - clamp_sample(int64_t{p} + row[pos - 1]);
    int64_t above = clamp_sample(int64_t{p} + row[pos]) - int64_t{x};
    below = below < 0 ? -below : below;
    above = above < 0 ? -above : above;
    return above < below ? pos : pos - 1;
}

}  // namespace nibwell

#endif
