// The greedy guard of the block drivers: a block, or a span of a stream,
// keeps level 0's codes where they decode nearer the input than the
// search's. It costs one greedy pass and two decodes of what it guards.
#include "blocks/greedy_guard.h"

#include <string.h>

#include "blocks/index_search.h"
#include "mid/mid_greedy.h"
#include "mid/mid_search.h"

namespace nibwell_toolkit {

// The loops below run two to four independent coders side by side: each
// sample's choice waits on the one before, so the chains overlap.

void keep_greedy_block(coded_block *b, const int32_t *candidates, uint8_t **spare) {
    const int64_t n = b->n - 1;
    const int32_t *x = b->samples + 1;
    const int32_t first = b->samples[0];
    uint8_t *g = *spare;
    int32_t cp = first, gp = first;  // the coded block decoded, and greedy
    int ci = b->start, gi = b->start;
    int64_t ec = 0, eg = 0, t = 0;
    int32_t start = b->start;
    if (candidates) {
        // Greedy's start as the driver chooses it: each candidate on the
        // first samples, the least error winning, the lower index on a tie.
        const int64_t trial = n < kConfirmSamples ? n : kConfirmSamples;
        uint8_t trials[kConfirmedIndices][kConfirmSamples];
        int32_t p[kConfirmedIndices];
        int i[kConfirmedIndices];
        int64_t e[kConfirmedIndices];
        for (int c = 0; c < kConfirmedIndices; ++c) p[c] = first, i[c] = candidates[c], e[c] = 0;
        for (; t < trial; ++t) {
            for (int c = 0; c < kConfirmedIndices; ++c) {
                trials[c][t] = mid::greedy_code(x[t], p[c], i[c]);
                e[c] += mid::squared(x[t], p[c]);
            }
            mid::decode_step(b->codes[t], cp, ci);
            ec += mid::squared(x[t], cp);
        }
        int best = -1;
        start = 0;
        for (int c = 0; c < kConfirmedIndices; ++c)
            if (best < 0 || e[c] < e[best] || (e[c] == e[best] && candidates[c] < start))
                best = c, start = candidates[c];
        memcpy(g, trials[best], (size_t)trial);
        gp = p[best], gi = i[best], eg = e[best];
    }
    for (; t < n; ++t) {
        g[t] = mid::greedy_code(x[t], gp, gi);
        eg += mid::squared(x[t], gp);
        mid::decode_step(b->codes[t], cp, ci);
        ec += mid::squared(x[t], cp);
    }
    if (eg < ec) {
        *spare = b->codes;
        b->codes = g;
        b->start = start;
        b->end = gi;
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
    int32_t alone_pred = predictor, synced_state[2] = {predictor, step_index};
    int alone_index = step_index;
    int64_t ours = 0, alone = 0, synced = 0;
    for (int64_t start = 0; start < count; start += span) {
        const int64_t n = count - start < span ? count - start : span;
        const int32_t *x = samples + start;
        uint8_t *coded = codes + start;
        int32_t end[2];
        const int32_t r = nibwell_encode(&encoder, x, weights ? weights + start : nullptr, n, pred,
                                         index, coded, end, nullptr);
        if (r != NIBWELL_OK) return r;
        int32_t cp = pred, gp = pred;
        int ci = index, gi = index;
        int64_t ec = 0, eg = 0;
        for (int64_t t = 0; t < n; ++t) {
            mid::decode_step(coded[t], cp, ci);
            ec += mid::squared(x[t], cp);
            spare[t] = mid::greedy_code(x[t], gp, gi);
            eg += mid::squared(x[t], gp);
            mid::greedy_code(x[t], alone_pred, alone_index);
            alone += mid::squared(x[t], alone_pred);
        }
        if (eg < ec) {
            memcpy(coded, spare, (size_t)n);
            end[0] = gp, end[1] = gi, ec = eg;
        }
        pred = end[0];
        index = end[1];
        ours += ec;
        if (alone < ours) {
            mid::greedy(samples + synced, start + n - synced, synced_state[0], synced_state[1],
                        codes + synced, synced_state);
            synced = start + n;
            pred = alone_pred;
            index = alone_index;
            ours = alone;
        }
    }
    state_out[0] = pred;
    state_out[1] = index;
    return NIBWELL_OK;
}

}  // namespace nibwell_toolkit
