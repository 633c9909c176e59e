/* The module's C interface: loads the built module by file name, as a program does,
 * and runs known vectors through every export. Plain C; builds for Linux and,
 * with mingw-w64, for Windows (run there under Wine against the DLL). */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "ima_ref.h"
#include "load_module.h"
#include "nibwell.h"

/* These types are applied to the void * that find returns, so the compiler cannot notice a
   difference from the exports. A change of a signature in the header has to be repeated here. */
typedef const char *(*info_fn)(void);
typedef int32_t (*greedy_fn)(const int32_t *, int64_t, int32_t, int32_t, uint8_t *, int32_t *);
typedef int32_t (*wide_fn)(const int32_t *, const double *, int64_t, int32_t, int32_t, int32_t,
                           int32_t, double *, const int64_t *, ima_select_fn, uint8_t *, int32_t *,
                           ima_wide_stats *);
typedef int32_t (*beam_fn)(const int32_t *, int64_t, int32_t, int32_t, int64_t, uint8_t *,
                           int32_t *);
typedef int32_t (*pc_decode_fn)(const uint8_t *, int64_t, int32_t, int16_t *);
typedef int32_t (*xbox_decode_fn)(const uint8_t *, int64_t, int32_t, int16_t *, ima_xbox_stats *);

static int passed, failed;

/* Takes one verdict for a whole vector, so a vector with several conditions counts once. The run
   goes on after a failure. */
static void check(int ok, const char *what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        printf("FAIL: %s\n", what);
    }
}

static int same_bytes(const uint8_t *a, const uint8_t *b, size_t n) {
    return memcmp(a, b, n) == 0;
}

static void test_info(module_t m) {
    info_fn info = (info_fn)(uintptr_t)find(m, "nibwell_info");
    const char *s;
    size_t i, n;
    int hex = 1;
    check(info != NULL, "nibwell_info is exported");
    if (!info) return;
    s = info();
    n = strlen(s);
    /* The revision is the 40 characters after the 18-character prefix, which gives 58. */
    check(strncmp(s, "nibwell abi=1 src=", 18) == 0 && n == 58, "identification string format");
    for (i = 18; i < n; ++i) hex &= (s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f');
    check(hex, "revision is lower-case hex");
    /* Compares the pointers, not the text: a string rebuilt in another buffer for each call would
       fail. */
    check(info() == s, "same pointer on every call");
    printf("module: %s\n", s);
}

/* For a vector with an error result, codes and state are placeholders that check_encoded does not
   read. Count may be at most 5, because the test's buffer has 6 bytes and the last is the guard. */
struct greedy_vector {
    const char *name;
    int32_t samples[5];
    int64_t count;
    int32_t predictor, step_index;
    int32_t result;
    uint8_t codes[5];
    int32_t state[2];
};

/* In the unclamped vector the start 100000 with code 15 at step 19 moves by -34 to 99966, which is
   clamped to 32767. Steps 41 and 88 then take off 76 and 165, giving 32691 and 32526, and the
   index rises by 8 a sample from 10 to 34. */
static const struct greedy_vector greedy_vectors[] = {
    {"greedy tie keeps the smaller delta", {3, -3, 0, 0}, 4, 0, 0, IMA_OK, {2, 12, 1, 0}, {0, 0}},
    {"greedy clamped at the top",
     {32767, 32767, 32767, 32767, 32767},
     5,
     32767,
     88,
     IMA_OK,
     {0, 0, 0, 0, 0},
     {32767, 83}},
    {"greedy unclamped start", {0, 0, 0}, 3, 100000, 10, IMA_OK, {15, 15, 15}, {32526, 34}},
    {"greedy empty keeps the state", {0}, 0, 123, 7, IMA_OK, {0}, {123, 7}},
    {"greedy step index 89", {1}, 1, 0, 89, IMA_ERR_ARG, {0}, {0, 0}},
    {"greedy step index -1", {1}, 1, 0, -1, IMA_ERR_ARG, {0}, {0, 0}},
};

/* An encoder's outcome against a vector: on success the expected codes, the
   guard byte after them untouched and the expected state; on failure nothing
   written (codes and state keep the test's fill of 0xAA and -7). */
static void check_encoded(int32_t rc, int32_t result, const uint8_t *codes, const uint8_t *want,
                          int64_t count, const int32_t *state, const int32_t *want_state,
                          const char *name) {
    if (result == IMA_OK) {
        check(rc == IMA_OK && same_bytes(codes, want, (size_t)count) && codes[count] == 0xAA &&
                  state[0] == want_state[0] && state[1] == want_state[1],
              name);
    } else {
        /* The guard at codes[count] is left out on failure, since a refused count can be
           INT64_MAX. The first byte and the first state word stand for the rest. */
        check(rc == result && codes[0] == 0xAA && state[0] == -7, name);
    }
}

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
        check_encoded(rc, v->result, codes, v->codes, v->count, state, v->state, v->name);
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

/* In the merge vector the step is 7 and 7 >> 3 is 0, so codes 0 and 8 both leave the predictor at
   0 and reach one state; the expected code is the first of them, 0. With a chunk of 2, the paths
   starting 2, 12 and 3, 12 both cost 1 at the commit, and the first is expected. */
static const struct beam_vector beam_vectors[] = {
    {"beam chunk 4 keeps the first-created of equal costs",
     {3, -3, 0, 0},
     4,
     0,
     0,
     4,
     IMA_OK,
     {3, 12, 1, 8},
     {-1, 0}},
    {"beam chunk 2 commits after two samples",
     {3, -3, 0, 0},
     4,
     0,
     0,
     2,
     IMA_OK,
     {2, 12, 1, 0},
     {0, 0}},
    {"beam chunk beyond count", {3, -3, 0, 0}, 4, 0, 0, INT64_MAX, IMA_OK, {3, 12, 1, 8}, {-1, 0}},
    {"beam codes 0 and 8 merge", {0}, 1, 0, 0, 1, IMA_OK, {0}, {0, 0}},
    {"beam chunk 1 clamped at the top",
     {32767, 32767, 32767, 32767, 32767},
     5,
     32767,
     88,
     1,
     IMA_OK,
     {0, 0, 0, 0, 0},
     {32767, 83}},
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
        check_encoded(rc, v->result, codes, v->codes, v->count, state, v->state, v->name);
    }
}

/* 0x5A5A is 23130, which fits a positive int16_t, so an element still compares equal after
   promotion to int. No expected sample in the tables has this value, so a guard cannot be mistaken
   for output. */
#define GUARD_SAMPLE 0x5A5A

/* Each data byte gives two samples, so 8 bytes need the 16 samples here. The result is compared
   only over the first 2n of them. */
struct pc_vector {
    const char *name;
    uint8_t data[8];
    int64_t n;
    int32_t layout;
    int32_t result;
    int16_t samples[16];
};

/* Code 7 adds 11 at step 7, 30 at step 16 and 63 at step 34, hence 11, 41, 104 in the first
   vector. In the stereo vector the low nibbles 0, 7 fill the first half with 0, 11 and the high
   nibbles 7, 0 fill the second with 11, 13. */
static const struct pc_vector pc_vectors[] = {
    {"pc mono 0x77 0x77 0x77",
     {0x77, 0x77, 0x77},
     3,
     IMA_PC_MONO,
     IMA_OK,
     {11, 41, 104, 240, 533, 1164}},
    {"pc mono falls from the clamped predictor",
     {0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0xFF},
     7,
     IMA_PC_MONO,
     IMA_OK,
     {11, 41, 104, 240, 533, 1164, 2521, 5431, 11667, 25039, 32767, 32767, -28669, -32768}},
    {"pc mono silence", {0x00, 0x08, 0x80}, 3, IMA_PC_MONO, IMA_OK, {0, 0, 0, 0, 0, 0}},
    {"pc stereo is planar", {0x70, 0x07}, 2, IMA_PC_STEREO, IMA_OK, {0, 11, 11, 13}},
    {"pc empty", {0x77}, 0, IMA_PC_MONO, IMA_OK, {0}},
    {"pc negative length", {0x77}, -5, IMA_PC_STEREO, IMA_OK, {0}},
    {"pc layout 0", {0x77}, 1, 0, IMA_ERR_ARG, {0}},
    {"pc layout 3", {0x77}, 1, 3, IMA_ERR_ARG, {0}},
};

static void test_pc_decode(module_t m) {
    pc_decode_fn decode = (pc_decode_fn)(uintptr_t)find(m, "ima_pc_decode");
    size_t k;
    check(decode != NULL, "ima_pc_decode is exported");
    if (!decode) return;
    for (k = 0; k < sizeof pc_vectors / sizeof pc_vectors[0]; ++k) {
        const struct pc_vector *v = &pc_vectors[k];
        int16_t out[18]; /* out[0] and the element after the 2n samples are guards */
        /* Zero for a rejected layout and for a length of 0 or less. The trailing guard is then
           out[1], so a write of even one sample is caught. The sign test also keeps a negative
           length from becoming a huge size_t. */
        size_t total = v->result == IMA_OK && v->n > 0 ? (size_t)(2 * v->n) : 0, i;
        int ok;
        int32_t rc;
        for (i = 0; i < 18; ++i) out[i] = GUARD_SAMPLE;
        /* Passing out + 1 leaves out[0] in front of the output to catch a write before its start. */
        rc = decode(v->data, v->n, v->layout, out + 1);
        ok = rc == v->result && out[0] == GUARD_SAMPLE && out[total + 1] == GUARD_SAMPLE;
        for (i = 0; i < total; ++i) ok &= out[i + 1] == v->samples[i];
        check(ok, v->name);
    }
}

/* One channel, predictor 1000 at step 10, then codes 0, 7, 8, 0 and zeros. */
static const uint8_t xbox_mono_block[36] = {0xE8, 0x03, 0x0A, 0x00, 0x70, 0x08};
/* Two channels: (-32768, 0) and (32767, 88) with reserved byte 5, codes 7 and
 * 15 first; then 3 trailing bytes. */
static const uint8_t xbox_stereo_stream[75] = {0x00, 0x80, 0x00, 0x00, 0xFF, 0x7F, 0x58,
                                               0x05, 0x07, 0,    0,    0,    0x0F};

/* One expected output value at its place in the planar output: channel 1 starts at index 64 when
   there is one block. */
struct xbox_sample {
    int index;
    int16_t value;
};

/* Only nsamples chosen positions are compared, not all 64 per channel. The stats are compared for
   an IMA_OK result only; stats[0] also tells the test how much output to expect. */
struct xbox_vector {
    const char *name;
    const uint8_t *data;
    int64_t length;
    int32_t channels;
    int32_t result;
    struct xbox_sample samples[9];
    int nsamples;
    int64_t stats[5]; /* blocks, clamped, reserved, discontinuities, trailing */
};

/* A block takes 36 bytes per channel: a 4-byte header and 32 bytes of codes. Sample 0 is the
   header's predictor, here 1000, and code 0 at step 19 then adds 2 to give 1002. Two channels need
   72 bytes, so 75 leave 3 trailing. Length -100 follows C division, which truncates toward zero:
   -100 / 36 is -2 with remainder -28. */
static const struct xbox_vector xbox_vectors[] = {
    {"xbox one channel, one block",
     xbox_mono_block,
     36,
     1,
     IMA_OK,
     {{0, 1000},
      {1, 1002},
      {2, 1033},
      {3, 1029},
      {4, 1033},
      {5, 1036},
      {6, 1039},
      {7, 1042},
      {63, 1059}},
     9,
     {1, 0, 0, 0, 0}},
    {"xbox two channels, 75 bytes",
     xbox_stereo_stream,
     75,
     2,
     IMA_OK,
     {{0, -32768},
      {1, -32757},
      {2, -32755},
      {3, -32754},
      {64, 32767},
      {65, -28669},
      {66, -24574},
      {67, -20850}},
     8,
     {1, 0, 1, 0, 3}},
    {"xbox shorter than a block", xbox_mono_block, 35, 1, IMA_OK, {{0, 0}}, 0, {0, 0, 0, 0, 35}},
    {"xbox negative length", xbox_mono_block, -100, 1, IMA_OK, {{0, 0}}, 0, {-2, 0, 0, 0, -28}},
    {"xbox 0 channels", xbox_mono_block, 36, 0, IMA_ERR_ARG, {{0, 0}}, 0, {0}},
    {"xbox 9 channels", xbox_mono_block, 36, 9, IMA_ERR_ARG, {{0, 0}}, 0, {0}},
    {"xbox -1 channels", xbox_mono_block, 36, -1, IMA_ERR_ARG, {{0, 0}}, 0, {0}},
};

static void test_xbox_decode(module_t m) {
    xbox_decode_fn decode = (xbox_decode_fn)(uintptr_t)find(m, "ima_xbox_decode");
    size_t k;
    check(decode != NULL, "ima_xbox_decode is exported");
    if (!decode) return;
    for (k = 0; k < sizeof xbox_vectors / sizeof xbox_vectors[0]; ++k) {
        const struct xbox_vector *v = &xbox_vectors[k];
        /* One guard, 2 channels of 64 samples and another guard make 130 elements, so a vector
           with more output needs a larger buffer. */
        int16_t out[130]; /* out[0] and the element after the output are guards */
        /* -7 is not an expected value in any vector, so a field left unwritten on success, or
           written on failure, shows up. */
        ima_xbox_stats stats = {-7, -7, -7, -7, -7};
        size_t total = 0, i;
        int ok;
        int32_t rc;
        /* The negative-length vector expects -2 blocks; without this test the product would wrap
           to a huge size_t and the guard index would leave the buffer. */
        if (v->result == IMA_OK && v->stats[0] > 0)
            total = (size_t)(v->channels * v->stats[0] * 64);
        for (i = 0; i < 130; ++i) out[i] = GUARD_SAMPLE;
        rc = decode(v->data, v->length, v->channels, out + 1, &stats);
        ok = rc == v->result && out[0] == GUARD_SAMPLE && out[total + 1] == GUARD_SAMPLE;
        for (i = 0; i < (size_t)v->nsamples; ++i)
            ok &= out[v->samples[i].index + 1] == v->samples[i].value;
        if (v->result == IMA_OK) {
            ok &= stats.blocks == v->stats[0] && stats.clamped_indices == v->stats[1] &&
                  stats.reserved_nonzero == v->stats[2] && stats.discontinuities == v->stats[3] &&
                  stats.trailing_bytes == v->stats[4];
        } else {
            /* A rejected channel count must leave the whole record and the output alone, so all
               five fields still hold the fill. */
            ok &= stats.blocks == -7 && stats.clamped_indices == -7 &&
                  stats.reserved_nonzero == -7 && stats.discontinuities == -7 &&
                  stats.trailing_bytes == -7 && out[1] == GUARD_SAMPLE;
        }
        check(ok, v->name);
    }
}

/* The host side of the selection callback, compiled with the host: it sees
 * only n and finds the costs and the answer array in these globals. */
static double wide_costs[16 * 8 + 1];
/* Room for the largest K whose callback is expected to run, 8. The K 16 vector fits only because
   it expects no callback; a vector with a larger K that asks the host needs this array and the
   costs enlarged. */
static int64_t wide_selection[8];
/* The test sets wide_k and wide_refuse before each search, because the callback has no argument
   that could carry them. */
static int wide_k, wide_calls, wide_refuse;
static double wide_first_offer[16];

/* The K cheapest, in ascending cost order, the lowest index first among equals. */
static int32_t cheapest(int64_t n) {
    /* Each round scans for the cheapest unused index, and the strict comparison lets an earlier
       index keep an equal cost. There must be at least wide_k costs, so that every round finds a
       free one, and at most 128, the size of the flags. */
    unsigned char used[16 * 8] = {0};
    int64_t i;
    int j;
    /* Counting comes before the refusal, so a refused call is counted too, as the refusing vector
       expects. The costs of the first call are copied because later offers overwrite the buffer. */
    if (wide_calls++ == 0)
        for (i = 0; i < n && i < 16; ++i) wide_first_offer[i] = wide_costs[i];
    if (wide_refuse) return 0;
    for (j = 0; j < wide_k; ++j) {
        int64_t best = -1;
        for (i = 0; i < n; ++i)
            if (!used[i] && (best < 0 || wide_costs[i] < wide_costs[best])) best = i;
        used[best] = 1;
        wide_selection[j] = best;
    }
    return 1;
}

/* The one weight is used for every sample. The stats are samples, selections, callbacks and
   reselections, and -1 in the last three leaves the number open. An IMA_OK vector with more than
   one sample and first code 0 is checked by decoding instead of against codes and state, so a
   fixed answer starting with code 0 cannot be tested in that form. */
struct wide_vector {
    const char *name;
    int32_t samples[8];
    int64_t count;
    double weight;
    int32_t predictor, step_index, k, prune, refuse, null_callback;
    int32_t result;
    uint8_t codes[8];
    int32_t state[2];
    int64_t stats[4];
};

/* From (0, 0) codes 0 and 8 share a state, so 16 codes give 15 states. For sample 5, code 3
   reaches 4 at cost 1, the lowest. With weight 0 all costs are equal and the host takes index 0,
   the lowest predictor: -11, from code 15. With samples 0, 0 at step index 1, codes 8, 1 and 0, 9
   both end in (0, 0) at cost 1, and the path through -1 is expected, not the one through 1. */
static const struct wide_vector wide_vectors[] = {
    {"wide 15 states for K 16: no callback",
     {5},
     1,
     1,
     0,
     0,
     16,
     0,
     0,
     0,
     IMA_OK,
     {3},
     {4, 0},
     {1, 0, 0, 0}},
    {"wide K 1 asks the host", {5}, 1, 1, 0, 0, 1, 0, 0, 0, IMA_OK, {3}, {4, 0}, {1, 1, 1, 0}},
    {"wide K 1 is greedy",
     {3, -3, 0, 0},
     4,
     1,
     0,
     0,
     1,
     0,
     0,
     0,
     IMA_OK,
     {2, 12, 1, 0},
     {0, 0},
     {4, 4, 4, 0}},
    {"wide K 4 round trip",
     {100, 300, 200, -50, -400, 0, 20, 25},
     8,
     1,
     0,
     10,
     4,
     0,
     0,
     0,
     IMA_OK,
     {0},
     {0, 0},
     {8, -1, -1, 0}},
    {"wide empty keeps the state",
     {0},
     0,
     1,
     123,
     7,
     4,
     0,
     0,
     0,
     IMA_OK,
     {0},
     {123, 7},
     {0, 0, 0, 0}},
    {"wide host refuses",
     {5, 6},
     2,
     1,
     0,
     0,
     1,
     0,
     1,
     0,
     IMA_ERR_CALLBACK,
     {0},
     {0, 0},
     {1, 0, 1, 0}},
    {"wide null callback",
     {5, 6},
     2,
     1,
     0,
     0,
     1,
     0,
     0,
     1,
     IMA_ERR_CALLBACK,
     {0},
     {0, 0},
     {1, 0, 0, 0}},
    {"wide K 0", {5}, 1, 1, 0, 0, 0, 0, 0, 0, IMA_ERR_ARG, {0}, {0, 0}, {0, 0, 0, 0}},
    {"wide K 65", {5}, 1, 1, 0, 0, 65, 0, 0, 0, IMA_ERR_ARG, {0}, {0, 0}, {0, 0, 0, 0}},
    {"wide step index 89", {5}, 1, 1, 0, 89, 4, 0, 0, 0, IMA_ERR_ARG, {0}, {0, 0}, {0, 0, 0, 0}},
    {"wide fast takes the cheapest itself",
     {5},
     1,
     1,
     0,
     0,
     1,
     1,
     0,
     0,
     IMA_OK,
     {3},
     {4, 0},
     {1, 1, 0, 0}},
    {"wide fast zero weight ties",
     {5},
     1,
     0,
     0,
     0,
     1,
     1,
     0,
     0,
     IMA_OK,
     {15},
     {-11, 8},
     {1, 1, 1, 0}},
    {"wide plain, two offers",
     {0, 0},
     2,
     1,
     0,
     1,
     2,
     0,
     0,
     0,
     IMA_OK,
     {8, 1},
     {0, 0},
     {2, 2, 2, 0}},
    {"wide fast re-selects sample 0",
     {0, 0},
     2,
     1,
     0,
     1,
     2,
     1,
     0,
     0,
     IMA_OK,
     {8, 1},
     {0, 0},
     {2, 2, 3, 1}},
    {"wide fast re-selects at the end",
     {2},
     1,
     1,
     0,
     0,
     2,
     1,
     0,
     0,
     IMA_OK,
     {1},
     {1, 0},
     {1, 1, 1, 0}},
    {"wide fast K 4 round trip",
     {100, 300, 200, -50, -400, 0, 20, 25},
     8,
     1,
     0,
     10,
     4,
     1,
     0,
     0,
     IMA_OK,
     {0},
     {0, 0},
     {8, -1, -1, -1}},
    {"wide fast NaN weight",
     {5, 6},
     2,
     NAN,
     0,
     0,
     1,
     1,
     0,
     0,
     IMA_ERR_SELECTION,
     {0},
     {0, 0},
     {1, 0, 0, 0}},
};

static void test_wide(module_t m) {
    wide_fn wide = (wide_fn)(uintptr_t)find(m, "ima_wide");
    /* Squared distances from 5 of the 15 states reachable from (0, 0), in ascending predictor
       order: -11 gives 256, 0 gives 25, 4 gives 1 and 11 gives 36. This pins the order in which
       the host sees the candidates, not just their costs. */
    static const double offer5[15] = {256, 225, 169, 144, 81, 64, 36, 25, 16, 4, 1, 4, 9, 25, 36};
    size_t k;
    check(wide != NULL, "ima_wide is exported");
    if (!wide) return;
    for (k = 0; k < sizeof wide_vectors / sizeof wide_vectors[0]; ++k) {
        const struct wide_vector *v = &wide_vectors[k];
        uint8_t codes[9];
        int32_t state[2] = {-7, -7};
        /* The record starts at zero, as the rejected vectors expect zeros in it. */
        ima_wide_stats st = {0, 0, 0, 0};
        double weights[8];
        int32_t rc, i, ok = 1;
        for (i = 0; i < 8; ++i) weights[i] = v->weight;
        memset(codes, 0xAA, sizeof codes);
        wide_k = v->k;
        /* Must be reset for each vector: the first-offer copy depends on it, and it is compared
           with the record's callback count below. */
        wide_calls = 0;
        wide_refuse = v->refuse;
        /* A guard behind the largest offer of 128 costs. It is negative, while costs built from
           squares and weights of 0 or more are not, so no such cost can pass for it. */
        wide_costs[16 * 8] = -1.5;
        rc =
            wide(v->samples, weights, v->count, v->predictor, v->step_index, v->k, v->prune,
                 wide_costs, wide_selection, v->null_callback ? NULL : cheapest, codes, state, &st);
        /* This assignment replaces the initial ok; the later lines only narrow it. The guard byte
           is checked for failing vectors too, where it lies in the untouched buffer. */
        ok = rc == v->result && codes[v->count > 0 ? v->count : 0] == 0xAA &&
             wide_costs[16 * 8] == -1.5;
        /* -1: any count, as long as the record agrees with the calls seen. */
        ok = ok && st.samples == v->stats[0] && wide_calls == st.callbacks;
        if (v->stats[3] >= 0) ok = ok && st.reselections == v->stats[3];
        if (v->stats[1] >= 0) ok = ok && st.selections == v->stats[1];
        if (v->stats[2] >= 0) ok = ok && st.callbacks == v->stats[2];
        if (rc != IMA_OK) {
            /* A search that fails after it has started, as when the host refuses, must still leave
               codes and state unwritten, although its statistics are expected to show the sample
               it reached. */
            ok = ok && codes[0] == 0xAA && state[0] == -7 && state[1] == -7;
        } else if (v->codes[0] == 0 && v->count > 1) {
            /* Round trip: decoding the codes ends in the state returned. */
            int32_t p = v->predictor, s = v->step_index;
            for (i = 0; i < v->count; ++i) {
                ok = ok && codes[i] < 16;
                /* Advances p and s by one code, so after the loop they hold the state the codes
                   lead to. This checks consistency, not that the codes are the best ones. */
                nwtest_ref_decode(&p, &s, codes[i]);
            }
            ok = ok && p == state[0] && s == state[1];
        } else {
            ok = ok && same_bytes(codes, v->codes, (size_t)v->count) && state[0] == v->state[0] &&
                 state[1] == v->state[1];
        }
        /* Of the vectors, only "wide K 1 asks the host" meets these conditions. memcmp demands
           bit-identical doubles, which is reasonable because small integers are exact. */
        if (v->k == 1 && v->count == 1 && v->prune == 0 && rc == IMA_OK)
            ok = ok && memcmp(wide_first_offer, offer5, sizeof offer5) == 0;
        check(ok, v->name);
    }
}

/* Fast mode gives plain mode's codes for a host that takes the K cheapest. */
static void test_wide_fast_equals_plain(module_t m) {
    /* Static storage keeps these arrays, more than 40 KB together, off the stack. */
    static int32_t x[3000];
    static double w[3000];
    static uint8_t plain[3000], fast[3000];
    wide_fn wide = (wide_fn)(uintptr_t)find(m, "ima_wide");
    uint32_t seed = 99;
    int32_t sp[2], sf[2], rp, rf;
    ima_wide_stats a = {0, 0, 0, 0}, b = {0, 0, 0, 0};
    int i;
    if (!wide) return;
    for (i = 0; i < 3000; ++i) {
        /* Unsigned arithmetic wraps modulo 2^32, so the fixed seed gives the same noise on every
           platform. The sample below adds its top 11 bits, shifted to -1024 .. 1023, to a triangle
           wave of period 400 between -4000 and 4000. */
        seed = seed * 1664525u + 1013904223u;
        x[i] = 40 * (i % 400 < 200 ? i % 400 - 100 : 300 - i % 400) + (int32_t)(seed >> 21) - 1024;
        if ((i / 500) % 6 == 5) x[i] = 0; /* silence: ties at the boundary */
        /* At a weight of 0 a sample adds nothing to any path, so children of one parent tie and
           the modes must agree there too. */
        w[i] = (i % 97 == 0) ? 0.0 : 1.0;
    }
    /* Must equal the K passed to both searches, since the callback picks this many. */
    wide_k = 8;
    wide_refuse = 0;
    rp = wide(x, w, 3000, 0, 0, 8, 0, wide_costs, wide_selection, cheapest, plain, sp, &a);
    rf = wide(x, w, 3000, 0, 0, 8, 1, wide_costs, wide_selection, cheapest, fast, sf, &b);
    check(rp == IMA_OK && rf == IMA_OK && memcmp(plain, fast, sizeof plain) == 0 &&
              sp[0] == sf[0] && sp[1] == sf[1],
          "wide fast equals plain over 3000 samples");
    printf("wide K 8 over 3000 samples: %lld callbacks plain, %lld fast\n", (long long)a.callbacks,
           (long long)b.callbacks);
    /* Guards the purpose of fast mode: equal codes alone would also pass if it asked the host for
       every sample. */
    check(b.callbacks * 2 < a.callbacks, "wide fast calls back less");
}

/* A callback that calls the library again before it answers: a nested wide
 * search and a greedy call inside it must give what they give outside, and
 * the outer search what it gives with a callback that does not re-enter. */
static wide_fn reenter_wide;
static greedy_fn reenter_greedy;
static const int32_t inner_samples[6] = {300, -200, 1000, 5, 5, -32768};
static const double inner_weights[6] = {1, 1, 0.5, 2, 1, 1};
/* The nested search has buffers of its own, sized for K 2 and K 3. Sharing them would overwrite
   the outer offer before it is answered, and the test would then blame the library for its own
   damage. */
static double inner_costs[16 * 2], outer_costs[16 * 3];
static int64_t inner_selection[2], outer_selection[3];
static uint8_t inner_expected[6], greedy_expected[6];
static int32_t inner_state_expected[2], greedy_state_expected[2];
static int32_t inner_prune, reenter_calls, reenter_failures;

/* The k cheapest of n costs, the lowest index first among equals. */
static int32_t pick_cheapest(const double *costs, int64_t *selection, int k, int64_t n) {
    /* 48 flags cover the larger caller, K 3 with 16 codes each. n must be at least k for each pick
       to find a free index. */
    unsigned char used[16 * 3] = {0};
    int64_t i;
    int j;
    for (j = 0; j < k; ++j) {
        int64_t best = -1;
        for (i = 0; i < n; ++i)
            if (!used[i] && (best < 0 || costs[i] < costs[best])) best = i;
        used[best] = 1;
        selection[j] = best;
    }
    return 1;
}

static int32_t inner_select(int64_t n) {
    return pick_cheapest(inner_costs, inner_selection, 2, n);
}
static int32_t outer_plain_select(int64_t n) {
    return pick_cheapest(outer_costs, outer_selection, 3, n);
}

/* The same call yields the expected result outside a callback and the result inside one, so only
   the nesting differs. Its callback never re-enters, which ends the recursion at one level. */
static int32_t inner_search(uint8_t *codes, int32_t *state) {
    return reenter_wide(inner_samples, inner_weights, 6, 7, 3, 2, inner_prune, inner_costs,
                        inner_selection, inner_select, codes, state, NULL);
}

/* Both nested calls run before the outer costs are read, so a library that disturbed the outer
   offer would change the choice made at the end. Mismatches are only counted, because the callback
   must still answer for the outer search to finish. */
static int32_t outer_reentrant_select(int64_t n) {
    uint8_t codes[7];
    int32_t state[2], rc;
    ++reenter_calls;
    memset(codes, 0xAA, sizeof codes);
    rc = inner_search(codes, state);
    if (rc != IMA_OK || !same_bytes(codes, inner_expected, 6) || codes[6] != 0xAA ||
        state[0] != inner_state_expected[0] || state[1] != inner_state_expected[1])
        ++reenter_failures;
    rc = reenter_greedy(inner_samples, 6, 7, 3, codes, state);
    if (rc != IMA_OK || !same_bytes(codes, greedy_expected, 6) ||
        state[0] != greedy_state_expected[0] || state[1] != greedy_state_expected[1])
        ++reenter_failures;
    /* Picks exactly as outer_plain_select does, so a different outer result can come only from the
       nested calls. */
    return pick_cheapest(outer_costs, outer_selection, 3, n);
}

static void test_wide_reentrant(module_t m) {
    static const int32_t x[10] = {2, 900, 2500, 2400, -3000, -3100, 12000, 32767, -32768, 40};
    static const double w[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t plain[10], nested[10];
    int32_t plain_state[2], nested_state[2], prune, rc;
    reenter_wide = (wide_fn)(uintptr_t)find(m, "ima_wide");
    reenter_greedy = (greedy_fn)(uintptr_t)find(m, "ima_greedy");
    if (!reenter_wide || !reenter_greedy) return;
    for (prune = 0; prune < 2; ++prune) {
        const char *name =
            prune ? "wide re-entrant callback, fast mode" : "wide re-entrant callback, plain mode";
        /* Has to be set before inner_search, which reads it; the expected inner result and the
           nested runs then use the same mode. */
        inner_prune = prune;
        rc = inner_search(inner_expected, inner_state_expected);
        /* OR keeps a failure of any of the four calls until the check, which relies on IMA_OK
           being 0. */
        rc |= reenter_greedy(inner_samples, 6, 7, 3, greedy_expected, greedy_state_expected);
        rc |= reenter_wide(x, w, 10, 0, 0, 3, prune, outer_costs, outer_selection,
                           outer_plain_select, plain, plain_state, NULL);
        reenter_calls = reenter_failures = 0;
        memset(nested, 0xAA, sizeof nested);
        rc |= reenter_wide(x, w, 10, 0, 0, 3, prune, outer_costs, outer_selection,
                           outer_reentrant_select, nested, nested_state, NULL);
        /* Without a call of the callback the test would prove nothing. Sample 2 from (0, 0) sees
           to this in fast mode as well: predictors 1 and 3 cost 1, while 0 and 4 both cost 4 and
           tie for the third of K 3 places. */
        check(rc == IMA_OK && reenter_calls > 0 && reenter_failures == 0 &&
                  same_bytes(plain, nested, 10) && plain_state[0] == nested_state[0] &&
                  plain_state[1] == nested_state[1],
              name);
    }
}

int main(int argc, char **argv) {
    module_t m;
    if (argc != 2) {
        fprintf(stderr, "usage: %s MODULE\n", argv[0]);
        return 2;
    }
    /* The module stays loaded until the process ends, so the function pointers kept in globals
       remain valid throughout. */
    m = open_module(argv[1]);
    if (!m) {
        printf("FAIL: cannot load %s\n", argv[1]);
        return 1;
    }
    test_info(m);
    test_greedy(m);
    test_beam(m);
    test_pc_decode(m);
    test_xbox_decode(m);
    test_wide(m);
    test_wide_reentrant(m);
    test_wide_fast_equals_plain(m);
    printf("%d passed, %d failed\n", passed, failed);
    /* 0 means all checks passed, 1 a failed check or load, and 2 wrong usage. */
    return failed != 0;
}
