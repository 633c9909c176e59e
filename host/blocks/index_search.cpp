// Ranking of starting step indices by a cheap pre-pass, and the exact error
// of a block's codes.
#include "blocks/index_search.h"

#include "ima_step.h"
#include "search/search_tables.h"

namespace nibwell_toolkit {
namespace {

constexpr int32_t kIndices = kMaxStepIndex + 1;
constexpr int32_t kCoarseSpacing = 8;   // the first pass tries every 8th index
constexpr int32_t kRefineReach = 4;     // then the neighbours
constexpr int32_t kRefinedCentres = 1;  // of the best one

}  // namespace

// Squared errors of the classic successive-approximation coder from each of
// starts[0 .. lanes - 1] over samples[1 .. end - 1]: not the nearest code,
// but it ranks starting indices alike at a fraction of the cost. The lanes
// advance together, so their dependency chains overlap; branch-free, as the
// bits' outcomes follow the signal and would mispredict.
void prepass_errors_plain(const int32_t *samples, int64_t end, const int32_t *starts, int32_t lanes,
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

#if defined(NIBWELL_HOST_SSE2)
namespace {

// The same coder four lanes a vector, V vectors side by side; the same
// integers as the plain one, so both builds rank alike. The predictor's
// clamp is a saturating pack to 16 bits and back; the step index stays in
// -1 .. 96 before its clamp, where 16-bit minima and maxima are exact.
template <int V>
void prepass_vectors(const int32_t *samples, int64_t end, const int32_t *starts, int64_t *err) {
    __m128i p[V], i[V], e02[V], e13[V];
    for (int v = 0; v < V; ++v) {
        p[v] = _mm_set1_epi32(samples[0]);
        i[v] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(starts + 4 * v));
        e02[v] = e13[v] = _mm_setzero_si128();
    }
    const __m128i one = _mm_set1_epi32(1), two = _mm_set1_epi32(2), all = _mm_set1_epi32(-1);
    const __m128i top = _mm_set1_epi32(kMaxStepIndex), zero = _mm_setzero_si128();
    alignas(16) int32_t idx[4];
    for (int64_t t = 1; t < end; ++t) {
        const __m128i x = _mm_set1_epi32(samples[t]);
        for (int v = 0; v < V; ++v) {
            _mm_store_si128(reinterpret_cast<__m128i *>(idx), i[v]);
            const __m128i s = _mm_set_epi32(kStepTable[idx[3]], kStepTable[idx[2]],
                                            kStepTable[idx[1]], kStepTable[idx[0]]);
            const __m128i s2 = _mm_srai_epi32(s, 1), s4 = _mm_srai_epi32(s, 2);
            const __m128i diff = _mm_sub_epi32(x, p[v]);
            const __m128i neg = _mm_srai_epi32(diff, 31);
            __m128i a = _mm_sub_epi32(_mm_xor_si128(diff, neg), neg);
            const __m128i m4 = _mm_cmpgt_epi32(a, _mm_sub_epi32(s, one));
            a = _mm_sub_epi32(a, _mm_and_si128(s, m4));
            const __m128i m2 = _mm_cmpgt_epi32(a, _mm_sub_epi32(s2, one));
            a = _mm_sub_epi32(a, _mm_and_si128(s2, m2));
            const __m128i m1 = _mm_cmpgt_epi32(a, _mm_sub_epi32(s4, one));
            const __m128i delta =
                _mm_add_epi32(_mm_add_epi32(_mm_srai_epi32(s, 3), _mm_and_si128(s, m4)),
                              _mm_add_epi32(_mm_and_si128(s2, m2), _mm_and_si128(s4, m1)));
            __m128i q = _mm_add_epi32(p[v], _mm_sub_epi32(_mm_xor_si128(delta, neg), neg));
            q = _mm_packs_epi32(q, q);
            q = _mm_srai_epi32(_mm_unpacklo_epi16(q, q), 16);
            p[v] = q;
            // kIndexAdjust: -1 below magnitude 4, else 2, 4, 6, 8.
            const __m128i low = _mm_add_epi32(_mm_and_si128(m2, two), _mm_and_si128(m1, one));
            const __m128i up = _mm_add_epi32(two, _mm_add_epi32(low, low));
            const __m128i k =
                _mm_add_epi32(i[v], _mm_or_si128(_mm_and_si128(m4, up), _mm_andnot_si128(m4, all)));
            i[v] = _mm_min_epi16(_mm_max_epi16(k, zero), top);
            __m128i d = _mm_sub_epi32(x, q);
            const __m128i dn = _mm_srai_epi32(d, 31);
            d = _mm_sub_epi32(_mm_xor_si128(d, dn), dn);
            e02[v] = _mm_add_epi64(e02[v], _mm_mul_epu32(d, d));
            const __m128i d13 = _mm_srli_epi64(d, 32);
            e13[v] = _mm_add_epi64(e13[v], _mm_mul_epu32(d13, d13));
        }
    }
    for (int v = 0; v < V; ++v) {
        alignas(16) int64_t even[2], odd[2];
        _mm_store_si128(reinterpret_cast<__m128i *>(even), e02[v]);
        _mm_store_si128(reinterpret_cast<__m128i *>(odd), e13[v]);
        err[4 * v] = even[0];
        err[4 * v + 1] = odd[0];
        err[4 * v + 2] = even[1];
        err[4 * v + 3] = odd[1];
    }
}

}  // namespace
#endif

void prepass_errors(const int32_t *samples, int64_t end, const int32_t *starts, int32_t lanes,
                    int64_t *err) {
#if defined(NIBWELL_HOST_SSE2)
    constexpr int32_t kMostLanes = 12;
    if (lanes <= kMostLanes) {
        int32_t padded[kMostLanes] = {};
        int64_t out[kMostLanes];
        for (int32_t l = 0; l < lanes; ++l) padded[l] = starts[l];
        const int32_t vectors = (lanes + 3) / 4;
        if (vectors == 1) prepass_vectors<1>(samples, end, padded, out);
        if (vectors == 2) prepass_vectors<2>(samples, end, padded, out);
        if (vectors == 3) prepass_vectors<3>(samples, end, padded, out);
        for (int32_t l = 0; l < lanes; ++l) err[l] = out[l];
        return;
    }
#endif
    prepass_errors_plain(samples, end, starts, lanes, err);
}

void rank_start_indices(const int32_t *samples, int64_t n, int32_t *best) {
    const int64_t end = n < kPrepassSamples + 1 ? n : kPrepassSamples + 1;
    // Every index tried, and its error: the coarse lanes, then at most
    // 2 * kRefineReach refined ones (the centre is a coarse lane).
    constexpr int32_t kMostTried = kIndices / kCoarseSpacing + 1 + 2 * kRefineReach;
    int32_t starts[kMostTried];
    int64_t err[kMostTried];
    bool tried[kIndices] = {};
    int32_t lanes = 0;
    for (int32_t s = 0; s < kIndices; s += kCoarseSpacing) {
        tried[s] = true;
        starts[lanes++] = s;
    }
    prepass_errors(samples, end, starts, lanes, err);
    int32_t top[2] = {-1, -1};  // lanes, the best first
    for (int32_t l = 0; l < lanes; ++l) {
        if (top[0] < 0 || err[l] < err[top[0]]) {
            top[1] = top[0];
            top[0] = l;
        } else if (top[1] < 0 || err[l] < err[top[1]]) {
            top[1] = l;
        }
    }
    const int32_t coarse = lanes;
    for (int32_t r = 0; r < kRefinedCentres; ++r) {
        const int32_t c = starts[top[r]];
        for (int32_t s = c - kRefineReach; s <= c + kRefineReach; ++s) {
            if (s < 0 || s >= kIndices || tried[s]) continue;
            tried[s] = true;
            starts[lanes++] = s;
        }
    }
    prepass_errors(samples, end, starts + coarse, lanes - coarse, err + coarse);
    // The few best of those tried; ties keep the lower index.
    bool taken[kMostTried] = {};
    for (int32_t k = 0; k < kConfirmedIndices; ++k) {
        int32_t pick = -1;
        for (int32_t l = 0; l < lanes; ++l) {
            if (taken[l]) continue;
            if (pick < 0 || err[l] < err[pick] || (err[l] == err[pick] && starts[l] < starts[pick]))
                pick = l;
        }
        taken[pick] = true;
        best[k] = starts[pick];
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
