/* Times nibwell_encode called from C, for bench.py to set against the same
 * call through the Python binding: prints the seconds of each repetition. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "nibwell_host.h"

/* dlsym returns a bare address, so the compiler cannot check this signature against the library: a
   mismatch would corrupt the call without a diagnostic. */
typedef int32_t (*encode_fn)(const nibwell_encoder *, const int32_t *, const double *, int64_t,
                             int32_t, int32_t, uint8_t *, int32_t *, nibwell_stats *);

/* The monotonic clock has an arbitrary origin, so only the difference of two readings means
   anything. */
static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

int main(int argc, char **argv) {
    if (argc != 7) {
        fprintf(stderr, "usage: bench_encode TOOLKIT_MODULE SAMPLES KIND K POLICY|- REPEAT\n");
        return 2;
    }
    /* RTLD_NOW binds every undefined function at load, which keeps lazy symbol lookup out of the
       timed calls. */
    void *toolkit = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    encode_fn encode = toolkit ? (encode_fn)(uintptr_t)dlsym(toolkit, "nibwell_encode") : NULL;
    FILE *f = fopen(argv[2], "rb");
    if (!encode || !f) {
        fprintf(stderr, "bench_encode: cannot open %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    fseek(f, 0, SEEK_END);
    /* Samples are raw 4-byte integers in host byte order; a partial one at the end is dropped, so
       4099 bytes give 1024. */
    int64_t count = ftell(f) / 4;
    fseek(f, 0, SEEK_SET);
    int32_t *samples = malloc(4 * (size_t)count);
    uint8_t *codes = malloc((size_t)count);
    if (!samples || !codes || fread(samples, 4, (size_t)count, f) != (size_t)count) return 2;
    fclose(f);

    nibwell_encoder encoder;
    /* Fields not assigned below stay zero. */
    memset(&encoder, 0, sizeof encoder);
    encoder.kind = atoi(argv[3]);
    encoder.survivors = atoi(argv[4]);
    encoder.policy = strcmp(argv[5], "-") == 0 ? NULL : argv[5];
    int repeat = atoi(argv[6]);
    int32_t state[2];
    nibwell_stats stats;
    /* The first call of a process builds the code tables: not timed. */
    encode(&encoder, samples, NULL, count < 64 ? count : 64, 0, 0, codes, state, &stats);
    for (int r = 0; r < repeat; ++r) {
        /* Each repetition starts from cleared stats, and the clearing falls before t0, outside the
           measured span. */
        memset(&stats, 0, sizeof stats);
        double t0 = now();
        int32_t result = encode(&encoder, samples, NULL, count, 0, 0, codes, state, &stats);
        double t1 = now();
        /* Checked after t1, so neither the test nor the printing is timed. */
        if (result != IMA_OK) {
            fprintf(stderr, "bench_encode: result %d\n", result);
            return 1;
        }
        printf("%.9f\n", t1 - t0);
    }
    return 0;
}
