/* The three benchmark signals and a small 16-bit PCM WAV reader. */
#include "bench_audio.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef M_PI
#define M_PI 3.14159265358979323846
#endif

/* The state must start non-zero: shifts and xors map zero to zero, and the stream would stay
   there. */
static uint32_t next_random(uint32_t *s) { /* xorshift32: same stream everywhere */
    uint32_t x = *s;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return *s = x;
}

static double uniform(uint32_t *s) {
    /* The top 24 bits times 2^-24, so the result lies in [0, 1) and never reaches 1. */
    return (next_random(s) >> 8) * (1.0 / 16777216.0);
}

static double noise(uint32_t *s) {
    return 2.0 * uniform(s) - 1.0;
}

/* Two-pole resonator at centre f with bandwidth b, unit gain at the centre
 * (roughly): y = g x + a1 y1 + a2 y2. */
typedef struct {
    double a1, a2, g, y1, y2;
} resonator;

/* Sets the coefficients only. y1 and y2 are kept, so the ringing carries over when a syllable
   changes the formants. */
static void tune(resonator *r, double f, double b) {
    double rad = exp(-M_PI * b / NW_AUDIO_RATE), th = 2 * M_PI * f / NW_AUDIO_RATE;
    r->a1 = 2 * rad * cos(th);
    r->a2 = -rad * rad;
    r->g = 1 - rad;
}

static double resonate(resonator *r, double x) {
    double y = r->g * x + r->a1 * r->y1 + r->a2 * r->y2;
    r->y2 = r->y1;
    r->y1 = y;
    return y;
}

/* Scales v to the given peak and rounds into x. */
static void normalise(const double *v, int32_t *x, int64_t n, double peak) {
    /* The tiny floor keeps the division below defined when every sample is zero. */
    double m = 1e-9;
    int64_t i;
    for (i = 0; i < n; ++i) m = fabs(v[i]) > m ? fabs(v[i]) : m;
    for (i = 0; i < n; ++i) {
        double y = floor(v[i] * peak / m + 0.5);
        x[i] = (int32_t)(y > 32767 ? 32767 : (y < -32768 ? -32768 : y));
    }
}

/* Strings syllables together until n samples are written, cutting the last one short. Resonators,
   phase and rng run on across syllables, so adding, dropping or reordering a random draw changes
   everything after it. */
static void make_speech(double *v, int64_t n) {
    static const double formants[5][3] = {{730, 1090, 2440},
                                          {530, 1840, 2480},
                                          {270, 2290, 3010},
                                          {570, 840, 2410},
                                          {300, 870, 2240}};
    uint32_t rng = 0x5EEC4u;
    resonator f[3];
    double phase = 0, hp = 0;
    int64_t i = 0;
    memset(f, 0, sizeof f);
    while (i < n) {
        /* A syllable: optional fricative onset, a voiced vowel, then maybe a pause. */
        int64_t len = (int64_t)((0.16 + 0.16 * uniform(&rng)) * NW_AUDIO_RATE);
        int64_t fric = (next_random(&rng) & 3) == 0 ? NW_AUDIO_RATE / 20 : 0;
        /* The length is drawn only when a pause is chosen, so syllables use differing numbers of
           draws. */
        int64_t pause =
            (next_random(&rng) & 3) == 0 ? (int64_t)(0.25 * uniform(&rng) * NW_AUDIO_RATE) : 0;
        const double *fm = formants[next_random(&rng) % 5];
        double pitch = 95 + 80 * uniform(&rng), loud = 0.4 + 0.6 * uniform(&rng);
        int64_t j;
        int k;
        for (k = 0; k < 3; ++k) tune(&f[k], fm[k], 60 + 40 * k);
        for (j = 0; j < fric + len + pause && i < n; ++j, ++i) {
            double t = (double)i / NW_AUDIO_RATE, y = 0;
            if (j < fric) {
                double w = noise(&rng);
                y = 0.25 * loud * (w - hp); /* first difference: a hiss */
                hp = w;
            } else if (j < fric + len) {
                /* u runs from 0 to just under 1 over the vowel, and env rises from zero and falls
                   back, so vowels join their neighbours without a click. */
                double u = (double)(j - fric) / len, env = sin(M_PI * u), src;
                /* Phase counts periods. Summing the step per sample keeps it continuous while the
                   pitch wobbles by 8% and sinks by 15%. */
                phase += (pitch * (1 + 0.08 * sin(2 * M_PI * 0.9 * t) - 0.15 * u)) / NW_AUDIO_RATE;
                src = phase >= 1 ? 1.0 : 0.0; /* one glottal pulse per period */
                /* Subtracting 1 instead of clearing keeps the fraction past the period, so
                   rounding to whole samples does not shift the pitch. */
                if (phase >= 1) phase -= 1;
                src += 0.02 * noise(&rng);
                for (k = 0; k < 3; ++k) y += resonate(&f[k], src) / (1 + k);
                y *= 6 * loud * env;
            }
            v[i] = y + 0.0008 * noise(&rng); /* room noise */
        }
    }
}

static void make_music(double *v, int64_t n) {
    /* Semitone offsets from 261.63 Hz: 12 doubles the frequency, -3 gives about 220 Hz. */
    static const int chords[4][3] = {{0, 4, 7}, {5, 9, 12}, {7, 11, 14}, {-3, 0, 4}};
    uint32_t rng = 0x3A51Cu;
    const int64_t beat = NW_AUDIO_RATE * 3 / 10;
    double hat = 0;
    int64_t i;
    for (i = 0; i < n; ++i) {
        double t = (double)i / NW_AUDIO_RATE, tb = (double)(i % beat) / NW_AUDIO_RATE, y = 0;
        /* Four beats to a chord, then round again: beat 5 gives 5 / 4 = 1, the second chord, and
           beat 16 gives 4 % 4 = 0. */
        int bar = (int)((i / beat / 4) % 4), note, h;
        for (note = 0; note < 3; ++note) {
            double fr = 261.63 * pow(2.0, chords[bar][note] / 12.0);
            for (h = 1; h <= 5; ++h) y += sin(2 * M_PI * fr * h * t + note) / (h * h);
        }
        y *= exp(-2.5 * tb) * 0.8;
        /* Added after the chord's decay is applied, so the bass, two octaves below the chord's
           first note, fades at its own slower rate. */
        y += 0.9 * sin(2 * M_PI * 65.41 * pow(2.0, chords[bar][0] / 12.0) * t) * exp(-1.2 * tb);
        if (i % beat == beat / 2) hat = 1;
        y += 0.35 * hat * noise(&rng);
        /* Halves the hiss in about 460 samples. The noise is drawn even while hat is zero, so the
           stream depends only on i. */
        hat *= 0.9985;
        v[i] = y;
    }
}

/* Lays down a quiet background, then overwrites stretches of it with events. The background stays
   within 0.12 * 3.3, about 0.4, so an event at 1.0 sets the peak that normalise scales by. With n
   of 2000 or less there is no event, and the background itself is scaled up. */
static void make_noise(double *v, int64_t n) {
    uint32_t rng = 0xC1C4Bu;
    double lp = 0;
    int64_t i = 0, next = 2000;
    for (i = 0; i < n; ++i) {
        lp = 0.85 * lp + 0.15 * noise(&rng); /* coloured, mostly low-passed */
        v[i] = 0.12 * (lp * 3 + 0.3 * noise(&rng));
    }
    /* Full-scale events: single clicks, held steps and square bursts. */
    for (i = next; i < n; i = next) {
        int kind = (int)(next_random(&rng) % 3);
        double level = (next_random(&rng) & 1) ? 1.0 : -1.0;
        /* One sample for a click, 1 to 40 for a held step, 60 to 259 for a burst. Bursts flip sign
           every three samples and ignore level. */
        int64_t len =
            kind == 0 ? 1 : (kind == 1 ? 1 + next_random(&rng) % 40 : 60 + next_random(&rng) % 200);
        int64_t j;
        for (j = 0; j < len && i + j < n; ++j)
            v[i + j] = kind == 2 ? ((j / 3) & 1 ? -1.0 : 1.0) : level;
        /* Counted from the event's end, so events are 2000 to 7999 samples apart and cannot
           overlap. */
        next = i + len + 2000 + (int64_t)(next_random(&rng) % 6000);
    }
}

const char *nw_signal_name(int kind) {
    return kind == NW_SPEECH ? "speech" : kind == NW_MUSIC ? "music" : "noise";
}

/* Leaves x alone when n is not positive, and fills it with silence when the work buffer cannot be
   allocated. */
void nw_make_signal(int kind, int32_t *x, int64_t n) {
    double *v;
    if (n <= 0) return;
    v = calloc((size_t)n, sizeof *v);
    if (!v) {
        memset(x, 0, (size_t)n * sizeof *x);
        return;
    }
    if (kind == NW_SPEECH)
        make_speech(v, n);
    else if (kind == NW_MUSIC)
        make_music(v, n);
    else
        make_noise(v, n);
    /* The noise signal's events are exactly full scale; the others peak below. */
    normalise(v, x, n, kind == NW_NOISE ? 32767.0 : kind == NW_MUSIC ? 29000.0 : 24000.0);
    /* Events at -1.0 come out of the symmetric scaling as -32767; moving them to -32768 exercises
       the 16-bit minimum. */
    if (kind == NW_NOISE) {
        int64_t i;
        for (i = 0; i < n; ++i)
            if (x[i] == -32767) x[i] = -32768;
    }
    free(v);
}

static uint32_t le16(const unsigned char *b) {
    return b[0] | (uint32_t)b[1] << 8;
}
static uint32_t le32(const unsigned char *b) {
    return le16(b) | le16(b + 2) << 16;
}

/* Walks the chunks until the data chunk and keeps the first channel only. On 0 the caller owns *x
   and must free it; on -1 err holds the reason and *n is not set. */
int nw_read_wav(const char *path, int32_t **x, int64_t *n, char *err, int err_size) {
    FILE *f = fopen(path, "rb");
    unsigned char head[12], ch[8], fmt[16];
    unsigned channels = 0, bits = 0, format = 0;
    if (err_size > 0) err[0] = 0;
    if (!f) {
        snprintf(err, (size_t)err_size, "cannot open %s", path);
        return -1;
    }
    if (fread(head, 1, 12, f) != 12 || memcmp(head, "RIFF", 4) || memcmp(head + 8, "WAVE", 4)) {
        snprintf(err, (size_t)err_size, "%s: not a RIFF WAVE file", path);
        fclose(f);
        return -1;
    }
    while (fread(ch, 1, 8, f) == 8) {
        uint32_t size = le32(ch + 4);
        if (!memcmp(ch, "fmt ", 4) && size >= 16) {
            if (fread(fmt, 1, 16, f) != 16) break;
            format = le16(fmt);
            channels = le16(fmt + 2);
            bits = le16(fmt + 14);
            /* Skips the rest of the chunk plus the pad byte after an odd size: 18 leaves 2 to
               skip, 17 leaves 1 + 1. */
            if (fseek(f, (long)(size - 16 + (size & 1)), SEEK_CUR)) break;
        } else if (!memcmp(ch, "data", 4)) {
            int64_t frames, i;
            unsigned char *raw;
            /* The fields are still zero if no fmt chunk came first, so such a file is refused
               here, before the division by channels. */
            if ((format != 1 && format != 0xFFFE) || bits != 16 || channels == 0) {
                snprintf(err, (size_t)err_size, "%s: not 16-bit PCM (format %u, %u bits)", path,
                         format, bits);
                break;
            }
            frames = size / (2 * channels);
            /* The extra byte avoids a zero-sized request, whose result may be NULL and would pass
               for a failure. */
            raw = malloc((size_t)size + 1);
            *x = malloc((size_t)(frames > 0 ? frames : 1) * sizeof **x);
            if (!raw || !*x || fread(raw, 1, size, f) != size) {
                snprintf(err, (size_t)err_size, "%s: short or unreadable data", path);
                free(raw);
                free(*x);
                *x = NULL;
                break;
            }
            for (i = 0; i < frames; ++i) {
                /* Steps a whole frame at a time, then maps the upper half of the unsigned range to
                   negatives: 65535 becomes -1. */
                int32_t v = (int32_t)le16(raw + 2 * channels * i);
                (*x)[i] = v >= 32768 ? v - 65536 : v;
            }
            *n = frames;
            free(raw);
            fclose(f);
            return 0;
        } else if (fseek(f, (long)(size + (size & 1)), SEEK_CUR)) {
            break;
        }
    }
    /* err was emptied at the start, so a more exact message written before a break is kept. */
    if (err_size > 0 && !err[0])
        snprintf(err, (size_t)err_size, "%s: no fmt and data chunks", path);
    fclose(f);
    return -1;
}
