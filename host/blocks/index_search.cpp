// Ranking of starting step indices by a greedy pre-pass, and the exact error
// of a block's codes.
#include "blocks/index_search.h"

#include "blocks/ima_step.h"

namespace nibwell_host {

void rank_start_indices(const int32_t *samples, int64_t n, int32_t *best) {
    constexpr int32_t kIndices = kMaxStepIndex + 1;
    const int64_t end = n < kPrepassSamples + 1 ? n : kPrepassSamples + 1;
    int64_t err[kIndices];
    for (int32_t start = 0; start < kIndices; ++start) {
        int32_t p = samples[0], i = start;
        int64_t e = 0;
        for (int64_t t = 1; t < end; ++t) {
            decode_code(p, i, nearest_code(i, samples[t] - p));
            const int64_t d = (int64_t)samples[t] - p;
            e += d * d;
        }
        err[start] = e;
    }
    // Selection of the few best: strict less keeps the lower index on ties.
    for (int32_t k = 0; k < kConfirmedIndices; ++k) {
        int32_t pick = -1;
        for (int32_t s = 0; s < kIndices; ++s) {
            bool taken = false;
            for (int32_t q = 0; q < k; ++q) taken |= best[q] == s;
            if (!taken && (pick < 0 || err[s] < err[pick])) pick = s;
        }
        best[k] = pick;
    }
}

int64_t coded_error(const int32_t *samples, int64_t n, int32_t step_index, const uint8_t *codes,
                    int32_t *end_index) {
    int32_t p = samples[0], i = step_index;
    int64_t e = 0;
    for (int64_t t = 1; t < n; ++t) {
        decode_code(p, i, codes[t - 1]);
        const int64_t d = (int64_t)samples[t] - p;
        e += d * d;
    }
    *end_index = i;
    return e;
}

}  // namespace nibwell_host
