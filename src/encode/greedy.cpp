// Greedy encoder: of the two codes that bracket the sample, the nearer wins.
#include "greedy.h"

#include <cstddef>

#include "nibwell.h"
#include "tables/tables.h"

namespace nibwell {

namespace {

struct choice {
    int k;      // sorted position taken
    int32_t r;  // its clamped reconstruction
};

// Near the rails, or far outside 16 bits: examine pos - 1 and pos with clamped
// reconstructions. Differences and errors are formed exactly (64-bit), so
// extreme samples or predictors stay defined. Kept out of line so that the
// common path keeps its registers.
__attribute__((noinline)) choice choose_clamped(int32_t x, int32_t p, int s) {
    const int32_t *row = sorted_delta[s];
    const int pos = bracket_position(s, saturating_diff(x, p));
    choice c{pos > 0 ? pos - 1 : 0, 0};
    c.r = clamp_sample64(int64_t{p} + row[c.k]);
    if (pos > 0 && pos < kCodeCount) {
        // pos - 1 keeps an equal error: the smaller delta wins ties.
        const int32_t r2 = clamp_sample64(int64_t{p} + row[pos]);
        const int64_t e1 = int64_t{x} - c.r, e2 = int64_t{x} - r2;
        if ((e2 < 0 ? -e2 : e2) < (e1 < 0 ? -e1 : e1)) c = {pos, r2};
    }
    return c;
}

}  // namespace

int32_t encode_greedy(const int32_t *samples, int64_t count, int32_t predictor, int32_t step_index,
                      uint8_t *codes, int32_t *state_out) {
    if (static_cast<uint32_t>(step_index) > kMaxStep) return IMA_ERR_ARG;
    init_tables();

    // The step index is carried as its merged row, which shortens the chain
    // from one sample's choice to the next sample's row to one load.
    const nearest_row *row = &nearest_rows[step_index];
    int32_t p = predictor;
    for (int64_t t = 0; t < count; ++t) {
        const int32_t x = samples[t];
        size_t k;
        int32_t r;
        if (__builtin_expect(x >= -32768 && x <= 32767 && p >= -32768 - row->delta[0] &&
                                 p <= 32767 - row->delta[kCodeCount - 1],
                             1)) {
            // No code of this row clamps and x is a 16-bit sample: the nearest
            // reconstruction comes from the midpoint row, without the bracket.
            k = nearest_position_in(row->threshold, x - p);
            r = p + row->delta[k];
        } else {
            const choice c = choose_clamped(x, p, static_cast<int>(row - nearest_rows));
            k = static_cast<size_t>(c.k);
            r = c.r;
        }
        codes[t] = row->code[k];  // sorted_code
        p = r;
        row = row->next[k];  // the row of next_index_table of the code taken
    }
    const int32_t s = static_cast<int32_t>(row - nearest_rows);
    state_out[0] = p;
    state_out[1] = s;
    return IMA_OK;
}

}  // namespace nibwell
