/* The published IMA ADPCM tables and one plain decode step, for the C and C++ tests alike. */
#ifndef NWTEST_IMA_REF_H
#define NWTEST_IMA_REF_H

#include <stdint.h>

/* Written out here rather than read from the library, so that a fault in
 * its tables shows. */
static const int32_t nwtest_ref_step[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
static const int32_t nwtest_ref_index_change[8] = {-1, -1, -1, -1, 2, 4, 6, 8}; /* by magnitude */

/* The predictor change of code c at step index i: shift and add, each shift
 * truncating on its own, negated by the sign bit. */
static inline int32_t nwtest_ref_delta(int32_t i, int c) {
    const int32_t s = nwtest_ref_step[i];
    int32_t d = s >> 3;
    if (c & 4) d += s;
    if (c & 2) d += s >> 1;
    if (c & 1) d += s >> 2;
    return (c & 8) ? -d : d;
}

static inline int32_t nwtest_ref_next_index(int32_t i, int c) {
    const int32_t n = i + nwtest_ref_index_change[c & 7];
    return n < 0 ? 0 : (n > 88 ? 88 : n);
}

static inline int32_t nwtest_ref_clamp16(int64_t v) {
    return v > 32767 ? 32767 : (v < -32768 ? -32768 : (int32_t)v);
}

/* Decodes code c from the state (*p, *s) and returns the clamped sample,
 * which is also the new predictor. *p may start outside 16 bits. */
static inline int32_t nwtest_ref_decode(int32_t *p, int32_t *s, int c) {
    *p = nwtest_ref_clamp16((int64_t)*p + nwtest_ref_delta(*s, c));
    *s = nwtest_ref_next_index(*s, c);
    return *p;
}

#endif
