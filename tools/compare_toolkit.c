/* Output comparison of two toolkit builds: every level through nibwell_encode
 * (plain, weighted and beyond 16 bits) and nibwell_encode_file (IMA WAV,
 * Xbox and raw, one thread and eight) on the signal table's excerpts and on
 * WAV files, reporting each input, level and form whose bytes, codes, final
 * state or result differ. */
#include "compare_toolkit.h"

#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nibwell_host.h"
#include "signal_table.h"

/* The exports of one build, called through pointers because both builds are loaded at once under
   the same names. */
typedef struct {
    const char *path;
    void *handle;
    int32_t (*preset)(int32_t, nibwell_encoder *);
    int32_t (*encode)(const nibwell_encoder *, const int32_t *, const double *, int64_t, int32_t,
                      int32_t, uint8_t *, int32_t *, nibwell_stats *);
    int64_t (*file_size)(const nibwell_layout *, int64_t);
    int32_t (*encode_file)(const nibwell_layout *, const nibwell_options *, const int16_t *,
                           int64_t, uint8_t *, int64_t, int64_t *);
    int32_t (*wav_parse)(const uint8_t *, int64_t, nibwell_wav_info *, const char **);
} toolkit;

/* Returns 1 when every export was found, otherwise 0 after a message on stderr. */
static int load_toolkit(toolkit *t, const char *path) {
    t->path = path;
    /* RTLD_LOCAL keeps the two builds apart: without it the second could bind to functions of the
       first and the comparison would prove nothing. */
    t->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!t->handle) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 0;
    }
    *(void **)&t->preset = dlsym(t->handle, "nibwell_preset");
    *(void **)&t->encode = dlsym(t->handle, "nibwell_encode");
    *(void **)&t->file_size = dlsym(t->handle, "nibwell_file_size");
    *(void **)&t->encode_file = dlsym(t->handle, "nibwell_encode_file");
    *(void **)&t->wav_parse = dlsym(t->handle, "nibwell_wav_parse");
    if (!t->preset || !t->encode || !t->file_size || !t->encode_file || !t->wav_parse) {
        fprintf(stderr, "%s lacks a toolkit export\n", path);
        return 0;
    }
    return 1;
}

typedef struct {
    long calls;
    int failures;
    /* Index 0 belongs to compare_encode. compare_files uses the NIBWELL_FORM_ value itself as the
       index, so those constants have to stay within 1..3 and in this order. */
    long differ_by_form[4]; /* encode, IMA WAV, Xbox, raw */
} tally;

/* Only the first 20 differences are printed, but all are counted, both in total and under their
   form. */
static void differ(tally *y, int form, const char *what) {
    if (y->failures < 20) printf("  DIFFERS: %s\n", what);
    ++y->failures;
    ++y->differ_by_form[form];
}

/* nibwell_encode of one channel from (0, 0) and from a loud state. */
static void compare_encode(const toolkit *a, const toolkit *b, const nibwell_encoder *e,
                           const int32_t *x, const double *w, int64_t n, const char *label,
                           tally *y) {
    static const int32_t starts[][2] = {{0, 0}, {-30000, 70}};
    uint8_t *c[2];
    int32_t state[2][2], rc[2];
    size_t si;
    int i;
    char what[256];
    c[0] = malloc((size_t)n + 1);
    c[1] = malloc((size_t)n + 1);
    for (si = 0; si < sizeof starts / sizeof starts[0]; ++si) {
        for (i = 0; i < 2; ++i) {
            const toolkit *t = i ? b : a;
            /* Codes and state are cleared before each run, so whatever a failing call leaves
               unwritten compares equal and the check below needs no special case for errors. */
            memset(c[i], 0, (size_t)n + 1);
            state[i][0] = state[i][1] = 0;
            /* Both builds get the same encoder settings. A null w asks for the unweighted search,
               and the null last argument leaves the stats out of this comparison. */
            rc[i] = t->encode(e, x, w, n, starts[si][0], starts[si][1], c[i], state[i], NULL);
        }
        ++y->calls;
        snprintf(what, sizeof what, "%s from (%d, %d): rc %d/%d", label, starts[si][0],
                 starts[si][1], rc[0], rc[1]);
        if (rc[0] != rc[1] || memcmp(c[0], c[1], (size_t)n) ||
            memcmp(state[0], state[1], sizeof state[0]))
            differ(y, 0, what);
    }
    free(c[0]);
    free(c[1]);
}

/* Uses the same indices as differ_by_form. */
static const char *const form_names[4] = {"encode", "IMA WAV", "Xbox", "raw"};

/* nibwell_encode_file of interleaved PCM in each form the channel count
 * allows, with one thread and with eight. */
static void compare_files(const toolkit *a, const toolkit *b, const nibwell_encoder *e,
                          const int16_t *pcm, int64_t frames, int channels, int32_t rate,
                          const char *label, tally *y) {
    /* Each thread count is compared between the builds, not with the other count. */
    static const int thread_counts[] = {1, 8};
    int form, ti, i;
    char what[256];
    for (form = NIBWELL_FORM_IMA_WAV; form <= NIBWELL_FORM_RAW; ++form) {
        nibwell_layout layout;
        int64_t size;
        /* Xbox files are tried up to 8 channels and raw output up to 2. IMA WAV has no limit here
           and relies on the size query below. */
        if (form == NIBWELL_FORM_XBOX_WAV && channels > 8) continue;
        if (form == NIBWELL_FORM_RAW && channels > 2) continue;
        /* Fields that are not set below stay zero, and so do those of options. */
        memset(&layout, 0, sizeof layout);
        layout.form = form;
        layout.channels = channels;
        layout.rate = rate;
        /* Only the first build is asked, and both then get the same capacity. A negative size
           means that it does not accept this layout; the form is skipped and not counted as a
           call. */
        size = a->file_size(&layout, frames);
        if (size < 0) continue;
        for (ti = 0; ti < 2; ++ti) {
            uint8_t *out[2];
            int64_t written[2] = {0, 0};
            int32_t rc[2];
            nibwell_options options;
            memset(&options, 0, sizeof options);
            options.encoder = *e;
            options.threads = thread_counts[ti];
            for (i = 0; i < 2; ++i) {
                const toolkit *t = i ? b : a;
                /* The extra byte keeps the allocation valid for a size of 0. */
                out[i] = calloc((size_t)size + 1, 1);
                rc[i] = t->encode_file(&layout, &options, pcm, frames, out[i], size, &written[i]);
            }
            ++y->calls;
            snprintf(what, sizeof what, "%s %s, %d threads: rc %d/%d, %lld/%lld bytes", label,
                     form_names[form], thread_counts[ti], rc[0], rc[1], (long long)written[0],
                     (long long)written[1]);
            /* The written counts are compared first, so the memcmp runs only when one length holds
               for both buffers. */
            if (rc[0] != rc[1] || written[0] != written[1] ||
                memcmp(out[0], out[1], (size_t)written[0]))
                differ(y, form, what);
            free(out[0]);
            free(out[1]);
        }
    }
}

/* Every level of interest on one input: channel 0 through nibwell_encode
 * (with and without weights), the whole through the forms. */
static void compare_input(const toolkit *a, const toolkit *b, const int16_t *pcm, int64_t frames,
                          int channels, int32_t rate, int lo, int hi, const char *name, tally *y) {
    int32_t *x = malloc(sizeof *x * (size_t)frames + 1);
    double *w = malloc(sizeof *w * (size_t)frames + 1);
    double level = 1000;
    int64_t t;
    int l;
    for (t = 0; t < frames; ++t) {
        /* Picks channel 0 out of the interleaved frames: in stereo, frame 3 is pcm[6]. */
        x[t] = pcm[t * channels];
        /* Follows the average amplitude, so that quiet passages get the larger weights: a level of
           900 gives 1.0 and one of 9900 gives 0.1. */
        level = 0.99 * level + 0.01 * fabs((double)x[t]);
        w[t] = 1000.0 / (level + 100.0);
    }
    for (l = lo; l <= hi; ++l) {
        nibwell_encoder e;
        char label[256];
        /* The settings come from the first build and are passed to both. The comparison is
           therefore of the encoders under equal settings, and a change in the second build's
           presets does not show. Levels the first build refuses are skipped. */
        if (a->preset(l, &e) != NIBWELL_OK) continue;
        printf("%s, level %d\n", name, l);
        fflush(stdout);
        snprintf(label, sizeof label, "%s level %d", name, l);
        compare_encode(a, b, &e, x, NULL, frames, label, y);
        snprintf(label, sizeof label, "%s level %d weighted", name, l);
        compare_encode(a, b, &e, x, w, frames, label, y);
        snprintf(label, sizeof label, "%s level %d", name, l);
        compare_files(a, b, &e, pcm, frames, channels, rate, label, y);
    }
    free(x);
    free(w);
}

/* Samples far beyond 16 bits, where the search's continuations round. */
static void compare_wild(const toolkit *a, const toolkit *b, int64_t n, int lo, int hi, tally *y) {
    /* These samples go through nibwell_encode alone, because nibwell_encode_file takes 16-bit PCM
       and could not carry them. */
    int32_t *x = malloc(sizeof *x * (size_t)n);
    /* A local generator with a fixed seed, so the same n always gives the same samples. */
    uint64_t r = 0x9E3779B97F4A7C15ull;
    int64_t t;
    int l;
    for (t = 0; t < n; ++t) {
        r = r * 6364136223846793005ull + 1442695040888963407ull;
        const uint32_t v = (uint32_t)(r >> 33);
        /* One sample in 16 takes 32 bits from the middle of r and can have any int32_t value. The
           others lie in -45000..45000: v = 5 gives -44995. */
        x[t] = (v & 15) == 0 ? (int32_t)(r >> 17) : (int32_t)(v % 90001) - 45000;
    }
    for (l = lo; l <= hi; ++l) {
        nibwell_encoder e;
        char label[64];
        if (a->preset(l, &e) != NIBWELL_OK) continue;
        snprintf(label, sizeof label, "wild level %d", l);
        compare_encode(a, b, &e, x, NULL, n, label, y);
    }
    free(x);
}

/* The 16-bit PCM of a WAV file, through the first build's reader. */
static int16_t *read_pcm(const toolkit *t, const char *path, int64_t limit, int64_t *frames,
                         int *channels, int32_t *rate) {
    /* Returns a buffer that the caller frees, or NULL when the file cannot be opened, read or
       used. The three outputs are set only on success. */
    FILE *f = fopen(path, "rb");
    uint8_t *file;
    long size;
    nibwell_wav_info info;
    int16_t *pcm;
    int64_t i, n;
    if (!f) return NULL;
    fseek(f, 0, SEEK_END);
    size = ftell(f);
    fseek(f, 0, SEEK_SET);
    file = malloc((size_t)size + 1);
    /* The order matters: the header is parsed only after the whole file was read, and info is
       looked at only after the parser returned NIBWELL_OK. */
    if (fread(file, 1, (size_t)size, f) != (size_t)size ||
        t->wav_parse(file, size, &info, NULL) != NIBWELL_OK || info.form != 0 ||
        info.bits_per_sample != 16) {
        fclose(f);
        free(file);
        return NULL;
    }
    fclose(f);
    n = info.frames;
    /* A limit of 0, the default, takes the whole file. */
    if (limit > 0 && n > limit) n = limit;
    /* The two extra bytes keep the size above zero for a file without frames, so an empty file is
       not mistaken for a failure. */
    pcm = malloc(sizeof *pcm * (size_t)(n * info.channels) + 2);
    for (i = 0; i < n * info.channels; ++i) {
        const uint8_t *p = file + info.data_offset + 2 * i;
        /* Joins the little-endian bytes independently of the machine's byte order. Bytes 34 12
           (hex) give 4660, and FF FF gives -1 through the cast to int16_t. */
        pcm[i] = (int16_t)(uint16_t)(p[0] | p[1] << 8);
    }
    free(file);
    *frames = n;
    *channels = info.channels;
    *rate = info.rate;
    return pcm;
}

/* Expects the two library paths first, then options, then WAV files. Returns 0 when everything
   matched, 1 on differences and 2 when the arguments, a library or a file could not be used. */
int compare_toolkits(int argc, char **argv) {
    toolkit a, b;
    int64_t excerpt = 4096, limit = 0;
    int lo = 0, hi = NIBWELL_LEVEL_MAX, argi, k, form;
    tally y;
    memset(&y, 0, sizeof y);
    if (argc < 2) return 2;
    /* Stops at the first argument without a leading dash. argi then marks the first WAV file and
       is picked up again by the file loop below, so options after a file name are taken as files. */
    for (argi = 2; argi < argc && argv[argi][0] == '-'; ++argi) {
        if (!strncmp(argv[argi], "--samples=", 10)) excerpt = atoll(argv[argi] + 10);
        if (!strncmp(argv[argi], "--frames=", 9)) limit = atoll(argv[argi] + 9);
        if (!strncmp(argv[argi], "--levels=", 9)) {
            /* "2-5" sets both ends. A single "3" converts one number, and hi is then set to 3 as
               well. Text without a number leaves the full range in place. */
            if (sscanf(argv[argi] + 9, "%d-%d", &lo, &hi) == 1) hi = lo;
        }
    }
    if (excerpt < 16 || lo < 0 || hi > NIBWELL_LEVEL_MAX || lo > hi) return 2;
    if (!load_toolkit(&a, argv[0]) || !load_toolkit(&b, argv[1])) return 2;

    for (k = 0; k < NWSIG_COUNT; ++k) {
        const nwsig_entry *e = &nwsig_table[k];
        int32_t *x = malloc(sizeof *x * (size_t)excerpt);
        int16_t *pcm = malloc(sizeof *pcm * (size_t)excerpt);
        int64_t t;
        /* The excerpt starts at the entry's focus converted to a sample position by its rate, cut
           to a whole sample: 1.5 at 22050 gives 33075. */
        nwsig_make(e, (int64_t)(e->focus * e->rate), excerpt, x);
        /* The files take 16-bit samples, and compare_input widens them again for nibwell_encode,
           so both paths see the same values. */
        for (t = 0; t < excerpt; ++t) pcm[t] = (int16_t)x[t];
        compare_input(&a, &b, pcm, excerpt, 1, e->rate, lo, hi, e->name, &y);
        free(x);
        free(pcm);
    }
    printf("wild samples\n");
    compare_wild(&a, &b, excerpt, lo, hi, &y);
    /* Files are compared in the order given. One that cannot be used ends the run with status 2
       before the totals are printed. */
    for (; argi < argc; ++argi) {
        int64_t frames;
        int channels;
        int32_t rate;
        int16_t *pcm = read_pcm(&a, argv[argi], limit, &frames, &channels, &rate);
        /* Labels use the name after the last slash to keep the report lines short. */
        const char *name = strrchr(argv[argi], '/') ? strrchr(argv[argi], '/') + 1 : argv[argi];
        if (!pcm) {
            fprintf(stderr, "%s: not a 16-bit PCM WAV file\n", argv[argi]);
            return 2;
        }
        compare_input(&a, &b, pcm, frames, channels, rate, lo, hi, name, &y);
        free(pcm);
    }
    for (form = 0; form < 4; ++form)
        printf("%s: %ld differ\n", form_names[form], y.differ_by_form[form]);
    printf("%ld calls compared, %d differ\n", y.calls, y.failures);
    return y.failures ? 1 : 0;
}
