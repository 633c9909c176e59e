// The host toolkit's benchmark: SNR and speed of encoders and presets on WAV files, the
// same-run speed comparison of the strongest K = 16 preset with plain mode, and the levels
// of two toolkit builds timed in turn.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

#include "bench_audio.h"
#include "nibwell_host.h"
#include "selector.h"

namespace {

// Measures encoders on the samples of a WAV file, driven from the command line. main takes out the
// options and hands the remaining arguments to snr_mode or speed_mode, which load the file and
// time encodes of the whole signal in memory. Settings text becomes an encoder through
// parse_setting. A mode returns 2 for bad arguments, and main then prints the usage text; 1 stands
// for other failures.
double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// CPU time of the calling thread, which a loaded machine does not inflate
// the way it inflates wall time.
double cpu_now() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// An encoder's text ("greedy", "wide:K=16:lookahead:2:2", ...) or "level:N".
// A wide policy points into `text`, which outlives the encoder.
bool parse_setting(const char *text, nibwell_encoder *e) {
    if (strncmp(text, "level:", 6) == 0) return nibwell_preset(atoi(text + 6), e) == NIBWELL_OK;
    return nibwell_encoder_parse(text, e, nullptr) == NIBWELL_OK;
}

double snr_of(const std::vector<int32_t> &x, const std::vector<uint8_t> &codes) {
    // Two codes share a byte, the earlier in the low nibble. Five codes take three bytes and
    // decode to six samples; the sums below run over x alone, so the padding sample is left out.
    std::vector<uint8_t> packed((codes.size() + 1) / 2, 0);
    for (size_t i = 0; i < codes.size(); ++i) packed[i / 2] |= uint8_t(codes[i] << (4 * (i & 1)));
    std::vector<int16_t> y(2 * packed.size());
    ima_pc_decode(packed.data(), int64_t(packed.size()), IMA_PC_MONO, y.data());
    double signal = 0, error = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        signal += double(x[i]) * double(x[i]);
        error += (double(x[i]) - y[i]) * (double(x[i]) - y[i]);
    }
    // A perfect decode has zero error; the tiny substitute avoids a division by zero.
    return 10.0 * log10(signal / (error > 0 ? error : 1e-300));
}

// One encode of the whole signal as a headerless stream from (0, 0).
double timed_encode(const nibwell_encoder &e, const std::vector<int32_t> &x,
                    std::vector<uint8_t> *codes, int32_t *result) {
    // Sized before the clock starts, so allocation stays out of the timing.
    codes->assign(x.size(), 0);
    int32_t state[2];
    double start = now();
    *result = nibwell_encode(&e, x.data(), nullptr, int64_t(x.size()), 0, 0, codes->data(), state,
                             nullptr);
    return now() - start;
}

// The module alone in plain mode with the bundled K-cheapest selector.
double timed_plain_module(const std::vector<int32_t> &x, int32_t k) {
    // The module is given 16 cost slots per survivor, one for each possible 4-bit code.
    std::vector<double> w(x.size(), 1.0), costs(16 * size_t(k));
    std::vector<int64_t> selection(static_cast<size_t>(k));
    std::vector<uint8_t> codes(x.size());
    int32_t state[2];
    double start = now();
    // The selector finds its arrays through thread-local pointers, so this must come before
    // ima_wide, on the same thread and with the same arrays and k.
    nw_cheapest_bind(costs.data(), selection.data(), k);
    ima_wide(x.data(), w.data(), int64_t(x.size()), 0, 0, k, 0, costs.data(), selection.data(),
             nw_cheapest_select, codes.data(), state, nullptr);
    return now() - start;
}

bool load(const char *path, int64_t limit, std::vector<int32_t> *x) {
    int32_t *data;
    int64_t n;
    char err[256];
    if (nw_read_wav(path, &data, &n, err, sizeof err)) {
        fprintf(stderr, "nibwell_toolkit_bench: %s\n", err);
        return false;
    }
    // A limit of zero or less keeps the whole file; one beyond its length changes nothing.
    if (limit > 0 && n > limit) n = limit;
    x->assign(data, data + n);
    // The reader's buffer is ours to release once the samples are copied.
    free(data);
    return true;
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper middle
// value: of four, the third smallest. The list must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int snr_mode(int argc, char **argv, int64_t limit) {
    if (argc < 2) return 2;
    std::vector<int32_t> x;
    if (!load(argv[0], limit, &x)) return 1;
    for (int a = 1; a < argc; ++a) {
        nibwell_encoder e;
        if (!parse_setting(argv[a], &e)) {
            fprintf(stderr, "nibwell_toolkit_bench: bad setting %s\n", argv[a]);
            return 2;
        }
        std::vector<uint8_t> codes;
        int32_t result;
        double seconds = timed_encode(e, x, &codes, &result);
        if (result != NIBWELL_OK) {
            printf("%s\t%s\tfailed: %s\n", argv[0], argv[a], nibwell_strerror(result));
            continue;
        }
        printf("%s\t%s\t%.3f dB\t%.4f M samples/s\n", argv[0], argv[a], snr_of(x, codes),
               double(x.size()) / seconds / 1e6);
        fflush(stdout);
    }
    return 0;
}

// The strongest preset with K = 16 (or the encoder SETTINGS name) against
// plain mode K = 16 with the bundled selector, and the mirror with the
// cheapest policy in between; repetitions interleaved so that drift of the
// host hits all three alike.
int speed_mode(int argc, char **argv, int64_t limit, int reps) {
    if (argc < 1 || argc > 2) return 2;
    std::vector<int32_t> x;
    if (!load(argv[0], limit, &x)) return 1;
    nibwell_encoder strongest{};
    std::string label;
    if (argc == 2) {
        if (!parse_setting(argv[1], &strongest)) {
            fprintf(stderr, "nibwell_toolkit_bench: bad setting %s\n", argv[1]);
            return 2;
        }
        label = argv[1];
    }
    for (int32_t l = NIBWELL_LEVEL_MAX; l >= 0 && label.empty(); --l) {
        nibwell_encoder e;
        nibwell_preset(l, &e);
        if ((e.kind == NIBWELL_WIDE || e.kind == NIBWELL_MID) &&
            (e.survivors == 16 || e.survivors == 0)) {
            strongest = e;
            label = "level " + std::to_string(l) + " (" + nibwell_preset_text(l) + ")";
        }
    }
    if (label.empty()) {
        fprintf(stderr, "nibwell_toolkit_bench: no K = 16 preset\n");
        return 1;
    }
    nibwell_encoder mirror{};
    mirror.kind = NIBWELL_WIDE;
    mirror.survivors = 16;
    std::vector<double> plain, checked, preset;
    std::vector<uint8_t> codes;
    int32_t result;
    for (int r = 0; r < reps; ++r) {
        plain.push_back(timed_plain_module(x, 16));
        checked.push_back(timed_encode(mirror, x, &codes, &result));
        preset.push_back(timed_encode(strongest, x, &codes, &result));
    }
    const double m = double(x.size()) / 1e6;
    printf("%s, %zu samples, %d repetitions, medians\n", argv[0], x.size(), reps);
    printf("plain K=16, bundled selector:        %.4f M samples/s\n", m / median(plain));
    printf("plain K=16, mirror + cheapest:       %.4f M samples/s (%.0f %%)\n", m / median(checked),
           100.0 * median(plain) / median(checked));
    printf("%s: %.4f M samples/s (%.0f %% of plain)\n", label.c_str(), m / median(preset),
           100.0 * median(plain) / median(preset));
    return 0;
}

#ifndef _WIN32
// One toolkit build, loaded on its own: its presets and nibwell_encode.
struct Build {
    int32_t (*preset)(int32_t, nibwell_encoder *);
    int32_t (*encode)(const nibwell_encoder *, const int32_t *, const double *, int64_t, int32_t,
                      int32_t, uint8_t *, int32_t *, nibwell_stats *);
};

bool load_build(const char *path, Build *b) {
    void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        fprintf(stderr, "nibwell_toolkit_bench: %s\n", dlerror());
        return false;
    }
    *reinterpret_cast<void **>(&b->preset) = dlsym(h, "nibwell_preset");
    *reinterpret_cast<void **>(&b->encode) = dlsym(h, "nibwell_encode");
    return b->preset && b->encode;
}

// Each level of two builds on channel 0 of a file, one thread, the two
// timed in turn (A B A B ...) so that drift of the machine hits both
// alike: medians of CPU time, the ratio, and whether their codes agree.
int versus_mode(int argc, char **argv, int64_t limit, int reps) {
    if (argc < 3) return 2;
    Build b[2];
    if (!load_build(argv[0], &b[0]) || !load_build(argv[1], &b[1])) return 1;
    std::vector<int32_t> x;
    if (!load(argv[2], limit, &x)) return 1;
    int lo = 1, hi = NIBWELL_LEVEL_MAX;
    if (argc > 3 && sscanf(argv[3], "%d-%d", &lo, &hi) == 1) hi = lo;
    printf("%s, %zu samples, %d repetitions, CPU time medians\n", argv[2], x.size(), reps);
    printf("level\tA M samples/s\tB M samples/s\tB/A speed\tcodes\n");
    std::vector<uint8_t> codes[2];
    for (int l = lo; l <= hi; ++l) {
        std::vector<double> t[2];
        bool same = true;
        for (int r = 0; r < reps; ++r)
            for (int i = 0; i < 2; ++i) {
                nibwell_encoder e;
                if (b[i].preset(l, &e) != NIBWELL_OK) return 2;
                codes[i].assign(x.size(), 0);
                int32_t state[2];
                const double start = cpu_now();
                b[i].encode(&e, x.data(), nullptr, int64_t(x.size()), 0, 0, codes[i].data(), state,
                            nullptr);
                t[i].push_back(cpu_now() - start);
                if (i == 1) same = same && codes[0] == codes[1];
            }
        const double m = double(x.size()) / 1e6;
        printf("%d\t%.4f\t%.4f\t%.2f\t%s\n", l, m / median(t[0]), m / median(t[1]),
               median(t[0]) / median(t[1]), same ? "equal" : "DIFFER");
        fflush(stdout);
    }
    return 0;
}

#endif  // _WIN32

}  // namespace

int main(int argc, char **argv) {
    int64_t limit = 0;
    int reps = 5;
    std::vector<char *> rest;
    for (int a = 1; a < argc; ++a) {
        if (strncmp(argv[a], "--limit=", 8) == 0) {
            limit = atoll(argv[a] + 8);
        } else if (strncmp(argv[a], "--reps=", 7) == 0) {
            reps = atoi(argv[a] + 7);
        } else {
            rest.push_back(argv[a]);
        }
    }
    int status = 2;
    if (!rest.empty() && strcmp(rest[0], "snr") == 0) {
        status = snr_mode(int(rest.size()) - 1, rest.data() + 1, limit);
#ifndef _WIN32
    } else if (!rest.empty() && strcmp(rest[0], "versus") == 0) {
        status = versus_mode(int(rest.size()) - 1, rest.data() + 1, limit, reps < 1 ? 1 : reps);
#endif
    } else if (!rest.empty() && strcmp(rest[0], "speed") == 0) {
        status = speed_mode(int(rest.size()) - 1, rest.data() + 1, limit, reps < 1 ? 1 : reps);
    }
    if (status == 2) {
        fprintf(stderr,
                "usage: nibwell_toolkit_bench [--limit=N] snr FILE.wav SETTINGS...\n"
                "       nibwell_toolkit_bench [--limit=N] [--reps=N] speed FILE.wav [SETTINGS]\n"
                "       nibwell_toolkit_bench [--limit=N] [--reps=N] versus A_HOST.so B_HOST.so "
                "FILE.wav [LEVEL[-LEVEL]]\n"
                "SETTINGS: an encoder's text (greedy, beam4:chunk=N, wide-fast:K=N, "
                "wide:K=N[:unchecked][:POLICY], mid:K=N:..., classic) or level:N\n");
    }
    return status;
}
