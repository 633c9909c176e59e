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
    if (y && decode_codes(codes, n, y) == IMA_OK) printf("%-26s SNR %6.2f dB\n", name, snr_db(x, y, n & ~1));
    free(y);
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

    free(x);
    free(codes);
    return 0;
}
