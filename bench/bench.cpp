// Benchmarks of every export and mode over the public interface, with the
// reference decode loop measured in the same run as the decoders' yardstick.
//
//   nibwell_bench [benchmark flags] [--wav=FILE] [--samples=N] [--wide_samples=N]
//                 [--weights=unit|loudness] [--module=PATH] [--baseline=PATH]
//
// The wide search weighs every sample 1.0 by default; --weights=loudness
// weighs each sample by 1 / (1 + envelope / 2048), a smooth loudness weight
// like a host's perceptual one, whose costs tie far less often than integers.
//
// The module is loaded by file name, as a host would; --baseline loads a
// second build and measures it in the same run, suffixed "@base", so two
// variants are compared under the same conditions.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_audio.h"
#include "nibwell.h"
#include "reference_decode.h"
#include "selector.h"

// ---------------------------------------------------------------------------
// Heap accounting: this program's malloc family forwards to glibc's and, while
// counting is on, adds up what is requested. The module's work_alloc calls
// malloc through the dynamic linker, so its requests land here too.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace {
bool heap_counting = false;
size_t heap_bytes = 0, heap_requests = 0;
}  // namespace

extern "C" void *malloc(size_t n) {
    if (heap_counting) heap_bytes += n, ++heap_requests;
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t m) {
    if (heap_counting) heap_bytes += n * m, ++heap_requests;
    return __libc_calloc(n, m);
}
extern "C" void *realloc(void *p, size_t n) {
    if (heap_counting) heap_bytes += n, ++heap_requests;
    return __libc_realloc(p, n);
}
extern "C" void free(void *p) {
    __libc_free(p);
}

namespace {

struct heap_use {
    size_t bytes, requests;
};

template <class F>
heap_use measure_heap(F &&call) {
    heap_bytes = heap_requests = 0;
    heap_counting = true;
    call();
    heap_counting = false;
    return {heap_bytes, heap_requests};
}

// ---------------------------------------------------------------------------
// The exports, looked up by name in a loaded module.
struct module_api {
    std::string tag;  // "" for the module under test, "@base" for the baseline
    decltype(&ima_greedy) greedy = nullptr;
    decltype(&ima_beam4) beam4 = nullptr;
    decltype(&ima_wide) wide = nullptr;
    decltype(&ima_pc_decode) pc_decode = nullptr;
    decltype(&ima_xbox_decode) xbox_decode = nullptr;
};

template <class T>
void look_up(void *h, const char *name, T &fn) {
    fn = reinterpret_cast<T>(dlsym(h, name));
    if (!fn) std::fprintf(stderr, "note: %s not exported, its benchmarks are left out\n", name);
}

bool load_module(const std::string &path, const std::string &tag, module_api &api) {
    // RTLD_LOCAL: a baseline with the same symbol names must not resolve to ours.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        return false;
    }
    api.tag = tag;
    look_up(h, "ima_greedy", api.greedy);
    look_up(h, "ima_beam4", api.beam4);
    look_up(h, "ima_wide", api.wide);
    look_up(h, "ima_pc_decode", api.pc_decode);
    look_up(h, "ima_xbox_decode", api.xbox_decode);
    return true;
}

// ---------------------------------------------------------------------------
// One signal and the coded forms that the decoders read.
struct prepared {
    std::string name;
    std::vector<int32_t> x;
    std::vector<uint8_t> mono;     // two codes per byte, stream order
    std::vector<uint8_t> stereo;   // low nibble channel one, high nibble channel two
    std::vector<uint8_t> xbox[9];  // Xbox blocks by channel count (1, 2, 8 filled)
    std::vector<double> weights;   // per-sample weights of the wide search
};

std::vector<double> make_weights(const std::vector<int32_t> &x, bool loudness) {
    std::vector<double> w(x.size(), 1.0);
    if (!loudness) return w;
    double env = 0;
    for (size_t t = 0; t < x.size(); ++t) {
        const double a = std::abs(static_cast<double>(x[t]));
        env += (a > env ? 0.05 : 0.0005) * (a - env);  // fast attack, slow release
        w[t] = 1.0 / (1.0 + env / 2048.0);
    }
    return w;
}

// A second channel: the same signal, shifted, so the channels differ but stay audio-like.
int32_t channel_sample(const std::vector<int32_t> &x, int j, size_t t) {
    return x[(t + static_cast<size_t>(j) * 9973) % x.size()];
}

std::vector<uint8_t> pack_mono(const std::vector<uint8_t> &codes) {
    std::vector<uint8_t> b(codes.size() / 2);
    for (size_t k = 0; k < b.size(); ++k)
        b[k] = static_cast<uint8_t>(codes[2 * k] | codes[2 * k + 1] << 4);
    return b;
}

std::vector<uint8_t> greedy_codes(const module_api &api, const int32_t *x, size_t n,
                                  int32_t *state) {
    std::vector<uint8_t> codes(n);
    int32_t st[2];
    if (api.greedy(x, static_cast<int64_t>(n), state[0], state[1], codes.data(), st) != IMA_OK) {
        std::fprintf(stderr, "ima_greedy failed while preparing data\n");
        std::exit(1);
    }
    state[0] = st[0];
    state[1] = st[1];
    return codes;
}

// Xbox blocks: each channel's header carries the state its previous block
// ended in, then 63 greedy codes continue it, so the stream is well formed.
// C channels of x.size() / C samples each: the same total for every C.
std::vector<uint8_t> make_xbox(const module_api &api, const std::vector<int32_t> &x, int C) {
    const size_t blocks = x.size() / static_cast<size_t>(C) / IMA_XBOX_BLOCK_SAMPLES;
    std::vector<uint8_t> out(blocks * IMA_XBOX_BLOCK_BYTES * C, 0);
    for (int j = 0; j < C; ++j) {
        int32_t state[2] = {channel_sample(x, j, 0), 0};
        for (size_t b = 0; b < blocks; ++b) {
            uint8_t *blk = &out[b * IMA_XBOX_BLOCK_BYTES * C];
            int32_t part[63];
            for (int q = 0; q < 63; ++q) part[q] = channel_sample(x, j, b * 64 + 1 + q);
            uint8_t *h = blk + 4 * j;
            h[0] = static_cast<uint8_t>(state[0] & 255);
            h[1] = static_cast<uint8_t>((state[0] >> 8) & 255);
            h[2] = static_cast<uint8_t>(state[1]);
            h[3] = 0;
            const std::vector<uint8_t> codes = greedy_codes(api, part, 63, state);
            for (int q = 1; q <= 63; ++q) {
                const int w = (q - 1) / 8, byte = ((q - 1) % 8) / 2;
                uint8_t &d = blk[4 * C + 4 * (w * C + j) + byte];
                d = static_cast<uint8_t>(d | (q & 1 ? codes[q - 1] : codes[q - 1] << 4));
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Options left over after Google Benchmark has taken its own.
struct options {
    std::string wav;
    std::string module = NIBWELL_MODULE_PATH;
    std::string baseline;
    int64_t samples = 131072;
    int64_t wide_samples = 16384;
    bool loudness = false;
};

bool take(const char *arg, const char *name, std::string &value) {
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
    value = arg + n + 1;
    return true;
}

options parse(int argc, char **argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        std::string v;
        if (take(argv[i], "--wav", v))
            o.wav = v;
        else if (take(argv[i], "--module", v))
            o.module = v;
        else if (take(argv[i], "--baseline", v))
            o.baseline = v;
        else if (take(argv[i], "--samples", v))
            o.samples = std::atoll(v.c_str());
        else if (take(argv[i], "--wide_samples", v))
            o.wide_samples = std::atoll(v.c_str());
        else if (take(argv[i], "--weights", v) && (v == "unit" || v == "loudness"))
            o.loudness = v == "loudness";
        else {
            std::fprintf(
                stderr,
                "unknown option %s\nusage: %s [benchmark flags] [--wav=FILE] "
                "[--samples=N] [--wide_samples=N] [--weights=unit|loudness] [--module=PATH] "
                "[--baseline=PATH]\n",
                argv[i], argv[0]);
            std::exit(2);
        }
    }
    if (o.samples < 4096) o.samples = 4096;
    if (o.wide_samples < 1) o.wide_samples = 1;
    return o;
}

// ---------------------------------------------------------------------------
// The benchmarks. Each sets items_per_second to samples per second (samples
// of all channels for the decoders) and heap_B / heap_calls to what one call
// requests from the heap, counted by the hook above on an untimed call.
void set_heap(benchmark::State &state, heap_use h) {
    state.counters["heap_B"] = static_cast<double>(h.bytes);
    state.counters["heap_calls"] = static_cast<double>(h.requests);
}

void bench_reference(benchmark::State &state, const prepared *p) {
    std::vector<int16_t> out(2 * p->mono.size());
    const int64_t n = static_cast<int64_t>(p->mono.size());
    for (auto _ : state) {
        nw_reference_decode(p->mono.data(), n, out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * n);
    set_heap(state, {0, 0});
}

void bench_pc(benchmark::State &state, const module_api *api, const prepared *p, int layout) {
    const std::vector<uint8_t> &in = layout == IMA_PC_MONO ? p->mono : p->stereo;
    const int64_t n = static_cast<int64_t>(in.size());
    std::vector<int16_t> out(2 * in.size());
    set_heap(state, measure_heap([&] { api->pc_decode(in.data(), n, layout, out.data()); }));
    for (auto _ : state) {
        if (api->pc_decode(in.data(), n, layout, out.data()) != IMA_OK)
            state.SkipWithError("ima_pc_decode failed");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * n);
}

void bench_xbox(benchmark::State &state, const module_api *api, const prepared *p, int C) {
    const std::vector<uint8_t> &in = p->xbox[C];
    const int64_t len = static_cast<int64_t>(in.size());
    const int64_t samples = len / IMA_XBOX_BLOCK_BYTES * IMA_XBOX_BLOCK_SAMPLES;
    std::vector<int16_t> out(static_cast<size_t>(samples));
    ima_xbox_stats st;
    set_heap(state, measure_heap([&] { api->xbox_decode(in.data(), len, C, out.data(), &st); }));
    for (auto _ : state) {
        if (api->xbox_decode(in.data(), len, C, out.data(), &st) != IMA_OK)
            state.SkipWithError("ima_xbox_decode failed");
        benchmark::ClobberMemory();
    }
    if (st.discontinuities != 0) state.SkipWithError("prepared Xbox stream is not continuous");
    state.SetItemsProcessed(state.iterations() * samples);
}

void bench_greedy(benchmark::State &state, const module_api *api, const prepared *p) {
    const int64_t n = static_cast<int64_t>(p->x.size());
    std::vector<uint8_t> codes(p->x.size());
    int32_t st[2];
    set_heap(state, measure_heap([&] { api->greedy(p->x.data(), n, 0, 0, codes.data(), st); }));
    for (auto _ : state) {
        if (api->greedy(p->x.data(), n, 0, 0, codes.data(), st) != IMA_OK)
            state.SkipWithError("ima_greedy failed");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void bench_beam(benchmark::State &state, const module_api *api, const prepared *p, int64_t chunk) {
    const int64_t n = static_cast<int64_t>(p->x.size());
    std::vector<uint8_t> codes(p->x.size());
    int32_t st[2];
    set_heap(state,
             measure_heap([&] { api->beam4(p->x.data(), n, 0, 0, chunk, codes.data(), st); }));
    for (auto _ : state) {
        if (api->beam4(p->x.data(), n, 0, 0, chunk, codes.data(), st) != IMA_OK)
            state.SkipWithError("ima_beam4 failed");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void bench_wide(benchmark::State &state, const module_api *api, const prepared *p, int64_t n, int K,
                int prune) {
    n = n < static_cast<int64_t>(p->x.size()) ? n : static_cast<int64_t>(p->x.size());
    const double *w = p->weights.data();
    std::vector<double> costs(16 * static_cast<size_t>(K));
    std::vector<int64_t> sel(static_cast<size_t>(K));
    std::vector<uint8_t> codes(static_cast<size_t>(n));
    int32_t st[2];
    ima_wide_stats stats{};
    auto run = [&] {
        stats = ima_wide_stats{};
        nw_cheapest_bind(costs.data(), sel.data(), K);
        return api->wide(p->x.data(), w, n, 0, 0, K, prune, costs.data(), sel.data(),
                         nw_cheapest_select, codes.data(), st, &stats);
    };
    set_heap(state, measure_heap(run));
    for (auto _ : state) {
        if (run() != IMA_OK) state.SkipWithError("ima_wide failed");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["callbacks/sample"] =
        static_cast<double>(stats.callbacks) / static_cast<double>(stats.samples);
    state.counters["reselections"] = static_cast<double>(stats.reselections);
}

// The bundled selector alone, on the cost lists that a plain search offers:
// the first offers of a K-survivor search of the signal, replayed in turn.
namespace recorder {
thread_local std::vector<std::vector<double>> *lists;
thread_local const double *costs;
thread_local size_t limit;
int32_t record(int64_t n) {
    if (lists->size() < limit) lists->emplace_back(costs, costs + n);
    return nw_cheapest_select(n);
}
}  // namespace recorder

void bench_selector(benchmark::State &state, const module_api *api, const prepared *p, int K) {
    const int64_t n = std::min<int64_t>(4096, static_cast<int64_t>(p->x.size()));
    const double *w = p->weights.data();
    std::vector<double> costs(16 * static_cast<size_t>(K));
    std::vector<int64_t> sel(static_cast<size_t>(K));
    std::vector<uint8_t> codes(static_cast<size_t>(n));
    std::vector<std::vector<double>> lists;
    int32_t st[2];
    recorder::lists = &lists;
    recorder::costs = costs.data();
    recorder::limit = 256;
    nw_cheapest_bind(costs.data(), sel.data(), K);
    api->wide(p->x.data(), w, n, 0, 0, K, 0, costs.data(), sel.data(), recorder::record,
              codes.data(), st, nullptr);
    if (lists.empty()) {
        state.SkipWithError("no cost lists offered");
        return;
    }
    size_t i = 0;
    int64_t offered = 0;
    for (auto _ : state) {
        const std::vector<double> &c = lists[i];
        nw_cheapest_bind(c.data(), sel.data(), K);
        benchmark::DoNotOptimize(nw_cheapest_select(static_cast<int64_t>(c.size())));
        offered += static_cast<int64_t>(c.size());
        i = i + 1 == lists.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(offered);  // costs looked at per second
    state.counters["costs/call"] =
        benchmark::Counter(static_cast<double>(offered), benchmark::Counter::kAvgIterations);
}

// ---------------------------------------------------------------------------
// Console output plus, at the end, a summary: samples per second of every
// benchmark (the median when repetitions were asked for) and the decoders as
// a ratio to the reference loop on the same signal.
class summary_reporter : public benchmark::ConsoleReporter {
  public:
    // Colour only on a terminal (the library applies its colour flag only to
    // the reporter it makes itself).
    summary_reporter() : ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            const bool aggregate = r.run_type == Run::RT_Aggregate;
            if (r.error_occurred || (aggregate && r.aggregate_name != "median") ||
                (!aggregate && r.repetitions > 1))
                continue;
            auto it = r.counters.find("items_per_second");
            if (it == r.counters.end()) continue;
            const std::string name = r.run_name.function_name;
            if (rates_.find(name) == rates_.end()) order_.emplace_back(r.family_index, name);
            rates_[name] = it->second.value;
            auto cb = r.counters.find("callbacks/sample");
            if (cb != r.counters.end()) callbacks_[name] = cb->second.value;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::FILE *f = stdout;
        std::fprintf(f, "\n%-36s %14s %10s %10s\n", "benchmark", "M samples/s", "x ref", "x mono");
        std::sort(order_.begin(), order_.end());  // registration order, whatever the run order
        for (const auto &entry : order_) {
            const std::string &name = entry.second;
            const double rate = rates_[name];
            const std::string signal = name.substr(0, name.find('/'));
            const std::string tag =
                name.find('@') != std::string::npos ? name.substr(name.find('@')) : "";
            auto ref = rates_.find(signal + "/reference_decode");
            auto mono = rates_.find(signal + "/pc_decode_mono" + tag);
            std::fprintf(f, "%-36s %14.3f", name.c_str(), rate / 1e6);
            if (callbacks_.count(name))
                std::fprintf(f, "   callbacks/sample %.4f", callbacks_[name]);
            if (name.find("decode") != std::string::npos && ref != rates_.end())
                std::fprintf(f, " %10.3f", rate / ref->second);
            if (name.find("decode") != std::string::npos &&
                name.find("reference") == std::string::npos && mono != rates_.end())
                std::fprintf(f, " %10.3f", rate / mono->second);
            std::fprintf(f, "\n");
        }
        std::fflush(f);
    }

  private:
    std::map<std::string, double> rates_, callbacks_;
    std::vector<std::pair<int64_t, std::string>> order_;
};

// Each benchmark is registered for the module and then for the baseline, so
// that the two variants of one benchmark run back to back.
void register_all(const std::vector<const module_api *> &apis, const prepared *p,
                  const options &o) {
    auto reg = [&](const std::string &name, auto has, auto fn) {
        for (const module_api *a : apis) {
            if (!has(a)) continue;
            benchmark::RegisterBenchmark((p->name + "/" + name + a->tag).c_str(),
                                         [=](benchmark::State &s) { fn(s, a); })
                ->Unit(benchmark::kMicrosecond);
        }
    };
    auto pc = [](const module_api *a) { return a->pc_decode != nullptr; };
    auto xbox = [](const module_api *a) { return a->xbox_decode != nullptr; };
    auto greedy = [](const module_api *a) { return a->greedy != nullptr; };
    auto beam = [](const module_api *a) { return a->beam4 != nullptr; };
    auto wide = [](const module_api *a) { return a->wide != nullptr; };
    reg("pc_decode_mono", pc,
        [=](benchmark::State &s, const module_api *a) { bench_pc(s, a, p, IMA_PC_MONO); });
    reg("pc_decode_stereo", pc,
        [=](benchmark::State &s, const module_api *a) { bench_pc(s, a, p, IMA_PC_STEREO); });
    for (int C : {1, 2, 8})
        reg("xbox_decode_" + std::to_string(C) + "ch", xbox,
            [=](benchmark::State &s, const module_api *a) { bench_xbox(s, a, p, C); });
    reg("greedy", greedy, [=](benchmark::State &s, const module_api *a) { bench_greedy(s, a, p); });
    for (int64_t chunk : {1, 64, 1024, 4096})
        reg("beam4_chunk" + std::to_string(chunk), beam,
            [=](benchmark::State &s, const module_api *a) { bench_beam(s, a, p, chunk); });
    for (int K : {4, 16, 64})
        reg("selector_K" + std::to_string(K), wide,
            [=](benchmark::State &s, const module_api *a) { bench_selector(s, a, p, K); });
    const int64_t n = o.wide_samples;
    for (int prune : {0, 1})
        for (int K : {4, 16, 64})
            reg(std::string("wide_") + (prune ? "fast" : "plain") + "_K" + std::to_string(K), wide,
                [=](benchmark::State &s, const module_api *a) {
                    bench_wide(s, a, p, n, K, prune);
                });
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    const options o = parse(argc, argv);

    static module_api api, base;
    if (!load_module(o.module, "", api)) return 1;
    if (!o.baseline.empty() && !load_module(o.baseline, "@base", base)) return 1;
    if (!api.greedy) return 1;  // needed to prepare the coded streams

    static std::vector<std::unique_ptr<prepared>> signals;
    if (!o.wav.empty()) {
        int32_t *x = nullptr;
        int64_t n = 0;
        char err[256];
        if (nw_read_wav(o.wav.c_str(), &x, &n, err, sizeof err) != 0) {
            std::fprintf(stderr, "%s\n", err);
            return 1;
        }
        if (n < 2 * IMA_XBOX_BLOCK_SAMPLES) {
            std::fprintf(stderr, "%s: too short (%lld samples)\n", o.wav.c_str(),
                         static_cast<long long>(n));
            return 1;
        }
        auto p = std::make_unique<prepared>();
        std::string base_name = o.wav.substr(o.wav.find_last_of('/') + 1);
        p->name = base_name.substr(0, base_name.find('.'));
        p->x.assign(x, x + n);
        std::free(x);
        signals.push_back(std::move(p));
    } else {
        for (int kind = 0; kind < NW_SIGNAL_KINDS; ++kind) {
            auto p = std::make_unique<prepared>();
            p->name = nw_signal_name(kind);
            p->x.resize(static_cast<size_t>(o.samples));
            nw_make_signal(kind, p->x.data(), o.samples);
            signals.push_back(std::move(p));
        }
    }

    nw_reference_init();
    for (auto &p : signals) {
        p->x.resize(p->x.size() & ~size_t{1});
        p->weights = make_weights(p->x, o.loudness);
        int32_t state[2] = {0, 0};
        p->mono = pack_mono(greedy_codes(api, p->x.data(), p->x.size(), state));
        // Every layout decodes the same number of samples in all, so that the
        // rates compare like with like (and the data fit the same caches).
        const size_t half = p->x.size() / 2;
        std::vector<int32_t> second(half);
        for (size_t t = 0; t < half; ++t) second[t] = channel_sample(p->x, 1, t);
        int32_t sa[2] = {0, 0}, sb[2] = {0, 0};
        const std::vector<uint8_t> a = greedy_codes(api, p->x.data(), half, sa);
        const std::vector<uint8_t> b = greedy_codes(api, second.data(), half, sb);
        p->stereo.resize(a.size());
        for (size_t k = 0; k < a.size(); ++k) p->stereo[k] = static_cast<uint8_t>(a[k] | b[k] << 4);
        for (int C : {1, 2, 8}) p->xbox[C] = make_xbox(api, p->x, C);

        // The yardstick must decode what the module decodes, or the ratio means nothing.
        if (api.pc_decode) {
            std::vector<int16_t> ours(2 * p->mono.size()), ref(2 * p->mono.size());
            api.pc_decode(p->mono.data(), static_cast<int64_t>(p->mono.size()), IMA_PC_MONO,
                          ours.data());
            nw_reference_decode(p->mono.data(), static_cast<int64_t>(p->mono.size()), ref.data());
            if (ours != ref) {
                std::fprintf(stderr, "reference decode disagrees with ima_pc_decode\n");
                return 1;
            }
        }
    }

    for (auto &p : signals) {
        const prepared *pp = p.get();
        benchmark::RegisterBenchmark((p->name + "/reference_decode").c_str(),
                                     [=](benchmark::State &s) { bench_reference(s, pp); })
            ->Unit(benchmark::kMicrosecond);
        std::vector<const module_api *> apis{&api};
        if (base.greedy) apis.push_back(&base);
        register_all(apis, pp, o);
    }

    summary_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
