/* The C side of the binding's comparison tests: runs one export of the module
 * on raw inputs from stdin and writes its result code and outputs to stdout. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nibwell.h"

/* Loads a module at run time, looks up the export that the command names, and calls it through one
   of these function pointer types, which must match the export's real signature. Input and output
   are raw bytes in the machine's own order, with the result code first, then state or statistics,
   then the data. A failing codec call still exits with 0, as its code is part of the output;
   status 2 means that the harness itself could not run the command. */
typedef int32_t (*greedy_fn)(const int32_t *, int64_t, int32_t, int32_t, uint8_t *, int32_t *);
typedef int32_t (*beam_fn)(const int32_t *, int64_t, int32_t, int32_t, int64_t, uint8_t *,
                           int32_t *);
typedef int32_t (*wide_fn)(const int32_t *, const double *, int64_t, int32_t, int32_t, int32_t,
                           int32_t, double *, const int64_t *, ima_select_fn, uint8_t *, int32_t *,
                           ima_wide_stats *);
typedef int32_t (*pc_decode_fn)(const uint8_t *, int64_t, int32_t, int16_t *);
typedef int32_t (*xbox_decode_fn)(const uint8_t *, int64_t, int32_t, int16_t *, ima_xbox_stats *);

/* Shared between the wide call, which gets both arrays as arguments, and select_cheapest, which is
   passed only a count. */
static double costs[16 * 64];
static int64_t selection[64];
static int32_t survivors;

/* The K cheapest, cheapest first and the lower index first among equal
 * costs: slow and plain, as a reference should be. */
static int32_t select_cheapest(int64_t n) {
    /* Needs survivors <= n <= 1024, so that each round finds an untaken entry. The strict < keeps
       the lower index on a tie: costs 5, 3, 3 with two survivors select 1, then 2. */
    char taken[16 * 64] = {0};
    for (int32_t j = 0; j < survivors; ++j) {
        int64_t best = -1;
        for (int64_t i = 0; i < n; ++i) {
            if (!taken[i] && (best < 0 || costs[i] < costs[best])) best = i;
        }
        taken[best] = 1;
        selection[j] = best;
    }
    return 1;
}

static unsigned char *read_all(size_t *size) {
    size_t cap = 1 << 16, n = 0, got;
    unsigned char *buf = malloc(cap);
    while (buf && (got = fread(buf + n, 1, cap - n, stdin)) > 0) {
        n += got;
        /* Growing as soon as the buffer is full keeps the next fread request above zero bytes; a
           request for none would return 0 and look like the end of input. */
        if (n == cap) buf = realloc(buf, cap *= 2);
    }
    *size = n;
    return buf;
}

static void put(const void *p, size_t bytes) {
    fwrite(p, 1, bytes, stdout);
}

static void *find(void *module, const char *name) {
    void *fn = dlsym(module, name);
    if (!fn) {
        fprintf(stderr, "c_results: no %s\n", name);
        exit(2);
    }
    return fn;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: c_results MODULE COMMAND [NUMBERS...] <input >output\n");
        return 2;
    }
    void *module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        fprintf(stderr, "c_results: %s\n", dlerror());
        return 2;
    }
    const char *command = argv[2];
    /* Numbers not given on the command line stay 0. */
    long long a[4] = {0, 0, 0, 0};
    for (int i = 3; i < argc && i < 7; ++i) a[i - 3] = atoll(argv[i]);
    size_t size;
    unsigned char *in = read_all(&size);
    int32_t result, state[2] = {0, 0};

    if (strcmp(command, "greedy") == 0 || strcmp(command, "beam4") == 0) {
        int64_t count = (int64_t)(size / 4);
        /* The extra byte keeps the request above zero for empty input. */
        uint8_t *codes = malloc(count + 1);
        if (command[0] == 'g') {
            result = ((greedy_fn)find(module, "ima_greedy"))(
                (const int32_t *)in, count, (int32_t)a[0], (int32_t)a[1], codes, state);
        } else {
            result = ((beam_fn)find(module, "ima_beam4"))((const int32_t *)in, count, (int32_t)a[0],
                                                          (int32_t)a[1], a[2], codes, state);
        }
        put(&result, 4);
        put(state, 8);
        put(codes, count);
    } else if (strcmp(command, "wide") == 0) {
        /* input: the samples as int32, then the weights as doubles */
        int64_t count = (int64_t)(size / 12);
        uint8_t *codes = malloc(count + 1);
        ima_wide_stats stats = {0, 0, 0, 0};
        /* Must be set before the call, since the callback reads it from here. */
        survivors = (int32_t)a[2];
        result = ((wide_fn)find(module, "ima_wide"))(
            (const int32_t *)in, (const double *)(in + 4 * count), count, (int32_t)a[0],
            (int32_t)a[1], survivors, (int32_t)a[3], costs, selection, select_cheapest, codes,
            state, &stats);
        put(&result, 4);
        put(state, 8);
        put(&stats, sizeof stats);
        put(codes, count);
    } else if (strcmp(command, "pc_decode") == 0) {
        /* Room for two 16-bit samples per input byte, one for each 4-bit code, so 10 bytes in give
           40 out. */
        int16_t *out = malloc(4 * size + 2);
        result =
            ((pc_decode_fn)find(module, "ima_pc_decode"))(in, (int64_t)size, (int32_t)a[0], out);
        put(&result, 4);
        put(out, 4 * size);
    } else if (strcmp(command, "xbox_decode") == 0) {
        /* A block holds 36 bytes and yields 64 samples per channel: 72 bytes with a[0] = 2 make
           one block and 128 samples. The division drops a partial block at the end from the output
           size. */
        int64_t blocks = (int64_t)size / (36 * a[0]);
        int16_t *out = malloc(2 * (size_t)(blocks * 64 * a[0]) + 2);
        ima_xbox_stats stats;
        result = ((xbox_decode_fn)find(module, "ima_xbox_decode"))(in, (int64_t)size, (int32_t)a[0],
                                                                   out, &stats);
        put(&result, 4);
        put(&stats, sizeof stats);
        put(out, 2 * (size_t)(blocks * 64 * a[0]));
    } else {
        fprintf(stderr, "c_results: unknown command %s\n", command);
        return 2;
    }
    return 0;
}
