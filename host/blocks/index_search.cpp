// Ranking of starting step indices by a cheap pre-pass, and the exact error
// of a block's codes.
#include "blocks/index_search.h"

#include "ima_step.h"

namespace nibwell_toolkit {
namespace {

constexpr int32_t kIndices = kMaxStepIndex + 1;
constexpr int32_t kCoarseSpacing = 8;   // the first pass tries every 8th index
constexpr int32_t kRefineReach = 4;     // then the neighbours
constexpr int32_t kRefinedCentres = 1;  // of the best one

// Squared errors of the classic successive-approximation coder from each of
// starts[0 .. lanes - 1] over samples[1 .. end - 1]: not the nearest code,
// but it ranks starting indices alike at a fraction of the cost. The lanes
// advance together, so their dependency chains overlap; branch-free, as the
// bits' outcomes follow the signal and would mispredict.
void prepass_errors(const int32_t *samples, int64_t end, const int32_t *starts, int32_t lanes,
                    int64_t *err) {
    int32_t p[kIndices], i[kIndices];
    for (int32_t l = 0; l < lanes; ++l) {
        p[l] = samples[0];
        i[l] = starts[l];
        err[l] = 0;
    }
    for (int64_t t = 1; t < end; ++t) {
        const int32_t x = samples[t];
        for (int32_t l = 0; l < lanes; ++l) {
            const int32_t s = kStepTable[i[l]];
            const int32_t diff = x - p[l];
            const int32_t neg = diff < 0 ? -1 : 0;
            int32_t a = (diff ^ neg) - neg;
            const int32_t m4 = -(int32_t)(a >= s);
            a -= s & m4;
            const int32_t m2 = -(int32_t)(a >= (s >> 1));
            a -= (s >> 1) & m2;
            const int32_t m1 = -(int32_t)(a >= (s >> 2));
            const int32_t delta = (s >> 3) + (s & m4) + ((s >> 1) & m2) + ((s >> 2) & m1);
            int32_t q = p[l] + ((delta ^ neg) - neg);
            q = q < -32768 ? -32768 : q;
            q = q > 32767 ? 32767 : q;
            p[l] = q;
            int32_t k = i[l] + kIndexAdjust[(m4 & 4) | (m2 & 2) | (m1 & 1)];
            k = k < 0 ? 0 : k;
            i[l] = k > kMaxStepIndex ? kMaxStepIndex : k;
            const int64_t d = (int64_t)x - q;
            err[l] += d * d;
        }
    }
}

}  // namespace

void rank_start_indices(const int32_t *samples, int64_t n, int32_t *best) {
    const int64_t end = n < kPrepassSamples + 1 ? n : kPrepassSamples + 1;
    int64_t err[kIndices], lane_err[kIndices];
    bool tried[kIndices] = {};
    int32_t starts[kIndices], lanes = 0;
    for (int32_t s = 0; s < kIndices; s += kCoarseSpacing) starts[lanes++] = s;
    prepass_errors(samples, end, starts, lanes, lane_err);
    int32_t top[2] = {-1, -1};
    for (int32_t l = 0; l < lanes; ++l) {
        const int32_t s = starts[l];
        err[s] = lane_err[l];
        tried[s] = true;
        if (top[0] < 0 || err[s] < err[top[0]]) {
            top[1] = top[0];
            top[0] = s;
        } else if (top[1] < 0 || err[s] < err[top[1]]) {
            top[1] = s;
        }
    }
    lanes = 0;
    for (int32_t r = 0; r < kRefinedCentres; ++r) {
        const int32_t c = top[r];
        for (int32_t s = c - kRefineReach; s <= c + kRefineReach; ++s) {
            if (s < 0 || s >= kIndices || tried[s]) continue;
            tried[s] = true;
            starts[lanes++] = s;
        }
    }
    prepass_errors(samples, end, starts, lanes, lane_err);
    for (int32_t l = 0; l < lanes; ++l) err[starts[l]] = lane_err[l];
    // The few best of those tried; strict less keeps the lower index on ties.
    for (int32_t k = 0; k < kConfirmedIndices; ++k) {
        int32_t pick = -1;
        for (int32_t s = 0; s < kIndices; ++s) {
            if (tried[s] && (pick < 0 || err[s] < err[pick])) pick = s;
        }
        best[k] = pick;
        tried[pick] = false;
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

}  // namespace nibwell_toolkit
