// The toolkit's own copy of the IMA ADPCM arithmetic: step sizes, code deltas and next step
// indices.
#ifndef NIBWELL_TOOLKIT_SEARCH_TABLES_H
#define NIBWELL_TOOLKIT_SEARCH_TABLES_H

#include <stdint.h>

// SSE2, which every x86-64 processor has, unless the portable build asks for
// plain code (-DNIBWELL_NO_SIMD).
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(NIBWELL_NO_SIMD)
#define NIBWELL_HOST_SSE2 1
#include <emmintrin.h>
#endif

namespace nibwell_toolkit {

constexpr int32_t kCodes = 16;
constexpr int32_t kTopIndex = 88;

// Rows by step index. The toolkit builds its own rather than trusting the
// module's, so that the mirror checks the module instead of repeating it.
struct code_tables {
    int32_t delta[kTopIndex + 1][kCodes];  // shift-and-add change of the predictor
    uint8_t next[kTopIndex + 1][kCodes];   // step index after the code
    int32_t sorted_delta[kTopIndex + 1][kCodes];
    uint8_t sorted_code[kTopIndex + 1][kCodes];
    uint8_t sorted_next[kTopIndex + 1][kCodes];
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
#if defined(NIBWELL_HOST_SSE2)
    // The row is sorted, so the entries below want are a prefix: one compare
    // of all sixteen and the length of the prefix, without a chain of loads.
    const int32_t w32 = want > INT32_MAX ? INT32_MAX : want < INT32_MIN ? INT32_MIN : int32_t(want);
    const __m128i wv = _mm_set1_epi32(w32);
    const __m128i *r = reinterpret_cast<const __m128i *>(row);
    const __m128i lo = _mm_packs_epi32(_mm_cmpgt_epi32(wv, _mm_loadu_si128(r)),
                                       _mm_cmpgt_epi32(wv, _mm_loadu_si128(r + 1)));
    const __m128i hi = _mm_packs_epi32(_mm_cmpgt_epi32(wv, _mm_loadu_si128(r + 2)),
                                       _mm_cmpgt_epi32(wv, _mm_loadu_si128(r + 3)));
    const uint32_t less = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
    const int32_t pos = __builtin_ctz(~less);
#else
    int32_t pos = (row[7] < want) ? 8 : 0;
    pos += (row[pos + 3] < want) ? 4 : 0;
    pos += (row[pos + 1] < want) ? 2 : 0;
    pos += (row[pos] < want) ? 1 : 0;
    pos += (row[pos] < want) ? 1 : 0;
#endif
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

}  // namespace nibwell_toolkit

#endif
