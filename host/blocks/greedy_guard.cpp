// The greedy guard of the block drivers: a block, or a span of a stream,
// keeps level 0's codes where they decode nearer the input than the
// search's. It costs one greedy pass and two decodes of what it guards.
#include "blocks/greedy_guard.h"

#include <string.h>

#include "blocks/index_search.h"
#include "mid/mid_greedy.h"
#include "mid/mid_search.h"

namespace nibwell_toolkit {

void keep_greedy_block(block_channel *b, const int32_t *candidates, uint8_t **spare) {
    const int64_t n = b->n;
    const int32_t *x = b->samples + 1;
    const int32_t first = b->samples[0];
    uint8_t *g = *spare;
    int32_t state[2], start = b->start;
    int64_t eg;
    if (!candidates) {
        eg = mid::greedy(x, n - 1, first, start, g, state);
    } else {
        // The driver's choice for greedy: each candidate on the first
        // samples, the least error winning, the lower index on a tie.
        const int64_t trial = (n < kConfirmSamples + 1 ? n : kConfirmSamples + 1) - 1;
        uint8_t trials[2][kConfirmSamples];
        int32_t best_state[2] = {0, 0};
        int64_t best = INT64_MAX;
        int kept = 0;
        start = 0;
        for (int32_t c = 0; c < kConfirmedIndices; ++c) {
            const int64_t e = mid::greedy(x, trial, first, candidates[c], trials[1 - kept], state);
            if (e < best || (e == best && candidates[c] < start)) {
                best = e;
                start = candidates[c];
                best_state[0] = state[0];
                best_state[1] = state[1];
                kept = 1 - kept;
            }
        }
        // Greedy goes on where the winner's trial ended, as one call would.
        memcpy(g, trials[kept], (size_t)trial);
        eg = best;
        state[0] = best_state[0];
        state[1] = best_state[1];
        if (trial < n - 1)
            eg += mid::greedy(x + trial, n - 1 - trial, best_state[0], best_state[1], g + trial,
                              state);
    }
    if (eg < mid::coded_squared_error(x, n - 1, first, b->start, b->codes)) {
        *spare = b->codes;
        b->codes = g;
        b->start = start;
        b->end = state[1];
    }
}

int32_t encode_guarded_stream(const nibwell_encoder &encoder, const int32_t *samples,
                              const double *weights, int64_t count, int32_t predictor,
                              int32_t step_index, uint8_t *codes, int32_t *state_out) {
    const int64_t span = mid::kSpan;
    uint8_t spare[mid::kSpan];
    int32_t pred = predictor, index = step_index;
    // Greedy over the whole stream runs beside: where its prefix has cost
    // less than ours at the end of a span, it becomes ours, so the stream
    // never ends above greedy's error either. Our codes equal its up to
    // `synced`, from its state there, so a switch recodes only the rest.
    int32_t plain[2] = {predictor, step_index}, synced_state[2] = {predictor, step_index};
    int64_t ours = 0, greedy_total = 0, synced = 0;
    for (int64_t start = 0; start < count; start += span) {
        const int64_t n = count - start < span ? count - start : span;
        const int32_t *x = samples + start;
        int32_t coded[2], greedy[2];
        const int32_t r = nibwell_encode(&encoder, x, weights ? weights + start : nullptr, n, pred,
                                         index, codes + start, coded, nullptr);
        if (r != IMA_OK) return r;
        const int32_t *kept = coded;
        int64_t e = mid::coded_squared_error(x, n, pred, index, codes + start);
        const int64_t eg = mid::greedy(x, n, pred, index, spare, greedy);
        if (eg < e) {
            memcpy(codes + start, spare, (size_t)n);
            kept = greedy;
            e = eg;
        }
        pred = kept[0];
        index = kept[1];
        ours += e;
        greedy_total += mid::greedy(x, n, plain[0], plain[1], spare, plain);
        if (greedy_total < ours) {
            mid::greedy(samples + synced, start + n - synced, synced_state[0], synced_state[1],
                        codes + synced, synced_state);
            synced = start + n;
            pred = plain[0];
            index = plain[1];
            ours = greedy_total;
        }
    }
    state_out[0] = pred;
    state_out[1] = index;
    return IMA_OK;
}

}  // namespace nibwell_toolkit
