/* Output comparison of two builds: runs every export and mode of two modules
 * on the same inputs and reports the first difference in a result code,
 * output byte, final state, counter or callback (each call's n, the cost list
 * shown and the answer given). For checking that an optimisation keeps every
 * bit; speed is the benchmarks' business.
 *
 *   nibwell_compare OLD.so NEW.so [--samples=N]
 *   nibwell_compare --toolkit OLD_HOST.so NEW_HOST.so [--samples=N]
 *                   [--frames=N] [--levels=A-B] [FILE.wav ...]
 *
 * The second form compares two toolkit builds (compare_toolkit.c): every
 * level through nibwell_encode and nibwell_encode_file, on the signal
 * table's excerpts of N samples and on the files' first N frames.
 * Prints one line per group and exits 0 when everything matched. */
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench_audio.h"
#include "compare_toolkit.h"
#include "nibwell.h"
#include "selector.h"

typedef struct {
    const char *path;
    void *handle;
    int32_t (*greedy)(const int32_t *, int64_t, int32_t, int32_t, uint8_t *, int32_t *);
    int32_t (*beam4)(const int32_t *, int64_t, int32_t, int32_t, int64_t, uint8_t *, int32_t *);
    int32_t (*wide)(const int32_t *, const double *, int64_t, int32_t, int32_t, int32_t, int32_t,
                    double *, const int64_t *, ima_select_fn, uint8_t *, int32_t *,
                    ima_wide_stats *);
    int32_t (*pc_decode)(const uint8_t *, int64_t, int32_t, int16_t *);
    int32_t (*xbox_decode)(const uint8_t *, int64_t, int32_t, int16_t *, ima_xbox_stats *);
} module;

/* Returns 1 with every pointer set, or 0 after saying on stderr what failed. main turns a 0 into
   exit status 2, so a comparison never starts with half a module. */
static int load(module *m, const char *path) {
    m->path = path;
    /* RTLD_NOW resolves the library's functions here, so one that is missing fails the load and
       not a call in mid-run. RTLD_LOCAL keeps the first build's symbols from satisfying the
       second's references; both export the same names, and mixing them would compare a build with
       itself. */
    m->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!m->handle) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 0;
    }
    *(void **)&m->greedy = dlsym(m->handle, "ima_greedy");
    *(void **)&m->beam4 = dlsym(m->handle, "ima_beam4");
    *(void **)&m->wide = dlsym(m->handle, "ima_wide");
    *(void **)&m->pc_decode = dlsym(m->handle, "ima_pc_decode");
    *(void **)&m->xbox_decode = dlsym(m->handle, "ima_xbox_decode");
    /* One null pointer is enough to reject the build, since every export gets called later without
       another check. */
    if (!m->greedy || !m->beam4 || !m->wide || !m->pc_decode || !m->xbox_decode) {
        fprintf(stderr, "%s lacks an export\n", path);
        return 0;
    }
    return 1;
}

/* FNV-1a over everything a call shows the host or returns. */
typedef struct {
    /* Depends on the order of the bytes, so the same lists shown in another order give another
       value. */
    uint64_t h;
    /* Counts callbacks since start(). recording_host also reads it to know when the fifth call has
       come. */
    int64_t calls;
} digest;

/* Xor first, then multiply by the 64-bit FNV prime, wrapping modulo 2^64. It works on raw bytes
   and not on values, so 0.0 and -0.0 count as different, as do two NaNs with different bits. */
static void mix(digest *d, const void *p, size_t n) {
    const unsigned char *b = p;
    size_t i;
    for (i = 0; i < n; ++i) d->h = (d->h ^ b[i]) * 1099511628211ull;
}

static void start(digest *d) {
    d->h = 14695981039346656037ull;
    d->calls = 0;
}

/* --- hosts: each answers from the cost list alone, so both modules, shown
 * the same lists, get the same answers --- */

enum { HOST_CHEAPEST, HOST_CHEAPEST_LAST_TIE, HOST_SCATTERED, HOST_REFUSES_LATE, HOSTS };
/* Indexed by the enum above, so the two must keep the same order. */
static const char *host_names[HOSTS] = {"cheapest", "cheapest-last-tie", "scattered",
                                        "refuses-at-5"};

/* The callback receives nothing but n, so its other inputs travel through this one static.
   compare_wide fills it before each run, which also means that only one run can be under way at a
   time. */
static struct {
    int host;
    int k;
    /* 16 costs for each of up to 64 selections, 1024 in all. The 1024 limits in recording_host
       follow from this size and have to change with it. */
    double costs[16 * 64];
    int64_t selection[64];
    digest *d;
} call_state;

/* Strict order: nonzero when i goes ahead of j, and 0 for i against itself. For costs {5, 2, 2,
   NaN} the order is 1, 2, 0, 3, and with last_tie it is 2, 1, 0, 3. */
static int before(int64_t i, int64_t j, const double *c, int last_tie) {
    /* NaN after every number; among equals the lower (or higher) index first */
    int ni = c[i] != c[i], nj = c[j] != c[j];
    /* Exactly one of the two is NaN here. If it is j, then i goes first. */
    if (ni != nj) return nj;
    /* ni equals nj by now, so testing ni covers both. Two NaNs skip this line and are ordered by
       index like any other tie. */
    if (!ni && c[i] != c[j]) return c[i] < c[j];
    return last_tie ? i > j : i < j;
}

/* The selection callback handed to ima_wide. It hashes the question (n and the costs) before
   answering and the answer (rc and the k indices) afterwards, so two builds that reach the same
   codes by different questions still get different digests. */
static int32_t recording_host(int64_t n) {
    const int k = call_state.k;
    int64_t *sel = call_state.selection;
    const double *c = call_state.costs;
    int32_t rc = 1;
    int j;
    digest *d = call_state.d;
    d->calls++;
    mix(d, &n, sizeof n);
    /* The bound keeps the read inside costs. A count outside it still shows in the digest through
       n itself. */
    if (n > 0 && n <= 1024) mix(d, c, sizeof *c * (size_t)n);
    switch (call_state.host) {
        case HOST_CHEAPEST:
            /* Works on the cost and selection buffers that compare_wide bound with
               nw_cheapest_bind, which is why only n is passed. */
            rc = nw_cheapest_select(n);
            break;
        case HOST_CHEAPEST_LAST_TIE:
        case HOST_REFUSES_LATE: {
            /* selection by repeated minimum: slow and obviously right */
            static unsigned char used[1024];
            int64_t i;
            memset(used, 0, sizeof used);
            /* Each round takes the best index not yet used. Stopping at n matters when there are
               fewer costs than k: with all of them used, best would stay -1 and index out of
               bounds. Ties go to the higher index for cheapest-last-tie and to the lower one for
               refuses-at-5. */
            for (j = 0; j < k && j < n; ++j) {
                int64_t best = -1;
                for (i = 0; i < n; ++i)
                    if (!used[i] &&
                        (best < 0 || before(i, best, c, call_state.host != HOST_REFUSES_LATE)))
                        best = i;
                used[best] = 1;
                sel[j] = best;
            }
            /* The selection is already written when the fifth call returns 0, and both builds are
               refused at the same point. A run with fewer than five callbacks is never refused. */
            if (call_state.host == HOST_REFUSES_LATE && d->calls == 5) rc = 0;
            break;
        }
        case HOST_SCATTERED: {
            /* distinct indices picked from a hash of the list: not the K cheapest */
            digest h;
            static unsigned char used[1024];
            start(&h);
            mix(&h, c, sizeof *c * (size_t)n);
            memset(used, 0, sizeof used);
            /* Needs n to be at least k, because k distinct indices have to exist for the probing
               below to end. */
            for (j = 0; j < k; ++j) {
                /* The low 11 bits are dropped because the low bits of the generator below have
                   short periods. A taken index moves on to the next free one, wrapping at the end:
                   with n = 16, a draw of 15 when 15 and 0 are used gives 1. */
                int64_t i = (int64_t)((h.h >> 11) % (uint64_t)n);
                while (used[i]) i = (i + 1) % n;
                used[i] = 1;
                sel[j] = i;
                h.h = h.h * 6364136223846793005ull + 1442695040888963407ull;
            }
            break;
        }
    }
    mix(d, &rc, sizeof rc);
    mix(d, sel, sizeof *sel * (size_t)k);
    return rc;
}

/* --- inputs --- */

static uint64_t rng = 0x243F6A8885A308D3ull;
/* Advances one shared state from a fixed seed, so a given command line produces the same inputs on
   every run, as long as the order of the calls stays the same. The shift by 33 leaves 31 bits, so
   the result is below 2^31 and never negative as an int32_t. */
static uint32_t next_random(void) {
    rng = rng * 6364136223846793005ull + 1442695040888963407ull;
    return (uint32_t)(rng >> 33);
}

/* The kinds up to SIG_NOISE come from nw_make_signal and make_signal tests for them with <=, so a
   new synthetic kind belongs after SIG_NOISE. */
enum { SIG_SPEECH, SIG_MUSIC, SIG_NOISE, SIG_STEPS, SIG_WILD, SIGNALS };
static const char *signal_names[SIGNALS] = {"speech", "music", "noise", "steps", "wild"};

static void make_signal(int kind, int32_t *x, int64_t n) {
    int64_t i;
    if (kind <= SIG_NOISE) {
        nw_make_signal(kind == SIG_SPEECH  ? NW_SPEECH
                       : kind == SIG_MUSIC ? NW_MUSIC
                                           : NW_NOISE,
                       x, n);
    } else if (kind == SIG_STEPS) {
        /* silence, squares and full-scale plateaus: equal costs everywhere */
        for (i = 0; i < n; ++i) {
            /* Plateaus of 37 samples in a cycle of 222. Sample 100 is in phase 100 / 37 = 2 and
               gets -32768. Phase 3 is a square wave that changes sign every 8 samples. */
            int64_t phase = (i / 37) % 6;
            x[i] = phase == 0   ? 0
                   : phase == 1 ? 32767
                   : phase == 2 ? -32768
                   : phase == 3 ? ((i & 8) ? 300 : -300)
                   : phase == 4 ? 1
                                : -1;
        }
    } else {
        /* beyond 16 bits now and then, and the 32-bit extremes */
        for (i = 0; i < n; ++i) {
            /* The low four bits choose the case. One value in 16 is a fresh draw from 0 to 2^31 -
               1, one in 16 is an extreme chosen by bit 4, and the rest lie in -45000..45000. For
               example, r = 17 gives INT32_MAX, and r = 90003 gives 2 - 45000 = -44998. */
            uint32_t r = next_random();
            x[i] = (r & 15) == 0   ? (int32_t)next_random()
                   : (r & 15) == 1 ? ((r & 16) ? INT32_MAX : INT32_MIN)
                                   : (int32_t)(r % 90001) - 45000;
        }
    }
}

enum { W_UNIT, W_LOUDNESS, W_ZEROS, W_NEGATIVE, W_NAN, WEIGHTS };
static const char *weight_names[WEIGHTS] = {"unit", "loudness", "zeros", "negative", "nan-late"};

static void make_weights(int kind, const int32_t *x, int64_t n, double *w) {
    int64_t i;
    double level = 1000;
    for (i = 0; i < n; ++i) {
        double a = fabs((double)x[i]);
        /* A slow average of the absolute amplitude, of which each new sample contributes one
           hundredth. Only the loudness weights use it. */
        level = 0.99 * level + 0.01 * a;
        switch (kind) {
            case W_UNIT:
                w[i] = 1.0;
                break;
            case W_LOUDNESS:
                /* Quiet passages weigh more than loud ones: a level of 900 gives 1.0 and a level
                   of 9900 gives 0.1. The added 100 keeps the divisor away from zero in silence. */
                w[i] = 1000.0 / (level + 100.0);
                break;
            case W_ZEROS:
                w[i] = (i % 5 == 0) ? 0.0 : 1.0;
                break;
            case W_NEGATIVE:
                /* Samples 3, 10, 17 and so on get a negative weight, so that a path's total cost
                   can fall as well as rise. */
                w[i] = (i % 7 == 3) ? -0.5 : 0.25;
                break;
            case W_NAN:
                /* A single NaN three quarters of the way in, at sample 1536 of 2048, so that a
                   long ordinary stretch comes before it. */
                w[i] = i == n - n / 4 ? NAN : 1.0;
                break;
        }
    }
}

/* --- the comparison --- */

static int failures = 0;
static long compared = 0;

/* Prints the first 20 differences and keeps counting after that, so the total and the exit status
   stay right when a build differs everywhere. */
static void differ(const char *what) {
    if (failures < 20) printf("  DIFFERS: %s\n", what);
    ++failures;
}

/* Makes the same ima_wide call on build a and then on build b, resetting the shared callback state
   in between, and compares everything the two runs left behind. */
static void compare_wide(const module *a, const module *b, const int32_t *x, const double *w,
                         int64_t n, int32_t p, int32_t s, int k, int prune, int host,
                         const char *label) {
    uint8_t *codes[2];
    int32_t state[2][2] = {{0, 0}, {0, 0}}, rc[2];
    ima_wide_stats stats[2];
    double costs[2][16 * 64];
    digest d[2];
    const module *m[2] = {a, b};
    int i;
    char what[256];
    for (i = 0; i < 2; ++i) {
        /* Zeroed, so codes that neither build writes, as after a refusal, compare equal. The extra
           byte avoids a zero-sized allocation. */
        codes[i] = calloc((size_t)n + 1, 1);
        /* The stats are compared as raw bytes, so padding and fields left unwritten must start out
           equal. */
        memset(&stats[i], 0, sizeof stats[i]);
        start(&d[i]);
        call_state.host = host;
        call_state.k = k;
        call_state.d = &d[i];
        /* The final contents of the cost list are compared too, so the second run must not start
           with the first run's leftovers. */
        memset(call_state.costs, 0, sizeof call_state.costs);
        nw_cheapest_bind(call_state.costs, call_state.selection, k);
        rc[i] = m[i]->wide(x, w, n, p, s, k, prune, call_state.costs, call_state.selection,
                           recording_host, codes[i], state[i], &stats[i]);
        /* Saved now because the next run overwrites the shared buffer. */
        memcpy(costs[i], call_state.costs, sizeof costs[i]);
    }
    ++compared;
    snprintf(what, sizeof what, "%s: rc %d/%d codes, state, stats, %lld/%lld callbacks", label,
             rc[0], rc[1], (long long)d[0].calls, (long long)d[1].calls);
    /* The digests cover what passed through the callback during the run, the rest covers the end
       result. The states are compared whatever rc is, which works because both start as zeros. */
    if (rc[0] != rc[1] || memcmp(codes[0], codes[1], (size_t)n) != 0 ||
        memcmp(state, state + 1, sizeof state[0]) != 0 ||
        memcmp(&stats[0], &stats[1], sizeof stats[0]) != 0 || d[0].h != d[1].h ||
        d[0].calls != d[1].calls || memcmp(costs[0], costs[1], sizeof costs[0]) != 0)
        differ(what);
    free(codes[0]);
    free(codes[1]);
}

static void compare_encoders(const module *a, const module *b, const int32_t *x, int64_t n,
                             const char *label) {
    /* From a single sample per chunk up to 1048576, which holds the whole default signal of 2048
       samples in one chunk. */
    static const int64_t chunks[] = {1, 2, 3, 64, 1000, 1024, 4096, 1 << 20};
    /* Pairs of predictor and step index. 88 is the last index of the IMA step table, and -40000
       lies outside 16 bits. */
    static const int32_t starts[][2] = {{0, 0}, {1000, 40}, {-32768, 88}, {-40000, 12}};
    uint8_t *c0 = malloc((size_t)n + 1), *c1 = malloc((size_t)n + 1);
    int32_t s0[2], s1[2], r0, r1;
    size_t ci, si;
    char what[256];
    for (si = 0; si < sizeof starts / sizeof starts[0]; ++si) {
        memset(c0, 0, (size_t)n + 1);
        memset(c1, 0, (size_t)n + 1);
        r0 = a->greedy(x, n, starts[si][0], starts[si][1], c0, s0);
        r1 = b->greedy(x, n, starts[si][0], starts[si][1], c1, s1);
        ++compared;
        snprintf(what, sizeof what, "%s greedy from (%d, %d)", label, starts[si][0], starts[si][1]);
        /* s0 and s1 have no initial value, so they are looked at only when both calls returned
           IMA_OK. */
        if (r0 != r1 || memcmp(c0, c1, (size_t)n) || (r0 == IMA_OK && memcmp(s0, s1, sizeof s0)))
            differ(what);
        for (ci = 0; ci < sizeof chunks / sizeof chunks[0]; ++ci) {
            memset(c0, 0, (size_t)n + 1);
            memset(c1, 0, (size_t)n + 1);
            r0 = a->beam4(x, n, starts[si][0], starts[si][1], chunks[ci], c0, s0);
            r1 = b->beam4(x, n, starts[si][0], starts[si][1], chunks[ci], c1, s1);
            ++compared;
            snprintf(what, sizeof what, "%s beam4 chunk %lld from (%d, %d)", label,
                     (long long)chunks[ci], starts[si][0], starts[si][1]);
            if (r0 != r1 || memcmp(c0, c1, (size_t)n) ||
                (r0 == IMA_OK && memcmp(s0, s1, sizeof s0)))
                differ(what);
        }
    }
    free(c0);
    free(c1);
}

/* Here n counts bytes, of which main passes four per signal sample. The same random bytes serve
   both decoders and every length. */
static void compare_decoders(const module *a, const module *b, int64_t n) {
    uint8_t *data = malloc((size_t)n);
    /* Each byte holds two 4-bit codes and so yields at most two samples. */
    int16_t *o0 = malloc(sizeof *o0 * (size_t)n * 2 + 16),
            *o1 = malloc(sizeof *o1 * (size_t)n * 2 + 16);
    int64_t i, len;
    int layout, ch;
    char what[128];
    for (i = 0; i < n; ++i) data[i] = (uint8_t)next_random();
    for (layout = IMA_PC_MONO; layout <= IMA_PC_STEREO; ++layout)
        for (len = 0; len <= n; len += len < 16 ? 1 : n / 3 + 1) {
            /* Cleared before each call, so samples that neither build writes compare equal. The
               lengths go up one by one to 16 and then in steps of n / 3 + 1: for n = 8192 they end
               with 2747 and 5478. */
            memset(o0, 0, sizeof *o0 * (size_t)n * 2);
            memset(o1, 0, sizeof *o1 * (size_t)n * 2);
            int32_t r0 = a->pc_decode(data, len, layout, o0),
                    r1 = b->pc_decode(data, len, layout, o1);
            ++compared;
            snprintf(what, sizeof what, "pc_decode layout %d, %lld bytes", layout, (long long)len);
            if (r0 != r1 || memcmp(o0, o1, sizeof *o0 * (size_t)len * 2)) differ(what);
        }
    /* random headers: clamped indices, reserved bytes, discontinuities */
    for (ch = 1; ch <= IMA_XBOX_MAX_CHANNELS; ++ch)
        for (len = 0; len <= n; len += len < 600 ? 37 : n / 2 + 5) {
            /* Lengths grow by 37 up to 629, which gives many incomplete blocks, and then by n / 2
               + 5: for n = 8192 only 4730 follows. */
            ima_xbox_stats t0, t1;
            memset(o0, 0, sizeof *o0 * (size_t)n * 2);
            memset(o1, 0, sizeof *o1 * (size_t)n * 2);
            memset(&t0, 0, sizeof t0);
            memset(&t1, 0, sizeof t1);
            int32_t r0 = a->xbox_decode(data, len, ch, o0, &t0);
            int32_t r1 = b->xbox_decode(data, len, ch, o1, &t1);
            /* Taken from the first build's block count. It is valid for both outputs because the
               stats are compared before the samples are. */
            const int64_t out = t0.blocks * IMA_XBOX_BLOCK_SAMPLES * ch;
            ++compared;
            snprintf(what, sizeof what, "xbox_decode %d channels, %lld bytes", ch, (long long)len);
            if (r0 != r1 || memcmp(&t0, &t1, sizeof t0) || memcmp(o0, o1, sizeof *o0 * (size_t)out))
                differ(what);
        }
    free(data);
    free(o0);
    free(o1);
}

int main(int argc, char **argv) {
    /* No entry may exceed 64, the size of the selection array in call_state. */
    static const int ks[] = {1, 2, 3, 4, 5, 8, 16, 17, 33, 64};
    static const int32_t starts[][2] = {{0, 0}, {-40000, 30}};
    module a, b;
    int64_t n = 2048;
    int argi, sig, wk, ki, prune, host;
    size_t si;
    /* Handled before the other arguments are read. Skipping two entries makes argv[0] the first
       library's path for compare_toolkits. */
    if (argc > 1 && !strcmp(argv[1], "--toolkit")) {
        const int status = compare_toolkits(argc - 2, argv + 2);
        if (status == 2)
            fprintf(stderr,
                    "usage: %s --toolkit OLD_HOST.so NEW_HOST.so [--samples=N] [--frames=N] "
                    "[--levels=A-B] [FILE.wav ...]\n",
                    argv[0]);
        return status;
    }
    for (argi = 3; argi < argc; ++argi) {
        if (!strncmp(argv[argi], "--samples=", 10)) n = atoll(argv[argi] + 10);
    }
    /* Text that is not a number becomes 0 in atoll and is rejected here along with sizes that are
       too small. */
    if (argc < 3 || n < 16 || n > 1 << 22) {
        fprintf(stderr, "usage: %s OLD.so NEW.so [--samples=N]\n", argv[0]);
        return 2;
    }
    if (!load(&a, argv[1]) || !load(&b, argv[2])) return 2;
    int32_t *x = malloc(sizeof *x * (size_t)n);
    double *w = malloc(sizeof *w * (size_t)n);

    printf("decoders\n");
    compare_decoders(&a, &b, n * 4);
    for (sig = 0; sig < SIGNALS; ++sig) {
        make_signal(sig, x, n);
        printf("%s: greedy, beam4\n", signal_names[sig]);
        compare_encoders(&a, &b, x, n, signal_names[sig]);
        for (wk = 0; wk < WEIGHTS; ++wk) {
            make_weights(wk, x, n, w);
            printf("%s, %s weights: wide\n", signal_names[sig], weight_names[wk]);
            /* Makes the group's name visible before its runs begin, so a crash or a long wait can
               be placed. */
            fflush(stdout);
            /* With the two skips below, a signal gets 100 runs under unit weights: 10 values of K,
               2 prune settings and 5 pairs of host and start. Under other weights it gets 82,
               since the three K above 16 then run only with the cheapest host. */
            for (ki = 0; ki < (int)(sizeof ks / sizeof ks[0]); ++ki)
                for (prune = 0; prune <= 1; ++prune)
                    for (host = 0; host < HOSTS; ++host)
                        for (si = 0; si < sizeof starts / sizeof starts[0]; ++si) {
                            char label[160];
                            /* the slow cases only where they add something */
                            if (ks[ki] > 16 && host != HOST_CHEAPEST && wk != W_UNIT) continue;
                            if (si > 0 && host != HOST_CHEAPEST) continue;
                            snprintf(label, sizeof label, "%s %s K=%d %s host %s start %d",
                                     signal_names[sig], weight_names[wk], ks[ki],
                                     prune ? "fast" : "plain", host_names[host], (int)si);
                            compare_wide(&a, &b, x, w, n, starts[si][0], starts[si][1], ks[ki],
                                         prune, host, label);
                        }
        }
    }
    printf("%ld calls compared, %d differ\n", compared, failures);
    free(x);
    free(w);
    return failures ? 1 : 0;
}
