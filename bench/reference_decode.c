/* Minimal reference decoder: per code two table reads and the clamp, nothing else. */
#include "reference_decode.h"

/* Decodes packed 4-bit codes with two tables indexed by step index and code. nw_reference_init
   must run before nw_reference_decode: the static tables start at zero, and every delta would be
   0. Decoding only reads them. */
static const int32_t ima_steps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
static const int32_t ima_index_adjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

static int32_t ref_delta[89][16];
static int32_t ref_next[89][16];

void nw_reference_init(void) {
    int i, c;
    for (i = 0; i < 89; ++i)
        for (c = 0; c < 16; ++c) {
            /* For step index 0 the step is 7, so code 7 gives 0 + 7 + 3 + 1 = 11, code 15 gives
               -11, and both move the index to 8. */
            int32_t s = ima_steps[i], d = s >> 3, k = i + ima_index_adjust[c & 7];
            if (c & 4) d += s;
            if (c & 2) d += s >> 1;
            if (c & 1) d += s >> 2;
            ref_delta[i][c] = (c & 8) ? -d : d;
            /* Clamping here keeps every stored index within 0 to 88, so the decode loop needs no
               check of its own. */
            ref_next[i][c] = k < 0 ? 0 : (k > 88 ? 88 : k);
        }
}

void nw_reference_decode(const uint8_t *data, int64_t n, int16_t *out) {
    int32_t p = 0, s = 0;
    int64_t k;
    for (k = 0; k < n; ++k) {
        int c = data[k] & 15;
        /* The delta is read with the old step index, before s moves on. Its size is at most
           61,436, so the sum fits in 32 bits before the clamp. */
        p += ref_delta[s][c];
        if (p > 32767)
            p = 32767;
        else if (p < -32768)
            p = -32768;
        s = ref_next[s][c];
        out[2 * k] = (int16_t)p;
        c = data[k] >> 4;
        p += ref_delta[s][c];
        if (p > 32767)
            p = 32767;
        else if (p < -32768)
            p = -32768;
        s = ref_next[s][c];
        out[2 * k + 1] = (int16_t)p;
    }
}
