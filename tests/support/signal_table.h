/* Generated signals that the corpus does not cover, for the tests and the quality report. */
#ifndef NWTEST_SIGNAL_TABLE_H
#define NWTEST_SIGNAL_TABLE_H

/* Quiet sines, noise from -90 to -40 dBFS, fades to digital silence,
 * dithered and digital silence, full-scale square and sawtooth waves, tones
 * near Nyquist, isolated clicks and a bell-like chime whose partials sit
 * above a quarter of the rate. Each entry is a pure function of its
 * parameters: the same entry, start and length always give the same
 * samples, so the tests take short excerpts (at the entry's focus, where it
 * is hardest) of exactly what the report codes at full length. Plain C. */

#include <math.h>
#include <stdint.h>
#include <string.h>

enum nwsig_kind {
    NWSIG_SINE,    /* a: amplitude in LSB, b: frequency in Hz, with TPDF dither of one LSB */
    NWSIG_PLAIN,   /* the same sine rounded without dither */
    NWSIG_WHITE,   /* a: RMS level in dBFS */
    NWSIG_PINK,    /* a: RMS level in dBFS */
    NWSIG_FADE,    /* a: 0 a 1 kHz tone, 1 white noise; in and out of digital silence */
    NWSIG_DITHER,  /* TPDF dither of one LSB, no signal */
    NWSIG_SILENCE, /* digital silence */
    NWSIG_SQUARE,  /* b: frequency in Hz, full scale */
    NWSIG_SAW,     /* b: frequency in Hz, full scale */
    NWSIG_NYQUIST, /* b: frequency as a fraction of the rate, at -6 dBFS */
    NWSIG_CLICKS,  /* single-sample clicks of several heights in digital silence */
    NWSIG_CHIME    /* partials at 0.26, 0.31, 0.38, 0.44 of the rate, struck every 0.75 s */
};

typedef struct nwsig_entry {
    const char *name;
    int kind;
    double a, b;
    int32_t rate;
    double seconds; /* full length, as the quality report codes it */
    double focus;   /* where a short excerpt starts, in seconds */
} nwsig_entry;

static const nwsig_entry nwsig_table[] = {
    {"sine-1lsb-440hz-44k", NWSIG_SINE, 1, 440, 44100, 2, 0},
    {"sine-2lsb-440hz-44k", NWSIG_SINE, 2, 440, 44100, 2, 0},
    {"sine-4lsb-440hz-44k", NWSIG_SINE, 4, 440, 44100, 2, 0},
    {"sine-8lsb-440hz-44k", NWSIG_SINE, 8, 440, 44100, 2, 0},
    {"sine-16lsb-440hz-44k", NWSIG_SINE, 16, 440, 44100, 2, 0},
    {"sine-32lsb-440hz-44k", NWSIG_SINE, 32, 440, 44100, 2, 0},
    {"sine-64lsb-440hz-44k", NWSIG_SINE, 64, 440, 44100, 2, 0},
    {"sine-1lsb-100hz-44k", NWSIG_SINE, 1, 100, 44100, 2, 0},
    {"sine-4lsb-100hz-44k", NWSIG_SINE, 4, 100, 44100, 2, 0},
    {"sine-16lsb-100hz-44k", NWSIG_SINE, 16, 100, 44100, 2, 0},
    {"sine-64lsb-100hz-44k", NWSIG_SINE, 64, 100, 44100, 2, 0},
    {"sine-1lsb-3khz-44k", NWSIG_SINE, 1, 3000, 44100, 2, 0},
    {"sine-4lsb-3khz-44k", NWSIG_SINE, 4, 3000, 44100, 2, 0},
    {"sine-16lsb-3khz-44k", NWSIG_SINE, 16, 3000, 44100, 2, 0},
    {"sine-64lsb-3khz-44k", NWSIG_SINE, 64, 3000, 44100, 2, 0},
    {"sine-2lsb-10khz-44k", NWSIG_SINE, 2, 10000, 44100, 2, 0},
    {"sine-16lsb-10khz-44k", NWSIG_SINE, 16, 10000, 44100, 2, 0},
    {"plain-sine-1lsb-440hz-44k", NWSIG_PLAIN, 1, 440, 44100, 2, 0},
    {"plain-sine-16lsb-440hz-44k", NWSIG_PLAIN, 16, 440, 44100, 2, 0},
    {"plain-sine-64lsb-440hz-44k", NWSIG_PLAIN, 64, 440, 44100, 2, 0},
    {"plain-sine-16lsb-3khz-44k", NWSIG_PLAIN, 16, 3000, 44100, 2, 0},
    {"sine-4lsb-440hz-22k", NWSIG_SINE, 4, 440, 22050, 2, 0},
    {"sine-16lsb-440hz-22k", NWSIG_SINE, 16, 440, 22050, 2, 0},
    {"sine-64lsb-3khz-22k", NWSIG_SINE, 64, 3000, 22050, 2, 0},
    {"white-90dbfs-44k", NWSIG_WHITE, -90, 0, 44100, 2, 0},
    {"white-80dbfs-44k", NWSIG_WHITE, -80, 0, 44100, 2, 0},
    {"white-70dbfs-44k", NWSIG_WHITE, -70, 0, 44100, 2, 0},
    {"white-60dbfs-44k", NWSIG_WHITE, -60, 0, 44100, 2, 0},
    {"white-50dbfs-44k", NWSIG_WHITE, -50, 0, 44100, 2, 0},
    {"white-40dbfs-44k", NWSIG_WHITE, -40, 0, 44100, 2, 0},
    {"pink-90dbfs-44k", NWSIG_PINK, -90, 0, 44100, 2, 0.5},
    {"pink-80dbfs-44k", NWSIG_PINK, -80, 0, 44100, 2, 0.5},
    {"pink-70dbfs-44k", NWSIG_PINK, -70, 0, 44100, 2, 0.5},
    {"pink-60dbfs-44k", NWSIG_PINK, -60, 0, 44100, 2, 0.5},
    {"pink-50dbfs-44k", NWSIG_PINK, -50, 0, 44100, 2, 0.5},
    {"pink-40dbfs-44k", NWSIG_PINK, -40, 0, 44100, 2, 0.5},
    {"fade-tone-44k", NWSIG_FADE, 0, 0, 44100, 4, 2.15},
    {"fade-noise-44k", NWSIG_FADE, 1, 0, 44100, 4, 2.15},
    {"fade-tone-22k", NWSIG_FADE, 0, 0, 22050, 4, 2.15},
    {"dither-44k", NWSIG_DITHER, 0, 0, 44100, 2, 0},
    {"silence-44k", NWSIG_SILENCE, 0, 0, 44100, 2, 0},
    {"square-200hz-22k", NWSIG_SQUARE, 0, 200, 22050, 2, 0},
    {"square-1khz-44k", NWSIG_SQUARE, 0, 1000, 44100, 2, 0},
    {"saw-200hz-22k", NWSIG_SAW, 0, 200, 22050, 2, 0},
    {"saw-1khz-44k", NWSIG_SAW, 0, 1000, 44100, 2, 0},
    {"nyquist-0.45-44k", NWSIG_NYQUIST, 0, 0.45, 44100, 2, 0},
    {"nyquist-0.48-44k", NWSIG_NYQUIST, 0, 0.48, 44100, 2, 0},
    {"nyquist-0.495-44k", NWSIG_NYQUIST, 0, 0.495, 44100, 2, 0},
    {"nyquist-0.47-22k", NWSIG_NYQUIST, 0, 0.47, 22050, 2, 0},
    {"clicks-44k", NWSIG_CLICKS, 0, 0, 44100, 2, 0.09},
    {"chime-22k", NWSIG_CHIME, 0, 0, 22050, 30, 0},
    {"chime-44k", NWSIG_CHIME, 0, 0, 44100, 30, 0},
};

#define NWSIG_COUNT ((int)(sizeof nwsig_table / sizeof nwsig_table[0]))
#define NWSIG_PI 3.14159265358979323846

/* A counter-based generator: the same (seed, t) always gives the same
 * value, so any stretch of a noise can be made without the ones before. */
static inline uint64_t nwsig_hash(uint64_t seed, uint64_t t) {
    uint64_t z = seed * 0x9E3779B97F4A7C15u + t * 0xBF58476D1CE4E5B9u + 0x94D049BB133111EBu;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

/* Uniform in [0, 1). */
static inline double nwsig_uniform(uint64_t seed, uint64_t t) {
    return (double)(nwsig_hash(seed, t) >> 11) * (1.0 / 9007199254740992.0);
}

/* Unit-variance Gaussian (Box-Muller over two uniforms). */
static inline double nwsig_gauss(uint64_t seed, uint64_t t) {
    const double u = 1.0 - nwsig_uniform(seed, 2 * t), v = nwsig_uniform(seed, 2 * t + 1);
    return sqrt(-2.0 * log(u)) * cos(2.0 * NWSIG_PI * v);
}

/* TPDF dither of one LSB: the difference of two uniforms, in (-1, 1). */
static inline double nwsig_tpdf(uint64_t seed, int64_t t) {
    return nwsig_uniform(seed, 2 * (uint64_t)t) - nwsig_uniform(seed, 2 * (uint64_t)t + 1);
}

static inline int32_t nwsig_round16(double v) {
    const double r = floor(v + 0.5);
    return r > 32767 ? 32767 : (r < -32768 ? -32768 : (int32_t)r);
}

static inline double nwsig_dbfs(double db) {
    return 32767.0 * pow(10.0, db / 20.0);
}

/* Pink noise: white noise through a sum of one-pole filters (a -3 dB per
 * octave slope over the audio band), of about unit variance. The filters
 * carry state, so a stretch is made from sample 0. */
typedef struct nwsig_pink {
    double b[7];
} nwsig_pink;

static inline double nwsig_pink_next(nwsig_pink *p, double white) {
    double out;
    p->b[0] = 0.99886 * p->b[0] + white * 0.0555179;
    p->b[1] = 0.99332 * p->b[1] + white * 0.0750759;
    p->b[2] = 0.96900 * p->b[2] + white * 0.1538520;
    p->b[3] = 0.86650 * p->b[3] + white * 0.3104856;
    p->b[4] = 0.55000 * p->b[4] + white * 0.5329522;
    p->b[5] = -0.7616 * p->b[5] - white * 0.0168980;
    out = p->b[0] + p->b[1] + p->b[2] + p->b[3] + p->b[4] + p->b[5] + p->b[6] + white * 0.5362;
    p->b[6] = white * 0.115926;
    return out * 0.3256; /* unit variance, measured */
}

/* The envelope of a fade: 0.25 s of digital silence, a rise from -100 dB to
 * full level over 1 s, an exponential decay (a reverb tail) that falls
 * below half an LSB well before the end, and digital silence after. */
static inline double nwsig_fade_gain(double s) {
    if (s < 0.25) return 0;
    if (s < 1.25) return pow(10.0, -5.0 * (1.25 - s));
    return exp(-(s - 1.25) / 0.10);
}

/* Chime partials: fractions of the rate, each decaying over about a
 * second, the higher ones faster, as a struck bell's do. */
static const double nwsig_chime_partial[4] = {0.26, 0.31, 0.38, 0.44};
static const double nwsig_chime_decay[4] = {0.50, 0.42, 0.34, 0.26}; /* seconds */
#define NWSIG_CHIME_PERIOD 0.75

static inline double nwsig_chime_raw(int32_t rate, int64_t t) {
    const int64_t period = (int64_t)(NWSIG_CHIME_PERIOD * rate);
    double v = 0;
    int64_t strike;
    int j;
    /* Earlier strikes ring on; after eight periods they are below 10^-5. */
    for (strike = t / period; strike >= 0 && strike > t / period - 8; --strike) {
        const double s = (double)(t - strike * period) / rate;
        for (j = 0; j < 4; ++j)
            v += exp(-s / nwsig_chime_decay[j]) *
                 sin(2.0 * NWSIG_PI * nwsig_chime_partial[j] * (double)(t - strike * period) + j);
    }
    return v;
}

/* The chime's gain: its peak over the first eight strikes (where the ringing
 * has settled) made -6 dBFS. Depends on the rate only. */
static inline double nwsig_chime_gain(int32_t rate) {
    const int64_t n = (int64_t)(8 * NWSIG_CHIME_PERIOD * rate);
    double peak = 0;
    int64_t t;
    for (t = 0; t < n; ++t) {
        const double v = fabs(nwsig_chime_raw(rate, t));
        if (v > peak) peak = v;
    }
    return nwsig_dbfs(-6.0) / peak;
}

/* Clicks: one every 0.1 s, cycling through full scale, mid and small heights
 * of both signs, some two samples wide. */
static inline int32_t nwsig_click(int32_t rate, int64_t t) {
    static const int32_t height[8] = {32767, -32768, 12000, -3000, 700, -150, 30000, -20000};
    const int64_t spacing = rate / 10, k = t / spacing, off = t % spacing;
    const int32_t h = height[k % 8];
    if (off == spacing / 2) return h;
    if (off == spacing / 2 + 1 && k % 3 == 2) return -h / 2;
    return 0;
}

/* Samples start .. start + n - 1 of entry e into out. */
static inline void nwsig_make(const nwsig_entry *e, int64_t start, int64_t n, int32_t *out) {
    const double rate = e->rate;
    int64_t t, i;
    double gain = 1.0;
    nwsig_pink pink;
    memset(&pink, 0, sizeof pink);
    if (e->kind == NWSIG_CHIME) gain = nwsig_chime_gain(e->rate);
    if (e->kind == NWSIG_PINK) /* the filters run from sample 0 */
        for (t = 0; t < start; ++t) nwsig_pink_next(&pink, nwsig_gauss(2, (uint64_t)t));
    for (i = 0; i < n; ++i) {
        const double s = (double)(t = start + i) / rate;
        double v = 0;
        switch (e->kind) {
            case NWSIG_SINE:
                v = e->a * sin(2.0 * NWSIG_PI * e->b * s) + nwsig_tpdf(5, t);
                break;
            case NWSIG_PLAIN:
                v = e->a * sin(2.0 * NWSIG_PI * e->b * s);
                break;
            case NWSIG_WHITE:
                v = nwsig_dbfs(e->a) * nwsig_gauss(1, (uint64_t)t);
                break;
            case NWSIG_PINK:
                v = nwsig_dbfs(e->a) * nwsig_pink_next(&pink, nwsig_gauss(2, (uint64_t)t));
                break;
            case NWSIG_FADE:
                v = nwsig_fade_gain(s) * nwsig_dbfs(-10.0) *
                    (e->a == 0 ? sin(2.0 * NWSIG_PI * 1000.0 * s) : nwsig_gauss(3, (uint64_t)t));
                break;
            case NWSIG_DITHER:
                v = nwsig_tpdf(4, t);
                break;
            case NWSIG_SQUARE:
                v = fmod(s * e->b, 1.0) < 0.5 ? 32767 : -32768;
                break;
            case NWSIG_SAW:
                v = -32768.0 + 65535.0 * fmod(s * e->b, 1.0);
                break;
            case NWSIG_NYQUIST:
                v = nwsig_dbfs(-6.0) * sin(2.0 * NWSIG_PI * e->b * (double)t);
                break;
            case NWSIG_CLICKS:
                v = nwsig_click(e->rate, t);
                break;
            case NWSIG_CHIME:
                v = gain * nwsig_chime_raw(e->rate, t);
                break;
            default:
                v = 0;
        }
        out[i] = nwsig_round16(v);
    }
}

/* Samples in the entry's full length. */
static inline int64_t nwsig_length(const nwsig_entry *e) {
    return (int64_t)(e->seconds * e->rate);
}

#endif
