// The forms' slots: what a slot holds, how one channel of it is coded on
// any thread, and how a coded slot becomes the stream's bytes.
#include <string.h>

#include "blocks/block_layout.h"
#include "container/ima4_file.h"
#include "stream/encoder_state.h"

namespace nibwell_toolkit {
namespace {

// Frames a slot of a block form gathers, in whole blocks (one block when a
// block is longer): a task (one channel of a slot) then outweighs its
// scheduling, and 16 tasks a thread stay under a second of 44.1 kHz stereo.
constexpr int64_t kSlotFramesWanted = 4096;

typedef nibwell_stream_encoder encoder;

block_scratch *scratch_of(encoder *e, int32_t worker) {
    block_scratch *s = &e->scratch[worker];
    if (!s->samples && scratch_alloc(s, e->plan.scratch, e->weighted) != NIBWELL_OK) return nullptr;
    return s;
}

// Channel j of `inside` interleaved frames, then n - inside copies of the
// last of them: how the last block is padded.
void gather(const int16_t *pcm, int32_t channels, int32_t j, int64_t inside, int64_t n,
            int32_t *out) {
    const int16_t *in = pcm + j;
    for (int64_t t = 0; t < inside; ++t) out[t] = in[t * channels];
    for (int64_t t = inside; t < n; ++t) out[t] = out[inside - 1];
}

int32_t block_task(void *ctx, int64_t seq, int32_t j, int32_t worker) {
    encoder *e = static_cast<encoder *>(ctx);
    block_scratch *s = scratch_of(e, worker);
    if (!s) return NIBWELL_ERR_NOMEM;
    const form_geometry &g = e->g;
    const int32_t place = (int32_t)(seq % e->slots);
    const int64_t frames = e->frames[place], bf = g.block_frames;
    const int64_t blocks = (frames + bf - 1) / bf;
    const int16_t *pcm = e->pcm + place * e->plan.slot_frames * g.channels;
    uint8_t *out = e->bytes + place * e->plan.slot_bytes;
    for (int64_t b = 0; b < blocks; ++b) {
        const int64_t inside = frames - b * bf < bf ? frames - b * bf : bf;
        const int64_t n = e->last[place] && b + 1 == blocks ? last_block_coded(g, inside) : bf;
        gather(pcm + b * bf * g.channels, g.channels, j, inside, n, s->samples);
        int32_t start, end;
        const int32_t r = code_block_channel(e->options.encoder, s, n,
                                             e->plan.chained ? e->carried[j] : -1, &start, &end);
        if (r != NIBWELL_OK) return r;
        if (e->plan.chained) e->carried[j] = end;
        const int64_t words = g.form == NIBWELL_FORM_XBOX_WAV ? 8 : (n - 1) / 8;
        write_channel(out + b * g.block_align, g.channels, j, s->samples[0], start, s->codes, n - 1,
                      words);
    }
    return NIBWELL_OK;
}

int32_t raw_task(void *ctx, int64_t seq, int32_t j, int32_t worker) {
    encoder *e = static_cast<encoder *>(ctx);
    block_scratch *s = scratch_of(e, worker);
    if (!s) return NIBWELL_ERR_NOMEM;
    const int32_t place = (int32_t)(seq % e->slots);
    const int64_t frames = e->frames[place];
    gather(e->pcm + place * e->plan.slot_frames * e->g.channels, e->g.channels, j, frames, frames,
           s->samples);
    uint8_t *codes = e->codes + place * e->plan.codes_bytes + j * e->plan.slot_frames;
    return code_raw_piece(e->options.encoder, s->samples, s->ones, frames, &e->carry[j], codes);
}

}  // namespace

void plan_form(const nibwell_stream_encoder *e, form_plan *plan) {
    const form_geometry &g = e->g;
    *plan = form_plan{};
    if (is_ima4_form(g.form)) {
        plan_ima4(e, plan);
        return;
    }
    if (g.form == NIBWELL_FORM_RAW) {
        plan->slot_frames = raw_piece_frames(e->options.encoder, g.channels);
        plan->slot_bytes = g.channels == 1 ? plan->slot_frames / 2 : plan->slot_frames;
        plan->codes_bytes = plan->slot_frames * g.channels;
        plan->scratch = plan->slot_frames;
        plan->chained = true;
        plan->task = raw_task;
        return;
    }
    const int64_t blocks =
        g.block_frames >= kSlotFramesWanted ? 1 : kSlotFramesWanted / g.block_frames;
    plan->slot_frames = blocks * g.block_frames;
    plan->slot_bytes = blocks * g.block_align;
    plan->scratch = g.block_frames;
    plan->chained = e->options.carry_index != 0;
    plan->task = block_task;
}

int64_t slot_data_bytes(const nibwell_stream_encoder *e, int64_t frames, bool last) {
    const form_geometry &g = e->g;
    if (g.form == NIBWELL_FORM_RAW) return g.channels == 1 ? (frames + 1) / 2 : frames;
    const int64_t blocks = (frames + g.block_frames - 1) / g.block_frames;
    if (!last || blocks == 0) return blocks * g.block_align;
    return (blocks - 1) * g.block_align +
           last_block_bytes(g, frames - (blocks - 1) * g.block_frames);
}

int32_t prepare_slot(nibwell_stream_encoder *e, int32_t place) {
    if (is_ima4_form(e->g.form)) return prepare_ima4_slot(e, place);
    if (e->g.form != NIBWELL_FORM_RAW) return NIBWELL_OK;
    const uint8_t *codes = e->codes + place * e->plan.codes_bytes;
    pack_raw_piece(e->g.channels, e->g.nibbles, codes, codes + e->plan.slot_frames,
                   e->frames[place], e->bytes + place * e->plan.slot_bytes);
    return NIBWELL_OK;
}

}  // namespace nibwell_toolkit
