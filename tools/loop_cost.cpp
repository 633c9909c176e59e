// What closing a seamless loop costs: the loop's SNR with and without the constraint, and the time.
//
//   nibwell_loop_cost [--level=N] [--positions=N] [--match=W] [--looped] [--reps=N]
//                     [--landing=N] [--width=N] [--per-index=N] [--look=N] [--near=N]
//                     [--methods=N] [--retry=MILLI_DB] [--free-start] [--verbose] FILE.wav ...
//
// --retry=M searches a seam again with longer stretches when it costs more
// than M thousandths of a dB of the loop's SNR [50]; 0 never does.
//
// Every channel of each 16-bit PCM file is one headerless stream from (0, 0).
// Loops of 1 to 5 seconds start at --positions [9] places spread from the
// first sample to the last start that fits, each start even (so a mono
// stream can jump there). --free-start lets a loop from sample 0 choose the
// stream's start state. --match=W moves each loop end within W samples to
// where the waveform best matches the one around the start, as a loop
// editor would (even too). Each loop is coded by the loop encoder and
// checked: decoded, the state at the loop end must equal the state at the
// loop start.
//
// The loss is the loop's SNR without the constraint (the level's own codes
// for the stream) less its SNR with it; "first" is the same over the whole
// first pass (the stream up to the loop end), which also counts the samples
// before the loop. --looped adds the loss against the level on the looped
// signal itself, unconstrained (the stream, then the loop twice more; its
// middle pass, entered from a loop end and leading into a loop start): the
// price of the jump in the signal, which any coder pays, taken out. Times: one plain call over the
// whole channel and one loop encoder call, medians of --reps [3], taken in
// turn.
//
// The end is a table by file, of the loops inside it and those from
// sample 0 apart (a loop from 0 must end on the stream's start state), each
// loss's mean and worst, as docs/performance.md shows it.
//
// --scan=N checks the bound every loop rests on instead: for N target
// predictors at each of the 89 step indices (the rails and 0 with the 64 on
// each side of them, then evenly spaced ones; --part=K --parts=M takes
// every M-th from the K-th, to run in pieces; N of 65536 takes them all),
// the codes after which every state reaches the target.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ima_step.h"
#include "loop/loop_encode.h"
#include "nibwell_host.h"

namespace {

namespace lp = nibwell_toolkit::loop;

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Audio {
    std::vector<std::vector<int32_t>> channels;
    int32_t rate = 0;
};

bool load(const char *path, Audio *a) {
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    nibwell_wav_info info;
    if (nibwell_wav_parse(bytes.data(), int64_t(bytes.size()), &info, nullptr) != NIBWELL_OK ||
        info.format_tag != 1 || info.bits_per_sample != 16)
        return false;
    const int64_t frames = info.data_length / 2 / info.channels;
    a->rate = info.rate;
    a->channels.assign(size_t(info.channels), std::vector<int32_t>(size_t(frames)));
    const uint8_t *d = bytes.data() + info.data_offset;
    for (int64_t t = 0; t < frames; ++t)
        for (int32_t c = 0; c < info.channels; ++c) {
            const size_t k = size_t(2 * (t * info.channels + c));
            a->channels[size_t(c)][size_t(t)] = int16_t(d[k] | d[k + 1] << 8);
        }
    return true;
}

// Decodes the stream and compares the states at the loop's two ends.
bool closes(const std::vector<uint8_t> &codes, int64_t s, int64_t e, const int32_t *start) {
    int32_t p = start[0], i = start[1], sp = p, si = i;
    for (int64_t t = 0; t < e; ++t) {
        if (t == s) sp = p, si = i;
        nibwell_toolkit::decode_code(p, i, codes[size_t(t)]);
    }
    return p == sp && i == si;
}

// A loop editor's choice of end: near `end`, where the waveform best matches
// the one around the start.
int64_t matched_end(const std::vector<int32_t> &x, int64_t start, int64_t end, int64_t window) {
    const int64_t n = int64_t(x.size());
    int64_t best = end;
    double best_d = -1;
    for (int64_t c = end - window; c <= end + window; c += 2) {
        if (c + 8 > n || c - 8 < start + lp::kMinLoop) continue;
        double d = 0;
        for (int64_t k = -8; k < 8; ++k) {
            const double a = start + k < 0 ? 0.0 : double(x[size_t(start + k)]);
            d += (double(x[size_t(c + k)]) - a) * (double(x[size_t(c + k)]) - a);
        }
        if (best_d < 0 || d < best_d) best_d = d, best = c;
    }
    return best;
}

double looped_error(const nibwell_encoder &enc, const std::vector<int32_t> &x, int64_t s,
                    int64_t e) {
    std::vector<int32_t> y(x.begin(), x.begin() + e);
    for (int k = 0; k < 2; ++k) y.insert(y.end(), x.begin() + s, x.begin() + e);
    std::vector<uint8_t> c(y.size());
    int32_t st[2];
    nibwell_encode(&enc, y.data(), nullptr, int64_t(y.size()), 0, 0, c.data(), st, nullptr);
    // The middle pass: entered from the loop end, and leading into a loop
    // start again, as every pass but the first and the last.
    const size_t from = size_t(e), to = size_t(e + (e - s));
    int32_t p = 0, i = 0;
    double err = 0;
    for (size_t t = 0; t < to; ++t) {
        nibwell_toolkit::decode_code(p, i, c[t]);
        if (t >= from) err += (double(y[t]) - p) * (double(y[t]) - p);
    }
    return err;
}

// The worst number of codes after which every state reaches a target, over
// n predictors at every step index: the rails, 0 and the 64 on each side of
// them, then evenly spaced ones; part k of m takes every m-th of those.
int scan(int64_t n, int64_t k, int64_t m) {
    std::vector<int32_t> predictors;
    if (n >= 65536)
        for (int32_t p = -32768; p <= 32767; ++p) predictors.push_back(p);
    for (int32_t d = 0; d <= 64 && n < 65536; ++d)
        for (int32_t p : {-32768 + d, 32767 - d, d, -d})
            if (std::find(predictors.begin(), predictors.end(), p) == predictors.end())
                predictors.push_back(p);
    const int64_t grid = n > int64_t(predictors.size()) ? n - int64_t(predictors.size()) : 0;
    for (int64_t g = 0; g < grid; ++g) predictors.push_back(int32_t(-32768 + 65536 * g / grid));
    int32_t worst = 0, worst_p = 0, worst_i = 0, targets = 0;
    for (int32_t i = 0; i <= nibwell_toolkit::kMaxStepIndex; ++i) {
        for (size_t j = size_t(k); j < predictors.size(); j += size_t(m)) {
            const int32_t p = predictors[j];
            lp::Reach reach;
            if (!reach.build(p, i, lp::kReachAll)) return 1;
            ++targets;
            const int32_t all = reach.all_from();
            if (all < 0) {
                printf("FAILED: (%d, %d) is not reached from every state in %d codes\n", p, i,
                       lp::kReachAll);
                return 1;
            }
            if (all > worst) worst = all, worst_p = p, worst_i = i;
        }
    }
    printf("%d targets: every state reaches each in at most %d codes (worst (%d, %d))\n", targets,
           worst, worst_p, worst_i);
    return 0;
}

double db(double a, double b) {
    return 10 * log10(std::max(a, 1e-9) / std::max(b, 1e-9));
}

// Running mean and maximum of one figure.
struct Tally {
    double sum = 0, worst = -1e300;
    int n = 0;
    void add(double v) { sum += v, worst = std::max(worst, v), ++n; }
    double mean() const { return n ? sum / n : 0.0; }
};

}  // namespace

int main(int argc, char **argv) {
    lp::Options o;
    int64_t level = 4, positions = 9, match = 0, reps = 3, landing = o.landing,
            width = o.beam.width, per_index = o.beam.per_index, look = o.beam.look,
            near_codes = o.beam.near_codes, methods = o.methods, scan_n = 0, part = 0, parts = 1,
            retry_milli_db = 50;
    bool looped = false, free_start = false, verbose = false;
    const struct {
        const char *name;
        int64_t *value;
    } numbers[] = {
        {"--level=", &level},         {"--positions=", &positions}, {"--match=", &match},
        {"--reps=", &reps},           {"--landing=", &landing},     {"--width=", &width},
        {"--per-index=", &per_index}, {"--look=", &look},           {"--near=", &near_codes},
        {"--scan=", &scan_n},         {"--part=", &part},           {"--parts=", &parts},
        {"--methods=", &methods},     {"--retry=", &retry_milli_db}};
    const struct {
        const char *name;
        bool *value;
    } switches[] = {{"--looped", &looped}, {"--free-start", &free_start}, {"--verbose", &verbose}};
    std::vector<const char *> files;
    for (int k = 1; k < argc; ++k) {
        const char *a = argv[k];
        bool known = a[0] != '-';
        for (const auto &n : numbers)
            if (!strncmp(a, n.name, strlen(n.name)))
                *n.value = atoll(a + strlen(n.name)), known = true;
        for (const auto &w : switches)
            if (!strcmp(a, w.name)) *w.value = known = true;
        if (!known) {
            fprintf(stderr,
                    "usage: %s [--NAME=N ...] [--looped] [--free-start] [--verbose] "
                    "FILE.wav ...\n",
                    argv[0]);
            return 2;
        }
        if (a[0] != '-') files.push_back(a);
    }
    if (scan_n > 0) return parts < 1 || part < 0 ? 2 : scan(scan_n, part, parts);
    o.landing = landing;
    o.beam = lp::Beam{int32_t(width), int32_t(per_index), int32_t(look), int32_t(near_codes)};
    o.methods = int32_t(methods);
    o.free_start = free_start;
    o.retry_loss = retry_milli_db > 0 ? pow(10.0, double(retry_milli_db) / 10000.0) : 0.0;
    nibwell_encoder enc;
    if (nibwell_preset(int32_t(level), &enc) != NIBWELL_OK || positions < 1 || reps < 1) return 2;
    printf(
        "level %d, landing %lld, width %d, per index %d, look %d, near %d, methods %d, "
        "match %lld, retry %lld\n",
        int(level), (long long)o.landing, o.beam.width, o.beam.per_index, o.beam.look,
        o.beam.near_codes, o.methods, (long long)match, (long long)retry_milli_db);
    printf("%-20s %2s %3s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n", "file", "ch", "sec", "level dB",
           "loss", "worst", "first", looped ? "looped" : "-", looped ? "worst" : "-", "at end",
           "plain s", "loop s");
    Tally at_zero, inside, first_all, zero_looped, inside_looped;
    int failures = 0;
    double plain_all = 0, loop_all = 0;
    // Per file: the loops inside it and those from sample 0, each by both
    // measures, for the table in docs/performance.md.
    struct FileTally {
        std::string name;
        Tally inside, at_zero, inside_looped, zero_looped;
    };
    std::vector<FileTally> per_file;
    for (const char *path : files) {
        Audio a;
        if (!load(path, &a)) {
            fprintf(stderr, "%s: not a 16-bit PCM WAV file\n", path);
            return 1;
        }
        const char *name = strrchr(path, '/') ? strrchr(path, '/') + 1 : path;
        per_file.push_back(FileTally{name, {}, {}, {}, {}});
        FileTally &file = per_file.back();
        for (size_t ch = 0; ch < a.channels.size(); ++ch) {
            const std::vector<int32_t> &x = a.channels[ch];
            const int64_t n = int64_t(x.size());
            std::vector<uint8_t> codes(x.size());
            for (int sec = 1; sec <= 5; ++sec) {
                const int64_t len = int64_t(sec) * a.rate;
                if (len > n) continue;
                Tally loss, first, vs, ref;
                int at_end = 0;
                double plain_t = 0, loop_t = 0;
                for (int k = 0; k < positions; ++k) {
                    const int64_t start =
                        positions > 1 ? ((n - len) * k / (positions - 1)) & ~int64_t(1) : 0;
                    const int64_t end =
                        match ? matched_end(x, start, start + len, match) : start + len;
                    lp::Report r;
                    int32_t st[2];
                    std::vector<double> tp, tl;
                    int32_t result = NIBWELL_OK;
                    for (int rep = 0; rep < reps; ++rep) {
                        const double t0 = now();
                        nibwell_encode(&enc, x.data(), nullptr, n, 0, 0, codes.data(), st, nullptr);
                        const double t1 = now();
                        result = lp::encode_channel(enc, x.data(), n, 0, 0, start, end,
                                                    codes.data(), st, &r, o);
                        tl.push_back(now() - t1);
                        tp.push_back(t1 - t0);
                    }
                    if (result != NIBWELL_OK || !closes(codes, start, end, r.start_state)) {
                        printf("FAILED: %s ch %zu loop %lld..%lld (%d %s)\n", name, ch,
                               (long long)start, (long long)end, result,
                               result != NIBWELL_OK && r.reason ? r.reason : "does not close");
                        ++failures;
                        continue;
                    }
                    std::sort(tp.begin(), tp.end());
                    std::sort(tl.begin(), tl.end());
                    plain_t += tp[tp.size() / 2];
                    loop_t += tl[tl.size() / 2];
                    double energy = 0;
                    for (int64_t t = start; t < end; ++t)
                        energy += double(x[size_t(t)]) * double(x[size_t(t)]);
                    const double l = db(r.loop_error, r.level_loop_error);
                    ref.add(db(energy, r.level_loop_error));
                    loss.add(l);
                    first.add(db(r.error, r.level_error));
                    (start == 0 ? at_zero : inside).add(l);
                    (start == 0 ? file.at_zero : file.inside).add(l);
                    first_all.add(db(r.error, r.level_error));
                    at_end += r.method == lp::kAtEnd;
                    double v = 0;
                    if (looped) {
                        v = db(r.loop_error, looped_error(enc, x, start, end));
                        vs.add(v);
                        (start == 0 ? zero_looped : inside_looped).add(v);
                        (start == 0 ? file.zero_looped : file.inside_looped).add(v);
                    }
                    if (verbose)
                        printf(
                            "  %lld..%lld: level %.2f dB, loss %.4f, first pass %.4f, "
                            "against the looped signal %.4f, way %d\n",
                            (long long)start, (long long)end, db(energy, r.level_loop_error), l,
                            db(r.error, r.level_error), v, r.method);
                }
                if (!loss.n) continue;
                printf("%-20s %2zu %3d %8.2f %8.4f %8.4f %8.4f %8.4f %8.4f %5d/%-2d %8.4f %8.4f\n",
                       name, ch, sec, ref.mean(), loss.mean(), loss.worst, first.mean(), vs.mean(),
                       vs.n ? vs.worst : 0.0, at_end, loss.n, plain_t / loss.n, loop_t / loss.n);
                plain_all += plain_t;
                loop_all += loop_t;
            }
        }
    }
    auto cell = [](const Tally &t) {
        char text[32];
        snprintf(text, sizeof text, t.n ? "%.3f / %.3f" : "-", t.mean(), t.worst);
        return std::string(text);
    };
    printf(
        "\n| file | loops inside | loss mean / worst | against looped | loops from 0 | "
        "loss mean / worst | against looped |\n|---|---|---|---|---|---|---|\n");
    for (const FileTally &f : per_file)
        printf("| %s | %d | %s | %s | %d | %s | %s |\n", f.name.c_str(), f.inside.n,
               cell(f.inside).c_str(), cell(f.inside_looped).c_str(), f.at_zero.n,
               cell(f.at_zero).c_str(), cell(f.zero_looped).c_str());
    printf("\n");
    printf("loops starting at 0: %d, mean loss %.4f dB, worst %.4f dB\n", at_zero.n, at_zero.mean(),
           at_zero.n ? at_zero.worst : 0.0);
    printf("loops starting inside: %d, mean loss %.4f dB, worst %.4f dB\n", inside.n, inside.mean(),
           inside.n ? inside.worst : 0.0);
    printf("first pass: mean loss %.4f dB, worst %.4f dB\n", first_all.mean(),
           first_all.n ? first_all.worst : 0.0);
    if (looped) {
        printf("against the looped signal, loops starting at 0: mean %.4f dB, worst %.4f dB\n",
               zero_looped.mean(), zero_looped.n ? zero_looped.worst : 0.0);
        printf("against the looped signal, loops starting inside: mean %.4f dB, worst %.4f dB\n",
               inside_looped.mean(), inside_looped.n ? inside_looped.worst : 0.0);
    }
    printf("time: loop encoder %.3f s against plain %.3f s (%.2fx); failures %d\n", loop_all,
           plain_all, plain_all > 0 ? loop_all / plain_all : 0.0, failures);
    return failures ? 1 : 0;
}
