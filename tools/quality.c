/* Quality report: every preset, policy and middle-search setting on WAV files
 * (or three synthetic signals), in the headerless stream and the IMA WAV
 * block form, decoded back, with SNR, segmental SNR and encoding speed as a
 * fraction of greedy's in the same form and the same run, one thread.
 *
 *   nibwell_quality [--samples=N] [--frames=N] [--data=FILE] [--quick] [--only=TEXT]
 *                   [--encoder=TEXT] [FILE.wav ...]
 *
 * --frames cuts each file; --quick times every setting once; --only keeps the
 * settings whose label holds TEXT (and greedy, the reference); --encoder adds
 * an encoder by its text (repeatable). The table goes
 * to stdout; --data also writes it in columns for gnuplot, each signal and
 * form's settings then, in later blocks, its frontier. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "bench_audio.h"
#include "nibwell_host.h"

#define MAX_SETTINGS 64
#define MAX_SIGNALS 16
#define FORMS 2

typedef struct {
    char label[64];
    nibwell_encoder encoder;
    int level; /* preset number, or -1 */
} setting;

typedef struct {
    const char *name;
    int16_t *pcm; /* interleaved */
    int64_t frames;
    int32_t channels, rate;
} signal_t;

typedef struct {
    double snr, segsnr, seconds, speed; /* speed: greedy's seconds / these */
    int ok, frontier;
} result;

static setting settings[MAX_SETTINGS];
static int setting_count;
static const char *form_names[FORMS] = {"raw", "ima"};

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static const char *only;

/* A setting by its encoder text; the label holds the text, and a wide
 * policy points into it, so the text lives as long as the setting. */
static void add(const char *prefix, const char *text, int level) {
    setting *s;
    const char *reason = "";
    char label[64];
    snprintf(label, sizeof label, "%s%s", prefix, text);
    if (setting_count == MAX_SETTINGS) return;
    if (only && setting_count > 0 && !strstr(label, only)) return;
    s = &settings[setting_count];
    snprintf(s->label, sizeof s->label, "%s", label);
    if (nibwell_encoder_parse(s->label + strlen(prefix), &s->encoder, &reason) != NIBWELL_OK) {
        fprintf(stderr, "%s: %s\n", text, reason);
        return;
    }
    s->level = level;
    ++setting_count;
}

/* The presets first (greedy, level 0, is the speed reference), then the
 * wide search's modes and policies, then a sweep of the middle search. */
static void make_settings(char **extra, int extras) {
    static const char *wide_strings[] = {"cheapest", "diverse:2", "lookahead:2:2", "lookband:2:2:2",
                                         "lookbranch:2:2:1:3"};
    static const char *mid[] = {
        "mid:K=1:look=2:fork=2:cap=1:near=3:ends=1",  "mid:K=2:look=2:fork=2:cap=1:near=3:ends=2",
        "mid:K=3:look=3:fork=2:cap=1:near=3:ends=2",  "mid:K=6:look=3:fork=2:cap=1:near=3:ends=2",
        "mid:K=8:look=3:fork=2:cap=1:near=4:ends=2",  "mid:K=12:look=3:fork=2:cap=2:near=6:ends=2",
        "mid:K=24:look=3:fork=2:cap=2:near=8:ends=2",
    };
    char prefix[16], text[64];
    int32_t level, i, j;
    for (level = 0; level <= NIBWELL_LEVEL_MAX; ++level) {
        snprintf(prefix, sizeof prefix, "L%d ", level);
        add(prefix, nibwell_preset_text(level), level);
    }
    add("", "beam4:chunk=1024", -1);
    for (i = 0; i < 3; ++i) {
        snprintf(text, sizeof text, "wide-fast:K=%d", i == 0 ? 4 : (i == 1 ? 16 : 64));
        add("", text, -1);
    }
    /* Every policy the toolkit knows: its listed string, or its bare name. */
    for (i = 0; nibwell_policy_name(i); ++i) {
        const char *name = nibwell_policy_name(i), *policy = name;
        for (j = 0; j < 5; ++j)
            if (!strncmp(wide_strings[j], name, strlen(name)) &&
                wide_strings[j][strlen(name)] == ':' &&
                nibwell_policy_check(wide_strings[j]) == IMA_OK)
                policy = wide_strings[j];
        snprintf(text, sizeof text, "wide:K=16:%s", policy);
        add("", text, -1);
    }
    for (i = 0; i < (int32_t)(sizeof mid / sizeof mid[0]); ++i) add("", mid[i], -1);
    only = NULL; /* what was asked for by name is always run */
    for (i = 0; i < extras; ++i) add("", extra[i], -1);
}

/* Encodes the signal in one form on one thread and decodes it back into y
 * (planar, frames per channel). Returns the encode's seconds, or -1. */
static double encode_decode(const setting *s, const signal_t *g, int form, uint8_t *file,
                            int16_t *mono, int16_t *y) {
    nibwell_options options;
    nibwell_layout layout;
    int64_t written, f, capacity;
    int32_t c, channels = form == 0 ? 1 : g->channels;
    double seconds = 0, t0;
    memset(&options, 0, sizeof options);
    memset(&layout, 0, sizeof layout);
    options.encoder = s->encoder;
    options.threads = 1;
    layout.form = form == 0 ? NIBWELL_FORM_RAW : NIBWELL_FORM_IMA_WAV;
    layout.channels = channels;
    layout.rate = g->rate;
    capacity = nibwell_file_size(&layout, g->frames);
    if (capacity < 0) return -1;
    /* The raw form is one headerless stream per channel, each from (0, 0). */
    for (c = 0; c < (form == 0 ? g->channels : 1); ++c) {
        const int16_t *in = g->pcm;
        if (form == 0) {
            for (f = 0; f < g->frames; ++f) mono[f] = g->pcm[f * g->channels + c];
            in = mono;
        }
        t0 = now();
        if (nibwell_encode_file(&layout, &options, in, g->frames, file, capacity, &written) !=
            IMA_OK)
            return -1;
        seconds += now() - t0;
        if (form == 0) {
            if (ima_pc_decode(file, g->frames / 2, IMA_PC_MONO, y + c * g->frames) != IMA_OK)
                return -1;
            if (g->frames & 1) y[c * g->frames + g->frames - 1] = 0; /* not coded */
        } else {
            nibwell_wav_info info;
            if (nibwell_wav_parse(file, written, &info, NULL) != IMA_OK) return -1;
            if (nibwell_decode_file(file, written, &info, y, g->frames) != IMA_OK) return -1;
        }
    }
    return seconds;
}

/* SNR over all channels, and the mean over 20 ms frames of each frame's SNR
 * limited to -10 .. 35 dB. y is planar for raw and interleaved for ima. */
static void quality(const signal_t *g, const int16_t *y, int planar, double *snr, double *seg) {
    const int64_t frame = g->rate / 50 > 0 ? g->rate / 50 : 1;
    const int64_t n = planar ? g->frames & ~(int64_t)1 : g->frames;
    double sig = 0, err = 0, sum = 0;
    int64_t frames = 0, i, j;
    int32_t c;
    for (c = 0; c < g->channels; ++c)
        for (i = 0; i < n; i += frame) {
            double fs = 0, fe = 0, v;
            for (j = i; j < n && j < i + frame; ++j) {
                const double x = g->pcm[j * g->channels + c];
                const double e = x - (planar ? y[c * g->frames + j] : y[j * g->channels + c]);
                fs += x * x;
                fe += e * e;
            }
            sig += fs;
            err += fe;
            v = fe == 0 ? 35 : (fs == 0 ? -10 : 10 * log10(fs / fe));
            sum += v < -10 ? -10 : (v > 35 ? 35 : v);
            ++frames;
        }
    *snr = err == 0 ? INFINITY : 10 * log10(sig / err);
    *seg = frames ? sum / (double)frames : 0;
}

/* Best of several encodes while they stay short; a slow setting runs once. */
static int run(const setting *s, const signal_t *g, int form, int quick, result *r) {
    nibwell_layout layout;
    int64_t size;
    uint8_t *file;
    int16_t *mono = malloc(sizeof(int16_t) * (size_t)(g->frames + 1));
    int16_t *y = malloc(sizeof(int16_t) * (size_t)(g->frames * g->channels + 1));
    double best = INFINITY, spent = 0;
    int rep;
    memset(&layout, 0, sizeof layout);
    layout.form = form == 0 ? NIBWELL_FORM_RAW : NIBWELL_FORM_IMA_WAV;
    layout.channels = form == 0 ? 1 : g->channels;
    layout.rate = g->rate;
    size = nibwell_file_size(&layout, g->frames);
    file = size > 0 ? malloc((size_t)size) : NULL;
    r->ok = 0;
    if (file && mono && y) {
        for (rep = 0; rep < (quick ? 1 : 5) && (rep == 0 || spent < 1.0); ++rep) {
            const double t = encode_decode(s, g, form, file, mono, y);
            if (t < 0) break;
            spent += t;
            best = t < best ? t : best;
        }
        if (best < INFINITY) {
            quality(g, y, form == 0, &r->snr, &r->segsnr);
            r->seconds = best;
            r->ok = 1;
        }
    }
    free(file);
    free(mono);
    free(y);
    return r->ok ? 0 : -1;
}

static int load(const char *path, signal_t *g) {
    FILE *f = fopen(path, "rb");
    uint8_t *bytes = NULL;
    long size;
    nibwell_wav_info info;
    const char *reason = "unreadable";
    int64_t i;
    if (f && fseek(f, 0, SEEK_END) == 0 && (size = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0 &&
        (bytes = malloc((size_t)size)) && fread(bytes, 1, (size_t)size, f) == (size_t)size &&
        nibwell_wav_parse(bytes, size, &info, &reason) == IMA_OK) {
        if (info.format_tag == 1 && info.bits_per_sample == 16) {
            g->channels = info.channels;
            g->rate = info.rate;
            g->frames = info.data_length / 2 / info.channels;
            g->pcm = malloc(sizeof(int16_t) * (size_t)(g->frames * g->channels + 1));
            for (i = 0; g->pcm && i < g->frames * g->channels; ++i)
                g->pcm[i] = (int16_t)(bytes[info.data_offset + 2 * i] |
                                      bytes[info.data_offset + 2 * i + 1] << 8);
        } else
            reason = "not 16-bit PCM";
    }
    if (f) fclose(f);
    free(bytes);
    if (!g->pcm) fprintf(stderr, "%s: %s\n", path, reason);
    return g->pcm ? 0 : -1;
}

static void frontier(result *rs) {
    int g, j;
    for (g = 0; g < setting_count; ++g) {
        result *r = &rs[g];
        r->frontier = r->ok;
        for (j = 0; j < setting_count && r->frontier; ++j) {
            const result *o = &rs[j];
            if (j != g && o->ok && o->speed >= r->speed && o->snr >= r->snr &&
                (o->speed > r->speed || o->snr > r->snr))
                r->frontier = 0;
        }
    }
}

int main(int argc, char **argv) {
    int64_t samples = 65536, cut = 0;
    const char *data_path = NULL;
    static signal_t sig[MAX_SIGNALS];
    static result results[MAX_SIGNALS][FORMS][MAX_SETTINGS];
    char *extra[MAX_SETTINGS];
    int count = 0, quick = 0, extras = 0, a, i, form, g;
    FILE *data = NULL;

    for (a = 1; a < argc; ++a) {
        if (!strncmp(argv[a], "--samples=", 10))
            samples = atoll(argv[a] + 10);
        else if (!strncmp(argv[a], "--frames=", 9))
            cut = atoll(argv[a] + 9);
        else if (!strncmp(argv[a], "--data=", 7))
            data_path = argv[a] + 7;
        else if (!strcmp(argv[a], "--quick"))
            quick = 1;
        else if (!strncmp(argv[a], "--only=", 7))
            only = argv[a] + 7;
        else if (!strncmp(argv[a], "--encoder=", 10) && extras < MAX_SETTINGS)
            extra[extras++] = argv[a] + 10;
        else if (argv[a][0] == '-') {
            fprintf(stderr,
                    "usage: %s [--samples=N] [--frames=N] [--data=FILE] [--quick] [--only=TEXT]\n"
                    "          [--encoder=TEXT] [FILE.wav ...]\n",
                    argv[0]);
            return 2;
        } else if (count < MAX_SIGNALS) {
            const char *base = strrchr(argv[a], '/');
            if (load(argv[a], &sig[count])) return 1;
            sig[count].name = base ? base + 1 : argv[a];
            if (cut > 0 && sig[count].frames > cut) sig[count].frames = cut;
            ++count;
        }
    }
    if (samples < 64) samples = 64;
    if (count == 0)
        for (; count < NW_SIGNAL_KINDS; ++count) {
            int32_t *x = malloc(sizeof(int32_t) * (size_t)samples);
            int64_t k;
            sig[count].name = nw_signal_name(count);
            sig[count].frames = samples;
            sig[count].channels = 1;
            sig[count].rate = NW_AUDIO_RATE;
            sig[count].pcm = malloc(sizeof(int16_t) * (size_t)samples);
            if (!x || !sig[count].pcm) return 1;
            nw_make_signal(count, x, samples);
            for (k = 0; k < samples; ++k) sig[count].pcm[k] = (int16_t)x[k];
            free(x);
        }
    make_settings(extra, extras);

    printf(
        "%s\nSNR and segmental SNR (20 ms frames, each limited to -10..35 dB) after decoding,\n"
        "every channel. raw: one headerless stream per channel from (0, 0); ima: WAV 0x0011\n"
        "blocks at the default size, each block's step index searched. speed: greedy's time\n"
        "over this one's, same form, same run, one thread%s.\n\n",
        nibwell_info(), quick ? " (timed once: not a measurement)" : "");
    printf("%-22s %-4s %-48s %7s %8s %9s %8s\n", "signal", "form", "encoder", "SNR dB", "segSNR",
           "speed", "Ms/s");
    for (i = 0; i < count; ++i)
        for (form = 0; form < FORMS; ++form) {
            result *rs = results[i][form];
            for (g = 0; g < setting_count; ++g) {
                result *r = &rs[g];
                if (run(&settings[g], &sig[i], form, quick, r)) {
                    printf("%-22s %-4s %-48s   failed\n", sig[i].name, form_names[form],
                           settings[g].label);
                    continue;
                }
                r->speed = rs[0].ok ? rs[0].seconds / r->seconds : 0;
                printf("%-22s %-4s %-48s %7.2f %8.2f %9.5f %8.3f\n", sig[i].name, form_names[form],
                       settings[g].label, r->snr, r->segsnr, r->speed,
                       (double)sig[i].frames * sig[i].channels / r->seconds / 1e6);
                fflush(stdout);
            }
            frontier(rs);
        }

    if (data_path) {
        data = fopen(data_path, "w");
        if (!data) {
            fprintf(stderr, "cannot write %s\n", data_path);
            return 1;
        }
        fprintf(data, "# panel encoder snr_db segsnr_db speed_vs_greedy level frontier\n");
        for (i = 0; i < count; ++i)
            for (form = 0; form < FORMS; ++form) {
                for (g = 0; g < setting_count; ++g) {
                    const result *r = &results[i][form][g];
                    if (r->ok)
                        fprintf(data, "%s/%s \"%s\" %.4f %.4f %.6f %d %d\n", sig[i].name,
                                form_names[form], settings[g].label, r->snr, r->segsnr, r->speed,
                                settings[g].level, r->frontier);
                }
                fprintf(data, "\n\n");
            }
        for (i = 0; i < count; ++i)
            for (form = 0; form < FORMS; ++form) {
                int done[MAX_SETTINGS] = {0};
                const result *rs = results[i][form];
                for (;;) {
                    int best = -1;
                    for (g = 0; g < setting_count; ++g)
                        if (rs[g].frontier && !done[g] &&
                            (best < 0 || rs[g].speed > rs[best].speed))
                            best = g;
                    if (best < 0) break;
                    done[best] = 1;
                    fprintf(data, "%s/%s \"%s\" %.4f %.4f %.6f %d 1\n", sig[i].name,
                            form_names[form], settings[best].label, rs[best].snr, rs[best].segsnr,
                            rs[best].speed, settings[best].level);
                }
                fprintf(data, "\n\n");
            }
        fclose(data);
    }
    for (i = 0; i < count; ++i) free(sig[i].pcm);
    return 0;
}
