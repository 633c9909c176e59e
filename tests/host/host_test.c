/* Host test: loads the built module by file name, as a host program does,
 * and runs known vectors through every export. Plain C; builds for Linux and,
 * with mingw-w64, for Windows (run there under Wine against the DLL). */
#include <stdio.h>
#include <string.h>

#include "nibwell.h"

#if defined(_WIN32)
#include <windows.h>
typedef HMODULE module_t;
static module_t open_module(const char *path) { return LoadLibraryA(path); }
static void *find(module_t m, const char *name) {
    /* GetProcAddress returns a function pointer. Going through uintptr_t spells out the conversion
       to void *, for which ISO C defines no direct form. */
    return (void *)(uintptr_t)GetProcAddress(m, name);
}
#else
#include <dlfcn.h>
typedef void *module_t;
/* RTLD_NOW resolves every symbol here, so a module with an undefined function fails to load
   instead of failing at its first call. A name without a slash is looked up in the library search
   path, not in the current directory. */
static module_t open_module(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void *find(module_t m, const char *name) { return dlsym(m, name); }
#endif

/* The casts from find's void * switch off type checking, so these signatures must be kept equal to
   the exports by hand. */
typedef const char *(*info_fn)(void);
typedef int32_t (*greedy_fn)(const int32_t *, int64_t, int32_t, int32_t, uint8_t *, int32_t *);
typedef int32_t (*beam_fn)(const int32_t *, int64_t, int32_t, int32_t, int64_t, uint8_t *,
                           int32_t *);

static int passed, failed;

/* A failure is counted and printed but does not stop the run; main turns the count into the exit
   status. */
static void check(int ok, const char *what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        printf("FAIL: %s\n", what);
    }
}

static int same_bytes(const uint8_t *a, const uint8_t *b, size_t n) { return memcmp(a, b, n) == 0; }

static void test_info(module_t m) {
    info_fn info = (info_fn)(uintptr_t)find(m, "nibwell_info");
    const char *s;
    size_t i, n;
    int hex = 1;
    check(info != NULL, "nibwell_info is exported");
    if (!info) return;
    s = info();
    n = strlen(s);
    /* 18 characters of prefix plus 40 hex digits make 58. */
    check(strncmp(s, "nibwell abi=1 src=", 18) == 0 && n == 58, "identification string format");
    for (i = 18; i < n; ++i) hex &= (s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f');
    check(hex, "revision is lower-case hex");
    check(info() == s, "same pointer on every call");
    printf("module: %s\n", s);
}

/* Samples and codes hold at most 5 entries, one less than the test's code buffer. Where result is
   an error, the codes and state here are not compared. */
struct greedy_vector {
    const char *name;
    int32_t samples[5];
    int64_t count;
    int32_t predictor, step_index;
    int32_t result;
    uint8_t codes[5];
    int32_t state[2];
};

/* In the first vector, codes 2 and 12 lead from 0 to 3 and then to -4, at step 9. For the next
   sample, 0, code 1 (delta 3) gives -1 and code 2 (delta 5) gives 1, equally far off, and code 1
   is expected. In the second vector each code 0 overshoots and is clamped, while the index falls
   by 1 a sample, from 88 to 83. */
static const struct greedy_vector greedy_vectors[] = {
    {"greedy tie keeps the smaller delta", {3, -3, 0, 0}, 4, 0, 0, IMA_OK, {2, 12, 1, 0}, {0, 0}},
    {"greedy clamped at the top", {32767, 32767, 32767, 32767, 32767}, 5, 32767, 88, IMA_OK,
     {0, 0, 0, 0, 0}, {32767, 83}},
    {"greedy unclamped start", {0, 0, 0}, 3, 100000, 10, IMA_OK, {15, 15, 15}, {32526, 34}},
    {"greedy empty keeps the state", {0}, 0, 123, 7, IMA_OK, {0}, {123, 7}},
    {"greedy step index 89", {1}, 1, 0, 89, IMA_ERR_ARG, {0}, {0, 0}},
    {"greedy step index -1", {1}, 1, 0, -1, IMA_ERR_ARG, {0}, {0, 0}},
};

static void test_greedy(module_t m) {
    greedy_fn greedy = (greedy_fn)(uintptr_t)find(m, "ima_greedy");
    size_t k;
    check(greedy != NULL, "ima_greedy is exported");
    if (!greedy) return;
    for (k = 0; k < sizeof greedy_vectors / sizeof greedy_vectors[0]; ++k) {
        const struct greedy_vector *v = &greedy_vectors[k];
        uint8_t codes[6];
        int32_t state[2] = {-7, -7};
        int32_t rc;
        memset(codes, 0xAA, sizeof codes);
        rc = greedy(v->samples, v->count, v->predictor, v->step_index, codes, state);
        if (v->result == IMA_OK) {
            /* The byte after the last code must keep its fill. With count 0 that byte is codes[0],
               so the empty vector also shows that no code was written. */
            check(rc == IMA_OK && same_bytes(codes, v->codes, (size_t)v->count) &&
                      codes[v->count] == 0xAA && state[0] == v->state[0] && state[1] == v->state[1],
                  v->name);
        } else {
            check(rc == v->result && codes[0] == 0xAA && state[0] == -7, v->name);
        }
    }
}

struct beam_vector {
    const char *name;
    int32_t samples[5];
    int64_t count;
    int32_t predictor, step_index;
    int64_t chunk;
    int32_t result;
    uint8_t codes[5];
    int32_t state[2];
};

/* Codes 2, 12, 1, 0 miss the samples by 0, 1, 1, 0 and codes 3, 12, 1, 8 by 1, 0, 0, 1. Both paths
   cost 2, so the chunk length alone decides which one is expected. */
static const struct beam_vector beam_vectors[] = {
    {"beam chunk 4 keeps the first-created of equal costs", {3, -3, 0, 0}, 4, 0, 0, 4, IMA_OK,
     {3, 12, 1, 8}, {-1, 0}},
    {"beam chunk 2 commits after two samples", {3, -3, 0, 0}, 4, 0, 0, 2, IMA_OK, {2, 12, 1, 0},
     {0, 0}},
    {"beam chunk beyond count", {3, -3, 0, 0}, 4, 0, 0, INT64_MAX, IMA_OK, {3, 12, 1, 8}, {-1, 0}},
    {"beam codes 0 and 8 merge", {0}, 1, 0, 0, 1, IMA_OK, {0}, {0, 0}},
    {"beam chunk 1 clamped at the top", {32767, 32767, 32767, 32767, 32767}, 5, 32767, 88, 1,
     IMA_OK, {0, 0, 0, 0, 0}, {32767, 83}},
    {"beam empty keeps the state", {0}, 0, 100000, 7, 5, IMA_OK, {0}, {100000, 7}},
    {"beam step index 89", {1}, 1, 0, 89, 1, IMA_ERR_ARG, {0}, {0, 0}},
    {"beam step index -1", {1}, 1, 0, -1, 1, IMA_ERR_ARG, {0}, {0, 0}},
    {"beam chunk 0", {1}, 1, 0, 0, 0, IMA_ERR_ARG, {0}, {0, 0}},
    {"beam chunk -1", {1}, 1, 0, 0, -1, IMA_ERR_ARG, {0}, {0, 0}},
    /* 4 x chunk is 2^64, which would wrap to 0: refused, and no sample is read. */
    {"beam oversized trace", {0}, INT64_MAX, 0, 0, INT64_MAX / 2 + 1, IMA_ERR_NOMEM, {0}, {0, 0}},
};

static void test_beam(module_t m) {
    beam_fn beam = (beam_fn)(uintptr_t)find(m, "ima_beam4");
    size_t k;
    check(beam != NULL, "ima_beam4 is exported");
    if (!beam) return;
    for (k = 0; k < sizeof beam_vectors / sizeof beam_vectors[0]; ++k) {
        const struct beam_vector *v = &beam_vectors[k];
        uint8_t codes[6];
        int32_t state[2] = {-7, -7};
        int32_t rc;
        memset(codes, 0xAA, sizeof codes);
        rc = beam(v->samples, v->count, v->predictor, v->step_index, v->chunk, codes, state);
        if (v->result == IMA_OK) {
            check(rc == IMA_OK && same_bytes(codes, v->codes, (size_t)v->count) &&
                      codes[v->count] == 0xAA && state[0] == v->state[0] && state[1] == v->state[1],
                  v->name);
        } else {
            /* Only codes[0] is tested here: the oversized vector's count is INT64_MAX and could
               not index the buffer. */
            check(rc == v->result && codes[0] == 0xAA && state[0] == -7, v->name);
        }
    }
}

int main(int argc, char **argv) {
    module_t m;
    if (argc != 2) {
        fprintf(stderr, "usage: %s MODULE\n", argv[0]);
        return 2;
    }
    m = open_module(argv[1]);
    if (!m) {
        printf("FAIL: cannot load %s\n", argv[1]);
        return 1;
    }
    test_info(m);
    test_greedy(m);
    test_beam(m);
    printf("%d passed, %d failed\n", passed, failed);
    /* Exit statuses are commonly cut to 8 bits, where a count of 256 would read as success, so any
       failure becomes 1. */
    return failed != 0;
}
