// The block channel coder: index search by trial encodes of the block's
// first samples, then the winner over the whole block.
#include "blocks/block_channel.h"

#include <stdlib.h>

#include "blocks/greedy_guard.h"
#include "blocks/index_search.h"

namespace nibwell_toolkit {

// Codes one channel of a block: the first sample is kept as the starting predictor and
// nibwell_encode turns the other n - 1 into codes. A given step index needs a single encode;
// otherwise ranked start indices are tried on a prefix, the least error wins, and a longer block
// is encoded again from the winner. For encoders that guarded() selects, keep_greedy_block then
// gets the result, and its codes, start and end are read back. The work runs in a block_scratch
// that scratch_alloc must have filled and the caller loaded with samples.
bool reads_weights(const nibwell_encoder &encoder) {
    return encoder.kind == NIBWELL_WIDE_FAST || encoder.kind == NIBWELL_WIDE ||
           encoder.kind == NIBWELL_MID;
}

int32_t scratch_alloc(block_scratch *s, int64_t capacity, bool weighted) {
    // A capacity of zero or less becomes 1, since malloc(0) may return null and would then read as
    // out of memory.
    const size_t n = (size_t)(capacity > 0 ? capacity : 1);
    *s = block_scratch{};
    s->samples = static_cast<int32_t *>(malloc(n * sizeof(int32_t)));
    s->codes = static_cast<uint8_t *>(malloc(n));
    s->trial = static_cast<uint8_t *>(malloc(n));
    s->ones = weighted ? static_cast<double *>(malloc(n * sizeof(double))) : nullptr;
    if (!s->samples || !s->codes || !s->trial || (weighted && !s->ones)) {
        // free accepts null, so this works whichever of the allocations failed.
        scratch_release(s);
        return NIBWELL_ERR_NOMEM;
    }
    for (size_t k = 0; weighted && k < n; ++k) s->ones[k] = 1.0;
    s->capacity = (int64_t)n;
    return NIBWELL_OK;
}

void scratch_release(block_scratch *s) {
    free(s->samples), free(s->codes), free(s->trial), free(s->ones);
    *s = block_scratch{};
}

int32_t code_block_channel(const nibwell_encoder &encoder, block_scratch *s, int64_t n,
                           int32_t step_index, int32_t *start, int32_t *end) {
    const int32_t first = s->samples[0];
    // With n == 1 there are no codes, so a carried index passes through unchanged as both start
    // and end.
    int32_t chosen = step_index < 0 ? 0 : step_index, last = chosen;
    int32_t candidates[kConfirmedIndices];
    int32_t state[2];
    if (n > 1 && step_index >= 0) {
        const int32_t r = nibwell_encode(&encoder, s->samples + 1, s->ones, n - 1, first,
                                         step_index, s->codes, state, nullptr);
        if (r != NIBWELL_OK) return r;
        last = state[1];
    } else if (n > 1) {
        // The candidates are tried on the block's first samples, where the
        // start index tells; the winner then codes the whole block.
        rank_start_indices(s->samples, n, candidates);
        // The extra 1 is the stored first sample, so a full trial codes kConfirmSamples samples.
        const int64_t trial_n = n < kConfirmSamples + 1 ? n : kConfirmSamples + 1;
        int64_t best_err = INT64_MAX;
        for (int32_t c = 0; c < kConfirmedIndices; ++c) {
            const int32_t r = nibwell_encode(&encoder, s->samples + 1, s->ones, trial_n - 1, first,
                                             candidates[c], s->trial, state, nullptr);
            if (r != NIBWELL_OK) return r;
            int32_t e_index;
            const int64_t e = coded_error(s->samples, trial_n, candidates[c], s->trial, &e_index);
            // The lower index wins a tie, so the outcome does not hang on the order of the
            // candidates.
            if (e < best_err || (e == best_err && candidates[c] < chosen)) {
                best_err = e;
                chosen = candidates[c];
                last = state[1];
                uint8_t *t = s->codes;
                // Swapping keeps the best codes so far in s->codes while the next trial overwrites
                // the other buffer.
                s->codes = s->trial;
                s->trial = t;
            }
        }
        // When the trial already covered the block, s->codes and last are final and no second
        // encode is needed.
        if (trial_n < n) {
            const int32_t r = nibwell_encode(&encoder, s->samples + 1, s->ones, n - 1, first,
                                             chosen, s->codes, state, nullptr);
            if (r != NIBWELL_OK) return r;
            last = state[1];
        }
    }
    // The block channel as coded: s->codes from `chosen` to `last`, and for
    // a searched index the candidates that were tried.
    if (n > 1 && guarded(encoder)) {
        coded_block coded{s->samples, n, s->codes, chosen, last};
        keep_greedy_block(&coded, step_index < 0 ? candidates : nullptr, &s->trial);
        s->codes = coded.codes;
        chosen = coded.start;
        last = coded.end;
    }
    *start = chosen;
    *end = last;
    return NIBWELL_OK;
}

}  // namespace nibwell_toolkit
