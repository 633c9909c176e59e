/* The main job: encode a test signal with each encoder, decode it back and
 * print the quality. Uses only the public header. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nibwell.h"

#define RATE 44100
#define COUNT (RATE * 2)

/* A music-like signal: a few decaying partials over a slow melody, plus a
 * little noise. Deterministic. */
static void make_signal(int32_t *x, int n) {
    uint32_t seed = 12345;
    int i;
    for (i = 0; i < n; ++i) {
        double t = (double)i / RATE, note = 220.0 * pow(2.0, (double)((i / (RATE / 4)) % 8) / 12.0);
        double env = exp(-3.0 * fmod(t, 0.25)), v = 0;
        int h;
        for (h = 1; h <= 4; ++h) v += sin(2 * M_PI * note * h * t) / h;
        seed = seed * 1664525u + 1013904223u;
        v = 9000.0 * env * v + ((double)(seed >> 16) - 32768.0) / 64.0;
        x[i] = (int32_t)(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
    }
}

static double snr_db(const int32_t *x, const int16_t *y, int n) {
    double sig = 0, err = 0;
    int i;
    for (i = 0; i < n; ++i) {
        double e = (double)x[i] - y[i];
        sig += (double)x[i] * x[i];
        err += e * e;
    }
    return err == 0 ? INFINITY : 10.0 * log10(sig / err);
}

/* Packs one code per byte into the mono nibble layout and decodes it. */
static int decode_codes(const uint8_t *codes, int n, int16_t *out) {
    uint8_t *packed = calloc((size_t)n / 2 + 1, 1);
    int i, rc;
    if (!packed) return -1;
    for (i = 0; i < n; ++i) packed[i / 2] |= (uint8_t)(codes[i] << ((i & 1) * 4));
    rc = ima_pc_decode(packed, n / 2, IMA_PC_MONO, out);
    free(packed);
    return rc;
}

static void report(const char *name, const int32_t *x, const uint8_t *codes, int n) {
    int16_t *y = malloc(sizeof(int16_t) * (size_t)n);
    if (y && decode_codes(codes, n, y) == IMA_OK)
        printf("%-26s SNR %6.2f dB\n", name, snr_db(x, y, n & ~1));
    free(y);
}

/* The host's side of ima_wide: it answers with the K cheapest candidates,
 * found in linear time, in index order (so the lowest index wins a tie). */
#define WIDE_K 16
static double wide_costs[16 * WIDE_K];
static int64_t wide_selection[WIDE_K];
static double wide_scratch[16 * WIDE_K];

/* The k-th smallest of a[0 .. n-1] (0-based), reordering a. */
static double kth_smallest(double *a, int64_t n, int64_t k) {
    int64_t lo = 0, hi = n - 1;
    while (lo < hi) {
        double pivot = a[lo + (hi - lo) / 2], t;
        int64_t i = lo, j = hi;
        while (i <= j) {
            while (a[i] < pivot) ++i;
            while (a[j] > pivot) --j;
            if (i <= j) {
                t = a[i], a[i] = a[j], a[j] = t;
                ++i, --j;
            }
        }
        if (k <= j)
            hi = j;
        else if (k >= i)
            lo = i;
        else
            break;
    }
    return a[k];
}

static int32_t take_cheapest(int64_t n) {
    double kth;
    int64_t i, below = 0, taken = 0, ties;
    memcpy(wide_scratch, wide_costs, sizeof(double) * (size_t)n);
    kth = kth_smallest(wide_scratch, n, WIDE_K - 1);
    for (i = 0; i < n; ++i) below += wide_costs[i] < kth;
    ties = WIDE_K - below;
    for (i = 0; i < n && taken < WIDE_K; ++i)
        if (wide_costs[i] < kth || (wide_costs[i] == kth && ties-- > 0))
            wide_selection[taken++] = i;
    return taken == WIDE_K;
}

int main(void) {
    int32_t *x = malloc(sizeof(int32_t) * COUNT);
    uint8_t *codes = malloc(COUNT);
    int32_t state[2];
    if (!x || !codes) return 1;
    make_signal(x, COUNT);
    printf("%s\n%d samples of a music-like signal, encoded from (0, 0):\n", nibwell_info(), COUNT);

    if (ima_greedy(x, COUNT, 0, 0, codes, state) != IMA_OK) return 1;
    report("ima_greedy", x, codes, COUNT);
    if (ima_beam4(x, COUNT, 0, 0, 1024, codes, state) != IMA_OK) return 1;
    report("ima_beam4 (chunk 1024)", x, codes, COUNT);

    {
        /* Fast mode is the default; plain mode runs once more only to show
         * how many callbacks fast mode saved, with the same codes. */
        double *w = malloc(sizeof(double) * COUNT);
        uint8_t *plain = malloc(COUNT);
        ima_wide_stats fast_st = {0, 0, 0, 0}, plain_st = {0, 0, 0, 0};
        int32_t plain_state[2];
        int i;
        if (!w || !plain) return 1;
        for (i = 0; i < COUNT; ++i) w[i] = 1.0;
        if (ima_wide(x, w, COUNT, 0, 0, WIDE_K, 1, wide_costs, wide_selection, take_cheapest, codes,
                     state, &fast_st) != IMA_OK ||
            ima_wide(x, w, COUNT, 0, 0, WIDE_K, 0, wide_costs, wide_selection, take_cheapest, plain,
                     plain_state, &plain_st) != IMA_OK)
            return 1;
        report("ima_wide K=16 (fast)", x, codes, COUNT);
        printf("%-26s %lld callbacks, %lld fewer than plain mode (%s codes)\n", "",
               (long long)fast_st.callbacks, (long long)(plain_st.callbacks - fast_st.callbacks),
               memcmp(codes, plain, COUNT) == 0 ? "same" : "DIFFERENT");
        free(plain);
        free(w);
    }

    free(x);
    free(codes);
    return 0;
}
