/* Quality report: presets, policies and middle-search settings on WAV files, the signal table
 * or three synthetic signals, in the headerless stream, IMA WAV and Xbox WAV forms, decoded
 * back, with SNR, segmental SNR and CPU time, one thread; then the ladder's checks.
 *
 *   nibwell_quality [--samples=N] [--frames=N] [--data=FILE] [--quick] [--only=TEXT]
 *                   [--levels] [--forms=raw,ima,xbox] [--block-align=N] [--table[=TEXT]]
 *                   [--encoder=TEXT] [--write=DIR] [FILE.wav ...]
 *
 * --frames cuts each file; --quick times every setting once; --only keeps the settings whose
 * label holds TEXT (and greedy, the reference); --levels keeps the presets alone; --forms
 * picks the forms; --block-align sets the IMA WAV block (0: the default for the rate);
 * --table adds the signal table at full length (the entries whose name holds TEXT);
 * --encoder adds an encoder by its text (repeatable); --write saves the signals as WAV files
 * in DIR (to code them with other encoders) and stops. The table goes to stdout; --data also
 * writes it
 * in columns for gnuplot, each signal and form's settings then, in later blocks, its
 * frontier. The checks compare every level with level 0 on every signal and form (SNR, and
 * segmental SNR within 0.1 dB), and on WAV files each level with the one below (SNR, and at
 * least 1.3 times its CPU time). */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "bench_audio.h"
#include "nibwell_host.h"
#include "signal_table.h"

#define MAX_SETTINGS 64
#define MAX_SIGNALS 80
#define FORMS 3
#define SEG_FLOOR_DB (-10.0)
#define SEG_CEIL_DB 35.0
#define SEG_SLACK_DB 0.1 /* segmental SNR a level may lose to level 0 */
#define TIME_STEP 1.3    /* CPU time of a level over the one below, at least */

/* The label is a copy, but encoder.policy is only a pointer, so its text must live as long as the
   table. The sources used here are string literals, the library's own strings and the command
   line. */
typedef struct {
    char label[64];
    nibwell_encoder encoder;
    int level; /* preset number, or -1 */
} setting;

typedef struct {
    char name[64];
    int16_t *pcm; /* interleaved */
    int64_t frames;
    int32_t channels, rate;
    int generated; /* from the signal table or the built-in signals, not a file */
} signal_t;

typedef struct {
    double snr, segsnr, seconds, speed; /* speed: greedy's CPU time / this one's */
    int ok, frontier, has_seg;
} result;

static setting settings[MAX_SETTINGS];
static int setting_count;
static const char *form_names[FORMS] = {"raw", "ima", "xbox"};
static const int32_t form_codes[FORMS] = {NIBWELL_FORM_RAW, NIBWELL_FORM_IMA_WAV,
                                          NIBWELL_FORM_XBOX_WAV};
static int32_t block_align;

static double cpu_now(void) {
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static const char *only;
static int levels_only;

/* A setting by its encoder text; the label holds the text, and a wide
 * policy points into it, so the text lives as long as the setting. */
static void add(const char *prefix, const char *text, int level) {
    setting *s;
    const char *reason = "";
    char label[64];
    snprintf(label, sizeof label, "%s%s", prefix, text);
    if (setting_count == MAX_SETTINGS) return;
    if (setting_count > 0 && ((only && !strstr(label, only)) || (levels_only && level < 0))) return;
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
    /* Between the levels, and level 9 without its survivors taken by cost. */
    static const char *mid[] = {
        "mid:K=1:look=1:fork=2:cap=1:near=2:ends=1",
        "mid:K=1:look=3:fork=2:cap=1:near=4:ends=2",
        "mid:K=2:look=3:fork=2:cap=1:near=3:ends=2",
        "mid:K=3:look=4:fork=2:cap=1:near=3:ends=2:cheap=1",
        "mid:K=8:look=3:fork=2:cap=1:near=4:ends=2:cheap=3",
        "mid:K=16:look=3:fork=2:cap=2:near=8:ends=2:cheap=8",
        "mid:K=64:look=4:fork=3:cap=6:near=10:ends=2",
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
                nibwell_policy_check(wide_strings[j]) == NIBWELL_OK)
                policy = wide_strings[j];
        snprintf(text, sizeof text, "wide:K=16:%s", policy);
        add("", text, -1);
    }
    for (i = 0; i < (int32_t)(sizeof mid / sizeof mid[0]); ++i) add("", mid[i], -1);
    only = NULL; /* what was asked for by name is always run */
    levels_only = 0;
    for (i = 0; i < extras; ++i) add("", extra[i], -1);
}

static void make_layout(const signal_t *g, int form, nibwell_layout *layout) {
    memset(layout, 0, sizeof *layout);
    layout->form = form_codes[form];
    layout->channels = form == 0 ? 1 : g->channels;
    layout->rate = g->rate;
    layout->block_align = form == 1 ? block_align : 0;
}

/* Encodes the signal in one form on one thread and decodes it back into y
 * (planar for raw, interleaved otherwise). Returns the encode's CPU
 * seconds, or -1. */
static double encode_decode(const setting *s, const signal_t *g, int form, uint8_t *file,
                            int16_t *mono, int16_t *y) {
    nibwell_options options;
    nibwell_layout layout;
    int64_t written, f, capacity;
    int32_t c;
    double seconds = 0, t0;
    memset(&options, 0, sizeof options);
    options.encoder = s->encoder;
    options.threads = 1;
    make_layout(g, form, &layout);
    capacity = nibwell_file_size(&layout, g->frames);
    if (capacity < 0) return -1;
    /* The raw form is one headerless stream per channel, each from (0, 0). */
    for (c = 0; c < (form == 0 ? g->channels : 1); ++c) {
        const int16_t *in = g->pcm;
        if (form == 0) {
            for (f = 0; f < g->frames; ++f) mono[f] = g->pcm[f * g->channels + c];
            in = mono;
        }
        t0 = cpu_now();
        if (nibwell_encode_file(&layout, &options, in, g->frames, file, capacity, &written) !=
            NIBWELL_OK)
            return -1;
        seconds += cpu_now() - t0;
        if (form == 0) {
            if (ima_pc_decode(file, g->frames / 2, IMA_PC_MONO, y + c * g->frames) != IMA_OK)
                return -1;
            if (g->frames & 1) y[c * g->frames + g->frames - 1] = 0; /* not coded */
        } else {
            nibwell_wav_info info;
            if (nibwell_wav_parse(file, written, &info, NULL) != NIBWELL_OK) return -1;
            if (nibwell_decode_file(file, written, &info, y, g->frames) != NIBWELL_OK) return -1;
        }
    }
    return seconds;
}

/* SNR over all channels, and the mean over 20 ms segments of each segment's
 * SNR limited to -10 .. 35 dB, segments without signal skipped (none with
 * signal: has_seg 0). y is planar for raw and interleaved otherwise. */
static void quality(const signal_t *g, const int16_t *y, int planar, result *r) {
    const int64_t frame = g->rate / 50 > 0 ? g->rate / 50 : 1;
    const int64_t n = planar ? g->frames & ~(int64_t)1 : g->frames;
    double sig = 0, err = 0, sum = 0;
    int64_t segments = 0, i, j;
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
            if (fs == 0) continue;
            v = fe == 0 ? SEG_CEIL_DB : 10 * log10(fs / fe);
            sum += v < SEG_FLOOR_DB ? SEG_FLOOR_DB : (v > SEG_CEIL_DB ? SEG_CEIL_DB : v);
            ++segments;
        }
    r->snr = err == 0 ? INFINITY : 10 * log10(sig / err);
    r->has_seg = segments > 0;
    r->segsnr = segments ? sum / (double)segments : 0;
}

/* Best CPU time of several encodes while they stay short; a slow setting runs once. */
static int run(const setting *s, const signal_t *g, int form, int quick, result *r) {
    nibwell_layout layout;
    int64_t size;
    uint8_t *file;
    int16_t *mono = malloc(sizeof(int16_t) * (size_t)(g->frames + 1));
    int16_t *y = malloc(sizeof(int16_t) * (size_t)(g->frames * g->channels + 1));
    double best = INFINITY, spent = 0;
    int rep;
    make_layout(g, form, &layout);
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
            quality(g, y, form == 0, r);
            r->seconds = best > 1e-9 ? best : 1e-9;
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
        nibwell_wav_parse(bytes, size, &info, &reason) == NIBWELL_OK) {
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

static int make_table_signal(const nwsig_entry *e, signal_t *g) {
    const int64_t n = nwsig_length(e);
    int32_t *x = malloc(sizeof(int32_t) * (size_t)n);
    int64_t k;
    snprintf(g->name, sizeof g->name, "%s", e->name);
    g->frames = n;
    g->channels = 1;
    g->rate = e->rate;
    g->generated = 1;
    g->pcm = malloc(sizeof(int16_t) * (size_t)n);
    if (!x || !g->pcm) return -1;
    nwsig_make(e, 0, n, x);
    for (k = 0; k < n; ++k) g->pcm[k] = (int16_t)x[k];
    free(x);
    return 0;
}

static void put_le(FILE *f, uint32_t v, int bytes) {
    int b;
    for (b = 0; b < bytes; ++b) fputc((int)((v >> (8 * b)) & 0xFF), f);
}

/* Writes the signal as a 16-bit PCM WAV file DIR/NAME.wav (NAME without its
 * .wav). Returns 0, or -1 with a message. */
static int write_wav(const char *dir, const signal_t *g) {
    char path[512];
    const size_t len = strlen(g->name);
    const uint32_t bytes = (uint32_t)(g->frames * g->channels * 2);
    FILE *f;
    int64_t i;
    snprintf(path, sizeof path, "%s/%.*s.wav", dir,
             (int)(len > 4 && !strcmp(g->name + len - 4, ".wav") ? len - 4 : len), g->name);
    f = fopen(path, "wb");
    if (!f) {
        fprintf(stderr, "cannot write %s\n", path);
        return -1;
    }
    fwrite("RIFF", 1, 4, f);
    put_le(f, 36 + bytes, 4);
    fwrite("WAVEfmt ", 1, 8, f);
    put_le(f, 16, 4);
    put_le(f, 1, 2);
    put_le(f, (uint32_t)g->channels, 2);
    put_le(f, (uint32_t)g->rate, 4);
    put_le(f, (uint32_t)(g->rate * g->channels * 2), 4);
    put_le(f, (uint32_t)(g->channels * 2), 2);
    put_le(f, 16, 2);
    fwrite("data", 1, 4, f);
    put_le(f, bytes, 4);
    for (i = 0; i < g->frames * g->channels; ++i) put_le(f, (uint16_t)g->pcm[i], 2);
    fclose(f);
    printf("wrote %s\n", path);
    return 0;
}

/* Keeps a setting unless another successful one is at least as fast and has at least its SNR, and
   beats it in one of the two. With (speed, SNR) of (1, 20), (0.5, 22) and (0.4, 21), the third
   falls to the second. Exact ties both stay. Segmental SNR plays no part. All speeds of the row
   must be filled in first. */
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

/* The setting of preset `level`, or -1. */
static int level_setting(int level) {
    int g;
    for (g = 0; g < setting_count; ++g)
        if (settings[g].level == level) return g;
    return -1;
}

/* Prints what fails of: every level at least level 0 (SNR; segmental SNR
 * less SEG_SLACK_DB) on every signal and form; on files, every level at
 * least the one below (SNR) and at least TIME_STEP times its CPU time. */
static void check_ladder(const signal_t *sig, int count, const int *forms,
                         result (*results)[FORMS][MAX_SETTINGS]) {
    int held = 0, checked = 0, i, form, level;
    const int base = level_setting(0);
    if (base < 0) return;
    printf("\nChecks of the levels (failures only):\n");
    for (i = 0; i < count; ++i)
        for (form = 0; form < FORMS; ++form) {
            const result *rs = results[i][form];
            if (!forms[form] || !rs[base].ok) continue;
            for (level = 1; level <= NIBWELL_LEVEL_MAX; ++level) {
                const int g = level_setting(level), below = level_setting(level - 1);
                const result *r;
                if (g < 0 || !rs[g].ok) continue;
                r = &rs[g];
                ++checked;
                if (r->snr >= rs[base].snr) {
                    ++held;
                } else {
                    printf("  %-22s %-4s L%d below L0: SNR %.3f < %.3f\n", sig[i].name,
                           form_names[form], level, r->snr, rs[base].snr);
                }
                if (r->has_seg && rs[base].has_seg) {
                    ++checked;
                    if (r->segsnr >= rs[base].segsnr - SEG_SLACK_DB) {
                        ++held;
                    } else {
                        printf("  %-22s %-4s L%d below L0: segmental SNR %.3f < %.3f - %.1f\n",
                               sig[i].name, form_names[form], level, r->segsnr, rs[base].segsnr,
                               SEG_SLACK_DB);
                    }
                }
                if (sig[i].generated || below < 0 || !rs[below].ok) continue;
                checked += 2;
                if (r->snr >= rs[below].snr) {
                    ++held;
                } else {
                    printf("  %-22s %-4s L%d below L%d: SNR %.3f < %.3f\n", sig[i].name,
                           form_names[form], level, level - 1, r->snr, rs[below].snr);
                }
                if (r->seconds >= TIME_STEP * rs[below].seconds) {
                    ++held;
                } else {
                    printf("  %-22s %-4s L%d not %.1fx L%d: CPU %.4f s against %.4f s (%.2fx)\n",
                           sig[i].name, form_names[form], level, TIME_STEP, level - 1, r->seconds,
                           rs[below].seconds, r->seconds / rs[below].seconds);
                }
            }
        }
    printf("%d of %d checks hold\n", held, checked);
}

int main(int argc, char **argv) {
    int64_t samples = 65536, cut = 0;
    const char *data_path = NULL;
    static signal_t sig[MAX_SIGNALS];
    static result results[MAX_SIGNALS][FORMS][MAX_SETTINGS];
    char *extra[MAX_SETTINGS];
    int count = 0, quick = 0, extras = 0, a, i, form, g, k, table = 0;
    int forms[FORMS] = {1, 1, 1};
    const char *table_filter = NULL, *write_dir = NULL;
    char seg[16];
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
        else if (!strcmp(argv[a], "--levels"))
            levels_only = 1;
        else if (!strncmp(argv[a], "--forms=", 8))
            for (form = 0; form < FORMS; ++form)
                forms[form] = !!strstr(argv[a] + 8, form_names[form]);
        else if (!strncmp(argv[a], "--block-align=", 14))
            block_align = atoi(argv[a] + 14);
        else if (!strcmp(argv[a], "--table"))
            table = 1;
        else if (!strncmp(argv[a], "--table=", 8))
            table = 1, table_filter = argv[a] + 8;
        else if (!strncmp(argv[a], "--write=", 8))
            write_dir = argv[a] + 8;
        else if (!strncmp(argv[a], "--encoder=", 10) && extras < MAX_SETTINGS)
            extra[extras++] = argv[a] + 10;
        else if (argv[a][0] == '-') {
            fprintf(stderr,
                    "usage: %s [--samples=N] [--frames=N] [--data=FILE] [--quick] [--only=TEXT]\n"
                    "          [--levels] [--forms=raw,ima,xbox] [--block-align=N]\n"
                    "          [--table[=TEXT]] [--encoder=TEXT] [--write=DIR] [FILE.wav ...]\n",
                    argv[0]);
            return 2;
        } else if (count < MAX_SIGNALS) {
            const char *base = strrchr(argv[a], '/');
            if (load(argv[a], &sig[count])) return 1;
            snprintf(sig[count].name, sizeof sig[count].name, "%s", base ? base + 1 : argv[a]);
            if (cut > 0 && sig[count].frames > cut) sig[count].frames = cut;
            ++count;
        }
    }
    for (k = 0; table && k < NWSIG_COUNT && count < MAX_SIGNALS; ++k)
        if (!table_filter || strstr(nwsig_table[k].name, table_filter))
            if (make_table_signal(&nwsig_table[k], &sig[count++])) return 1;
    if (samples < 64) samples = 64;
    if (count == 0)
        for (; count < NW_SIGNAL_KINDS; ++count) {
            int32_t *x = malloc(sizeof(int32_t) * (size_t)samples);
            int64_t k2;
            snprintf(sig[count].name, sizeof sig[count].name, "%s", nw_signal_name(count));
            sig[count].frames = samples;
            sig[count].channels = 1;
            sig[count].rate = NW_AUDIO_RATE;
            sig[count].generated = 1;
            sig[count].pcm = malloc(sizeof(int16_t) * (size_t)samples);
            if (!x || !sig[count].pcm) return 1;
            nw_make_signal(count, x, samples);
            for (k2 = 0; k2 < samples; ++k2) sig[count].pcm[k2] = (int16_t)x[k2];
            free(x);
        }
    if (write_dir) {
        for (i = 0; i < count; ++i)
            if (write_wav(write_dir, &sig[i])) return 1;
        return 0;
    }
    make_settings(extra, extras);

    printf(
        "%s\nSNR and segmental SNR (20 ms segments, each limited to -10..35 dB, those without\n"
        "signal skipped) after decoding, every channel. raw: one headerless stream per channel\n"
        "from (0, 0); ima: WAV 0x0011 blocks of %s, each block's step index searched; xbox:\n"
        "WAV 0x0069. CPU: seconds of the encode, the best of up to five; speed: greedy's CPU\n"
        "time over this one's, same form, same run, one thread%s.\n\n",
        nibwell_info(), block_align ? "the given size" : "the default size",
        quick ? " (timed once: not a measurement)" : "");
    printf("%-22s %-4s %-48s %7s %8s %9s %9s %8s\n", "signal", "form", "encoder", "SNR dB",
           "segSNR", "CPU s", "speed", "Ms/s");
    for (i = 0; i < count; ++i)
        for (form = 0; form < FORMS; ++form) {
            result *rs = results[i][form];
            if (!forms[form]) continue;
            for (g = 0; g < setting_count; ++g) {
                result *r = &rs[g];
                if (run(&settings[g], &sig[i], form, quick, r)) {
                    printf("%-22s %-4s %-48s   failed\n", sig[i].name, form_names[form],
                           settings[g].label);
                    continue;
                }
                r->speed = rs[0].ok ? rs[0].seconds / r->seconds : 0;
                if (r->has_seg)
                    snprintf(seg, sizeof seg, "%.2f", r->segsnr);
                else
                    snprintf(seg, sizeof seg, "-");
                printf("%-22s %-4s %-48s %7.2f %8s %9.4f %9.5f %8.3f\n", sig[i].name,
                       form_names[form], settings[g].label, r->snr, seg, r->seconds, r->speed,
                       (double)sig[i].frames * sig[i].channels / r->seconds / 1e6);
                fflush(stdout);
            }
            frontier(rs);
        }
    check_ladder(sig, count, forms, results);

    if (data_path) {
        data = fopen(data_path, "w");
        if (!data) {
            fprintf(stderr, "cannot write %s\n", data_path);
            return 1;
        }
        fprintf(data, "# panel encoder snr_db segsnr_db speed_vs_greedy level frontier\n");
        for (i = 0; i < count; ++i)
            for (form = 0; form < FORMS; ++form) {
                if (!forms[form]) continue;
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
                if (!forms[form]) continue;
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
