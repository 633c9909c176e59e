// nibwell_encode_file: the block drivers of the three stored forms.
//
// IMA and Xbox blocks each start from their exact first sample. With index
// search every (block, channel) is independent, so blocks are the pool's
// tasks; with a carried index, and for a raw stream, each channel is one
// sequential task. Every task writes only its own bytes, so the file does not
// depend on the thread count.
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "blocks/block_layout.h"
#include "blocks/geometry.h"
#include "blocks/greedy_guard.h"
#include "blocks/index_search.h"
#include "blocks/pool.h"
#include "container/wav_header.h"
#include "nibwell_host.h"

namespace nibwell_toolkit {
namespace {

constexpr int32_t kPoolMaxThreads = 256;

// A worker's buffers, allocated on its first task and kept for the call; a
// cache line each, as a worker swaps its two code buffers every block.
struct alignas(64) scratch {
    int32_t *samples;
    uint8_t *codes;
    uint8_t *trial;
    double *ones;  // weights of 1.0, which spares nibwell_encode its own per call
};

struct driver {
    const file_geometry *g;
    const nibwell_options *options;
    const int16_t *pcm;
    uint8_t *data;       // the first block's first byte
    uint8_t *raw_codes;  // raw: frames codes per channel
    int64_t scratch_samples;
    bool weighted;    // the encoder reads weights: greedy, classic and beam4 do not
    int32_t nibbles;  // raw: the layout's order of two codes in a byte
    scratch work[kPoolMaxThreads];
    std::atomic<int64_t> blocks_done{0};  // (block, channel) pairs, for progress
    int64_t report_every;                 // pairs between two progress calls
};

scratch *worker_scratch(driver *d, int32_t worker) {
    scratch *s = &d->work[worker];
    if (!s->samples) {
        const size_t n = (size_t)d->scratch_samples;
        s->samples = static_cast<int32_t *>(malloc(n * sizeof(int32_t)));
        // A raw stream's codes go to raw_codes; its workers need only samples.
        const size_t nc = d->raw_codes ? 1 : n;
        s->codes = static_cast<uint8_t *>(malloc(nc));
        s->trial = static_cast<uint8_t *>(malloc(nc));
        s->ones = d->weighted ? static_cast<double *>(malloc(n * sizeof(double))) : nullptr;
        if (!s->samples || !s->codes || !s->trial || (d->weighted && !s->ones)) {
            free(s->samples), free(s->codes), free(s->trial), free(s->ones);
            *s = scratch{};
            return nullptr;
        }
        for (size_t k = 0; d->weighted && k < n; ++k) s->ones[k] = 1.0;
    }
    return s;
}

// Channel j's samples from frame `start`, n of them; frames past the input
// repeat its last sample, which is how the last block is padded.
void gather(const driver &d, int32_t j, int64_t start, int64_t n, int32_t *out) {
    const int32_t ch = d.g->channels;
    const int64_t inside = d.g->frames - start < n ? d.g->frames - start : n;
    const int16_t *in = d.pcm + start * ch + j;
    for (int64_t t = 0; t < inside; ++t) out[t] = in[t * ch];
    for (int64_t t = inside; t < n; ++t) out[t] = out[inside - 1];
}

void report(driver *d, int32_t worker) {
    if (!d->options->progress) return;
    const int64_t pairs = d->blocks_done.fetch_add(1, std::memory_order_relaxed) + 1;
    if (worker != 0 || pairs % d->report_every != 0) return;
    int64_t done = pairs * d->g->block_frames / d->g->channels;
    if (done > d->g->frames) done = d->g->frames;
    d->options->progress(d->options->progress_user, done, d->g->frames);
}

// Codes one channel of block b from `step_index`, or from the best of the
// searched indices when step_index < 0; writes the channel's part of the
// block and returns the step index it ends in through *end_index.
int32_t code_block_channel(driver *d, scratch *s, int64_t b, int32_t j, int32_t step_index,
                           int32_t *end_index) {
    const file_geometry &g = *d->g;
    const int64_t n = block_coded(g, b);
    gather(*d, j, b * g.block_frames, n, s->samples);
    const int32_t first = s->samples[0];
    int32_t chosen = step_index < 0 ? 0 : step_index;
    int32_t end = chosen;
    int32_t candidates[kConfirmedIndices];
    if (n > 1) {
        int32_t state[2];
        if (step_index >= 0) {
            const int32_t r = nibwell_encode(&d->options->encoder, s->samples + 1, s->ones, n - 1,
                                             first, step_index, s->codes, state, nullptr);
            if (r != NIBWELL_OK) return r;
            end = state[1];
        } else {
            // The candidates are tried on the block's first samples, where
            // the start index tells; the winner then codes the whole block.
            rank_start_indices(s->samples, n, candidates);
            const int64_t trial_n = n < kConfirmSamples + 1 ? n : kConfirmSamples + 1;
            int64_t best_err = INT64_MAX;
            for (int32_t c = 0; c < kConfirmedIndices; ++c) {
                const int32_t r =
                    nibwell_encode(&d->options->encoder, s->samples + 1, s->ones, trial_n - 1,
                                   first, candidates[c], s->trial, state, nullptr);
                if (r != NIBWELL_OK) return r;
                int32_t e_index;
                const int64_t e =
                    coded_error(s->samples, trial_n, candidates[c], s->trial, &e_index);
                if (e < best_err || (e == best_err && candidates[c] < chosen)) {
                    best_err = e;
                    chosen = candidates[c];
                    end = state[1];
                    uint8_t *t = s->codes;
                    s->codes = s->trial;
                    s->trial = t;
                }
            }
            if (trial_n < n) {
                const int32_t r = nibwell_encode(&d->options->encoder, s->samples + 1, s->ones,
                                                 n - 1, first, chosen, s->codes, state, nullptr);
                if (r != NIBWELL_OK) return r;
                end = state[1];
            }
        }
    }
    if (n > 1 && guarded(d->options->encoder)) {
        block_channel coded{s->samples, n, s->codes, chosen, end};
        keep_greedy_block(&coded, step_index < 0 ? candidates : nullptr, &s->trial);
        s->codes = coded.codes;
        chosen = coded.start;
        end = coded.end;
    }
    uint8_t *block = d->data + b * g.block_align;
    const int64_t words = g.form == NIBWELL_FORM_XBOX_WAV ? 8 : (n - 1) / 8;
    write_channel(block, g.channels, j, first, chosen, s->codes, n - 1, words);
    *end_index = end;
    return NIBWELL_OK;
}

int32_t searched_block_task(void *ctx, int64_t b, int32_t worker) {
    driver *d = static_cast<driver *>(ctx);
    scratch *s = worker_scratch(d, worker);
    if (!s) return NIBWELL_ERR_NOMEM;
    for (int32_t j = 0; j < d->g->channels; ++j) {
        int32_t end;
        const int32_t r = code_block_channel(d, s, b, j, -1, &end);
        if (r != NIBWELL_OK) return r;
        report(d, worker);
    }
    return NIBWELL_OK;
}

// The first block of a channel starts at step index 0, as a decoder would.
int32_t carried_channel_task(void *ctx, int64_t j, int32_t worker) {
    driver *d = static_cast<driver *>(ctx);
    scratch *s = worker_scratch(d, worker);
    if (!s) return NIBWELL_ERR_NOMEM;
    int32_t index = 0;
    for (int64_t b = 0; b < d->g->blocks; ++b) {
        const int32_t r = code_block_channel(d, s, b, (int32_t)j, index, &index);
        if (r != NIBWELL_OK) return r;
        report(d, worker);
    }
    return NIBWELL_OK;
}

// A raw stream's codes, frames per channel one after another, into bytes.
void pack_raw(const file_geometry &g, const uint8_t *codes, int32_t nibbles, uint8_t *out) {
    if (nibbles == NIBWELL_NIBBLES_LOW) {
        if (g.channels == 1) {
            nibwell_pack_mono(codes, g.frames, out);
        } else {
            nibwell_pack_stereo(codes, codes + g.frames, g.frames, out);
        }
        return;
    }
    if (g.channels == 2) {
        for (int64_t k = 0; k < g.frames; ++k)
            out[k] = (uint8_t)((codes[k] & 15) << 4 | (codes[g.frames + k] & 15));
        return;
    }
    int64_t k = 0;
    for (; k + 1 < g.frames; k += 2)
        out[k / 2] = (uint8_t)((codes[k] & 15) << 4 | (codes[k + 1] & 15));
    if (k < g.frames) out[k / 2] = (uint8_t)((codes[k] & 15) << 4);
}

int32_t raw_channel_task(void *ctx, int64_t j, int32_t worker) {
    driver *d = static_cast<driver *>(ctx);
    scratch *s = worker_scratch(d, worker);
    if (!s) return NIBWELL_ERR_NOMEM;
    const int64_t frames = d->g->frames;
    gather(*d, (int32_t)j, 0, frames, s->samples);
    int32_t state[2];
    if (guarded(d->options->encoder))
        return encode_guarded_stream(d->options->encoder, s->samples, s->ones, frames, 0, 0,
                                     d->raw_codes + j * frames, state);
    return nibwell_encode(&d->options->encoder, s->samples, s->ones, frames, 0, 0,
                          d->raw_codes + j * frames, state, nullptr);
}

int32_t run(driver *d, int32_t threads) {
    const file_geometry &g = *d->g;
    if (g.form == NIBWELL_FORM_RAW) {
        if (g.frames == 0) return NIBWELL_OK;
        if ((uint64_t)g.frames > SIZE_MAX / 8 / (uint64_t)g.channels) return NIBWELL_ERR_NOMEM;
        d->raw_codes = static_cast<uint8_t *>(malloc((size_t)(g.frames * g.channels)));
        if (!d->raw_codes) return NIBWELL_ERR_NOMEM;
        d->scratch_samples = g.frames;
        int32_t r = run_pool(g.channels, threads, raw_channel_task, d);
        if (r == NIBWELL_OK) pack_raw(g, d->raw_codes, d->nibbles, d->data);
        free(d->raw_codes);
        return r;
    }
    if (g.blocks == 0) return NIBWELL_OK;
    d->scratch_samples = g.block_frames;
    // About a thousand calls over the file, whatever its block size.
    d->report_every = g.blocks * g.channels / 1024 + 1;
    return d->options->carry_index ? run_pool(g.channels, threads, carried_channel_task, d)
                                   : run_pool(g.blocks, threads, searched_block_task, d);
}

}  // namespace
}  // namespace nibwell_toolkit

extern "C" int32_t nibwell_encode_file(const nibwell_layout *layout, const nibwell_options *options,
                                       const int16_t *pcm, int64_t frames, uint8_t *out,
                                       int64_t capacity, int64_t *written) {
    using namespace nibwell_toolkit;
    file_geometry g;
    if (!options || !written || (options->carry_index != 0 && options->carry_index != 1) ||
        options->threads < 0)
        return NIBWELL_ERR_ARG;
    int32_t r = resolve_geometry(layout, frames, &g);
    if (r != NIBWELL_OK) return r;
    if ((frames > 0 && !pcm) || (g.file_bytes > 0 && !out)) return NIBWELL_ERR_ARG;
    r = nibwell_encoder_check(&options->encoder, nullptr);
    if (r != NIBWELL_OK) return r;
    if (capacity < g.file_bytes) return NIBWELL_ERR_SPACE;

    driver d{};
    d.g = &g;
    d.options = options;
    d.pcm = pcm;
    d.data = out + g.header_bytes;
    d.weighted = options->encoder.kind == NIBWELL_WIDE_FAST ||
                 options->encoder.kind == NIBWELL_WIDE || options->encoder.kind == NIBWELL_MID;
    d.nibbles = layout->nibbles;
    r = run(&d, resolve_threads(options->threads));
    for (scratch &s : d.work) free(s.samples), free(s.codes), free(s.trial), free(s.ones);
    if (r != NIBWELL_OK) {
        // No partial file: what the blocks wrote is cleared.
        memset(out, 0, (size_t)g.file_bytes);
        return r;
    }
    if (g.form != NIBWELL_FORM_RAW) {
        wav_header_fields f;
        f.format_tag = g.form == NIBWELL_FORM_XBOX_WAV ? kTagXboxAdpcm : kTagImaAdpcm;
        f.channels = (uint32_t)g.channels;
        f.rate = (uint32_t)g.rate;
        f.block_align = (uint32_t)g.block_align;
        f.samples_per_block = (uint32_t)g.block_frames;
        f.frames = (uint32_t)frames;
        f.data_bytes = (uint32_t)g.data_bytes;
        write_wav_header(f, out);
        if (g.data_bytes & 1) out[g.file_bytes - 1] = 0;
    }
    if (options->progress) options->progress(options->progress_user, frames, frames);
    *written = g.file_bytes;
    return NIBWELL_OK;
}
