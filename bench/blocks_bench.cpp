// Benchmarks of the block drivers: the driver's own cost on 64-sample Xbox
// blocks, against the same encoder calls made directly, in the same run.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_audio.h"
#include "blocks/index_search.h"
#include "nibwell_host.h"

namespace {

// Times the encoding of one shared mono signal in 64-sample blocks by two routes: BM_XboxFile
// hands the whole signal to nibwell_encode_file, while BM_XboxDirect walks the blocks and calls
// nibwell_encode itself. Both build their encoder with encoder_of and report samples per second,
// so their rows can be set side by side. The registered arguments are the encoder kind, the
// carried flag and the pre-pass flag, which the direct route alone reads. The length is 1,024
// whole blocks, so the direct loop leaves no remainder.
constexpr int64_t kFrames = 64 * 1024;

// Built on the first call and kept, so both benchmarks see the same samples and generation stays
// outside the timed loops. Narrowing to 16 bits loses nothing, since nw_make_signal stays within
// -32768 .. 32767.
const std::vector<int16_t> &signal_pcm() {
    static const std::vector<int16_t> pcm = [] {
        std::vector<int32_t> x(kFrames);
        nw_make_signal(NW_MUSIC, x.data(), kFrames);
        return std::vector<int16_t>(x.begin(), x.end());
    }();
    return pcm;
}

nibwell_encoder encoder_of(int64_t kind) {
    nibwell_encoder e{};
    e.kind = (int32_t)kind;
    e.survivors = 16;
    return e;
}

// The order must follow the kind numbers given to encoder_of; the index is unchecked, and kinds
// registers 0 .. 3 only.
const char *kind_name(int64_t kind) {
    static const char *names[] = {"greedy", "beam4", "wide_fast_k16", "wide_k16"};
    return names[kind];
}

// The whole file through the driver, mono, on one thread.
void BM_XboxFile(benchmark::State &state) {
    const std::vector<int16_t> &pcm = signal_pcm();
    nibwell_layout l{};
    l.form = NIBWELL_FORM_XBOX_WAV;
    l.channels = 1;
    l.rate = 44100;
    nibwell_options o{};
    o.encoder = encoder_of(state.range(0));
    o.carry_index = (int32_t)state.range(1);
    o.threads = 1;
    std::vector<uint8_t> out((size_t)nibwell_file_size(&l, kFrames));
    for (auto _ : state) {
        int64_t written;
        if (nibwell_encode_file(&l, &o, pcm.data(), kFrames, out.data(), (int64_t)out.size(),
                                &written) != NIBWELL_OK)
            state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(std::string(kind_name(state.range(0))) +
                   (state.range(1) ? " carried" : " searched"));
    state.counters["samples/s"] =
        benchmark::Counter((double)kFrames, benchmark::Counter::kIsIterationInvariantRate);
}

// The encoder calls the driver makes, made directly: 63 samples a block from
// its first, the index carried, or the pre-pass and the confirming encodes.
void BM_XboxDirect(benchmark::State &state) {
    const std::vector<int16_t> &pcm = signal_pcm();
    const nibwell_encoder e = encoder_of(state.range(0));
    const bool carried = state.range(1) != 0;
    std::vector<int32_t> x(pcm.begin(), pcm.end());
    const std::vector<double> ones(64, 1.0);  // as the driver passes them
    uint8_t codes[64];
    for (auto _ : state) {
        int32_t index = 0, s[2];
        for (int64_t b = 0; b < kFrames / 64; ++b) {
            const int32_t *block = x.data() + 64 * b;
            // s[1] of one block becomes the start index of the next, so blocks depend on each
            // other and must run in order, with one encode each.
            if (carried) {
                nibwell_encode(&e, block + 1, ones.data(), 63, block[0], index, codes, s, nullptr);
                index = s[1];
                continue;
            }
            int32_t best[nibwell_toolkit::kConfirmedIndices];
            // Without the pre-pass, indices 0, 1, 2 and so on are encoded instead of the ranked
            // ones; the number of encodes stays the same, so the two rows differ by the ranking
            // and the choice of indices.
            if (state.range(2)) nibwell_toolkit::rank_start_indices(block, 64, best);
            for (int32_t c = 0; c < nibwell_toolkit::kConfirmedIndices; ++c)
                nibwell_encode(&e, block + 1, ones.data(), 63, block[0],
                               state.range(2) ? best[c] : c, codes, s, nullptr);
        }
        benchmark::DoNotOptimize(codes);
    }
    state.SetLabel(std::string(kind_name(state.range(0))) + (carried ? " carried"
                                                             : state.range(2)
                                                                 ? " pre-pass + 3 encodes"
                                                                 : " 3 encodes"));
    state.counters["samples/s"] =
        benchmark::Counter((double)kFrames, benchmark::Counter::kIsIterationInvariantRate);
}

// Three rows per kind for the direct route (carried, pre-pass, no pre-pass) and two for the file
// route, which has no counterpart to the last.
void kinds(benchmark::internal::Benchmark *b, bool direct) {
    for (int64_t kind = 0; kind <= 3; ++kind) {
        b->Args({kind, 1, 0});
        b->Args({kind, 0, 1});
        if (direct) b->Args({kind, 0, 0});
    }
}

BENCHMARK(BM_XboxFile)->Apply([](benchmark::internal::Benchmark *b) { kinds(b, false); });
BENCHMARK(BM_XboxDirect)->Apply([](benchmark::internal::Benchmark *b) { kinds(b, true); });

}  // namespace

BENCHMARK_MAIN();
