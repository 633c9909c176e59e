// Greedy encoder: of the two codes that bracket the sample, the nearer wins.
#include "greedy.h"

#include "nibwell.h"
#include "tables/tables.h"

namespace nibwell {

int32_t encode_greedy(const int32_t *samples, int64_t count, int32_t predictor,
                      int32_t step_index, uint8_t *codes, int32_t *state_out) {
    if (static_cast<uint32_t>(step_index) > kMaxStep) return IMA_ERR_ARG;
    init_tables();

    // Differences and errors are formed exactly (64-bit), so that samples or
    // a starting predictor far outside 16 bits stay defined; in range this is
    // the plain 32-bit arithmetic of the format.
    int32_t p = predictor;
    int32_t s = step_index;
    for (int64_t t = 0; t < count; ++t) {
        const int64_t x = samples[t];
        const int pos = bracket_position(s, saturating_diff(samples[t], p));
        const int32_t *row = sorted_delta[s];
        int k = pos > 0 ? pos - 1 : 0;
        int32_t r = clamp_sample64(int64_t{p} + row[k]);
        if (pos > 0 && pos < kCodeCount) {
            // pos - 1 keeps an equal error: the smaller delta wins ties.
            const int32_t r2 = clamp_sample64(int64_t{p} + row[pos]);
            const int64_t e1 = x - r, e2 = x - r2;
            if ((e2 < 0 ? -e2 : e2) < (e1 < 0 ? -e1 : e1)) {
                k = pos;
                r = r2;
            }
        }
        const int32_t c = sorted_code[s][k];
        codes[t] = static_cast<uint8_t>(c);
        p = r;
        s = next_index_table[s][c];
    }
    state_out[0] = p;
    state_out[1] = s;
    return IMA_OK;
}

}  // namespace nibwell
