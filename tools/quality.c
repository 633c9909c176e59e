/* Quality report: every encoder and setting on the three test signals (or on
 * WAV files), decoded back, with SNR, segmental SNR and encoding speed.
 *
 *   nibwell_quality [--samples=N] [--data=FILE] [FILE.wav ...]
 *
 * The table goes to stdout; --data also writes it in columns for gnuplot,
 * with a last column that marks each signal's speed/SNR frontier. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "audio.h"
#include "nibwell.h"
#include "selector.h"

#define MAX_SETTINGS 16
#define MAX_SIGNALS 16

/* One encoder setting: which export, and its beam chunk or survivors and mode. */
typedef struct {
    const char *name;
    int kind; /* 0 greedy, 1 beam4, 2 wide */
    int64_t chunk;
    int k, prune;
} setting;

static const setting settings[] = {
    {"greedy", 0, 0, 0, 0},
    {"beam4 chunk 1", 1, 1, 0, 0},
    {"beam4 chunk 64", 1, 64, 0, 0},
    {"beam4 chunk 1024", 1, 1024, 0, 0},
    {"beam4 chunk 4096", 1, 4096, 0, 0},
    {"wide plain K4", 2, 0, 4, 0},
    {"wide plain K16", 2, 0, 16, 0},
    {"wide plain K64", 2, 0, 64, 0},
    {"wide fast K4", 2, 0, 4, 1},
    {"wide fast K16", 2, 0, 16, 1},
    {"wide fast K64", 2, 0, 64, 1},
};
#define SETTING_COUNT ((int)(sizeof settings / sizeof settings[0]))

typedef struct {
    double snr, segsnr, msps;
    int ok, frontier;
} result;

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

static int encode(const setting *s, const int32_t *x, const double *w, int64_t n, uint8_t *codes) {
    int32_t st[2];
    if (s->kind == 0) return ima_greedy(x, n, 0, 0, codes, st);
    if (s->kind == 1) return ima_beam4(x, n, 0, 0, s->chunk, codes, st);
    {
        double costs[16 * 64] = {0};
        int64_t sel[64] = {0};
        nw_cheapest_bind(costs, sel, s->k);
        return ima_wide(x, w, n, 0, 0, s->k, s->prune, costs, sel, nw_cheapest_select, codes, st,
                        NULL);
    }
}

/* SNR of the whole signal, and the mean over 20 ms frames of each frame's SNR
 * limited to -10 .. 35 dB (the usual segmental measure). */
static void quality(const int32_t *x, const int16_t *y, int64_t n, double *snr, double *seg) {
    const int64_t frame = NW_AUDIO_RATE / 50;
    double sig = 0, err = 0, sum = 0;
    int64_t i, frames = 0;
    for (i = 0; i < n; i += frame) {
        double fs = 0, fe = 0, v;
        int64_t j;
        for (j = i; j < n && j < i + frame; ++j) {
            double e = (double)x[j] - y[j];
            fs += (double)x[j] * x[j];
            fe += e * e;
        }
        sig += fs;
        err += fe;
        v = fe == 0 ? 35 : (fs == 0 ? -10 : 10 * log10(fs / fe));
        sum += v < -10 ? -10 : (v > 35 ? 35 : v);
        ++frames;
    }
    *snr = err == 0 ? INFINITY : 10 * log10(sig / err);
    *seg = frames ? sum / frames : 0;
}

static int run(const setting *s, const int32_t *x, int64_t n, result *r) {
    double *w = malloc(sizeof *w * (size_t)n), best = INFINITY, spent = 0;
    uint8_t *codes = malloc((size_t)n), *packed = calloc((size_t)n / 2 + 1, 1);
    int16_t *y = malloc(sizeof *y * (size_t)n);
    int64_t i;
    int rep, rc = 0;
    if (!w || !codes || !packed || !y) rc = -1;
    for (i = 0; rc == 0 && i < n; ++i) w[i] = 1.0;
    /* Best of up to five runs, stopping once a second has been spent. */
    for (rep = 0; rc == 0 && rep < 5 && spent < 1.0; ++rep) {
        double t0 = now(), t;
        rc = encode(s, x, w, n, codes);
        t = now() - t0;
        spent += t;
        best = t < best ? t : best;
    }
    if (rc == 0) {
        for (i = 0; i < n; ++i) packed[i / 2] |= (uint8_t)(codes[i] << ((i & 1) * 4));
        rc = ima_pc_decode(packed, n / 2, IMA_PC_MONO, y);
    }
    if (rc == 0) {
        quality(x, y, n & ~(int64_t)1, &r->snr, &r->segsnr);
        r->msps = n / best / 1e6;
    }
    r->ok = rc == 0;
    free(w);
    free(codes);
    free(packed);
    free(y);
    return rc;
}

int main(int argc, char **argv) {
    int64_t samples = 65536;
    const char *data_path = NULL, *names[MAX_SIGNALS];
    int32_t *signals[MAX_SIGNALS];
    int64_t lengths[MAX_SIGNALS];
    static result results[MAX_SIGNALS][MAX_SETTINGS];
    int count = 0, a, g, i, j;
    FILE *data = NULL;

    for (a = 1; a < argc; ++a) {
        if (!strncmp(argv[a], "--samples=", 10))
            samples = atoll(argv[a] + 10);
        else if (!strncmp(argv[a], "--data=", 7))
            data_path = argv[a] + 7;
        else if (argv[a][0] == '-') {
            fprintf(stderr, "usage: %s [--samples=N] [--data=FILE] [FILE.wav ...]\n", argv[0]);
            return 2;
        } else if (count < MAX_SIGNALS) {
            char err[256];
            const char *base = strrchr(argv[a], '/');
            if (nw_read_wav(argv[a], &signals[count], &lengths[count], err, sizeof err)) {
                fprintf(stderr, "%s\n", err);
                return 1;
            }
            names[count++] = base ? base + 1 : argv[a];
        }
    }
    if (samples < 64) samples = 64;
    if (count == 0)
        for (; count < NW_SIGNAL_KINDS; ++count) {
            names[count] = nw_signal_name(count);
            lengths[count] = samples;
            signals[count] = malloc(sizeof(int32_t) * (size_t)samples);
            if (!signals[count]) return 1;
            nw_make_signal(count, signals[count], samples);
        }

    printf(
        "%s\nSNR and segmental SNR (20 ms frames, each limited to -10..35 dB) after\n"
        "decoding; speed is the best of up to five encodes, one thread.\n\n",
        nibwell_info());
    printf("%-10s %-18s %9s %11s %13s\n", "signal", "encoder", "SNR dB", "segSNR dB",
           "M samples/s");
    for (i = 0; i < count; ++i) {
        for (g = 0; g < SETTING_COUNT; ++g) {
            result *r = &results[i][g];
            const int rc = run(&settings[g], signals[i], lengths[i], r);
            if (rc != 0) {
                printf("%-10s %-18s   failed (%d)\n", names[i], settings[g].name, rc);
                continue;
            }
            printf("%-10s %-18s %9.2f %11.2f %13.3f\n", names[i], settings[g].name, r->snr,
                   r->segsnr, r->msps);
            fflush(stdout);
        }
        /* A setting is on the frontier when no other is both faster and better. */
        for (g = 0; g < SETTING_COUNT; ++g) {
            result *r = &results[i][g];
            r->frontier = r->ok;
            for (j = 0; j < SETTING_COUNT && r->frontier; ++j) {
                const result *o = &results[i][j];
                if (j != g && o->ok && o->msps >= r->msps && o->snr >= r->snr &&
                    (o->msps > r->msps || o->snr > r->snr))
                    r->frontier = 0;
            }
        }
    }

    if (data_path) {
        data = fopen(data_path, "w");
        if (!data) {
            fprintf(stderr, "cannot write %s\n", data_path);
            return 1;
        }
        /* Blocks 0 .. count-1: every setting of signal i; blocks count .. 2count-1:
         * its frontier, fastest first. */
        fprintf(data, "# signal encoder snr_db segsnr_db msamples_per_s frontier\n");
        for (i = 0; i < count; ++i) {
            for (g = 0; g < SETTING_COUNT; ++g) {
                const result *r = &results[i][g];
                if (r->ok)
                    fprintf(data, "%s \"%s\" %.4f %.4f %.5f %d\n", names[i], settings[g].name,
                            r->snr, r->segsnr, r->msps, r->frontier);
            }
            fprintf(data, "\n\n");
        }
        for (i = 0; i < count; ++i) {
            int done[MAX_SETTINGS] = {0};
            for (;;) {
                int best = -1;
                for (g = 0; g < SETTING_COUNT; ++g)
                    if (results[i][g].frontier && !done[g] &&
                        (best < 0 || results[i][g].msps > results[i][best].msps))
                        best = g;
                if (best < 0) break;
                done[best] = 1;
                fprintf(data, "%s \"%s\" %.4f %.4f %.5f 1\n", names[i], settings[best].name,
                        results[i][best].snr, results[i][best].segsnr, results[i][best].msps);
            }
            fprintf(data, "\n\n");
        }
        fclose(data);
    }
    for (i = 0; i < count; ++i) free(signals[i]);
    return 0;
}
