// Beam encoder: the four cheapest paths per sample, traced back every chunk.
#include "beam.h"

#include <cstddef>
#include <cstring>

#include "beam_lanes.h"
#include "beam_parts.h"
#include "nibwell.h"
#include "tables/heap.h"
#include "tables/tables.h"

namespace nibwell {

namespace {

using namespace beam;

// A path's cost is min(exact sum of squared errors, INT64_MAX): a sum that
// would pass INT64_MAX stays there. Only samples far outside 16 bits get
// there in a chunk below 2^31 samples (each in-range sample adds at most
// 65535^2). Held unsigned, so that kNoPath ranks above every real cost.
constexpr uint64_t kMaxCost = INT64_MAX;
constexpr uint64_t kNoPath = UINT64_MAX;

inline uint64_t saturate(uint64_t cost) {
    return cost > kMaxCost ? kMaxCost : cost;
}

struct beam_path {
    int32_t predictor;
    int32_t step_index;
    int64_t cost;
};

// Bit k set where keys[k] == key, for k in 0 .. 11.
inline unsigned key_matches(const int32_t *keys, int32_t key) {
    unsigned m = 0;
    for (int k = 0; k < kCandidates; ++k) m |= static_cast<unsigned>(keys[k] == key) << k;
    return m;
}

#if defined(NIBWELL_SSE2)
// Whether two of the twelve keys held in three rows are equal.
inline bool any_equal_keys(const __m128i *rows) {
    __m128i v[3][4];  // v[i][r]: keys 4i .. 4i+3 rotated by r lanes
    for (int i = 0; i < 3; ++i) {
        v[i][0] = rows[i];
        v[i][1] = _mm_shuffle_epi32(v[i][0], 0x39);
        v[i][2] = _mm_shuffle_epi32(v[i][0], 0x4e);
        v[i][3] = _mm_shuffle_epi32(v[i][0], 0x93);
    }
    // Rotations by one and two pair every two lanes of one vector; rotations
    // by zero to three pair every lane of one vector with every lane of another.
    __m128i e = _mm_setzero_si128();
    for (int i = 0; i < 3; ++i) {
        e = _mm_or_si128(e, _mm_cmpeq_epi32(v[i][0], v[i][1]));
        e = _mm_or_si128(e, _mm_cmpeq_epi32(v[i][0], v[i][2]));
        for (int j = 0; j < i; ++j)
            for (int r = 0; r < 4; ++r) e = _mm_or_si128(e, _mm_cmpeq_epi32(v[i][0], v[j][r]));
    }
    return _mm_movemask_epi8(e) != 0;
}
#endif

// Whether two of the twelve keys are equal.
inline bool any_equal_keys(const int32_t *keys) {
#if defined(NIBWELL_SSE2)
    const __m128i *p = reinterpret_cast<const __m128i *>(keys);
    const __m128i rows[3] = {_mm_loadu_si128(p), _mm_loadu_si128(p + 1), _mm_loadu_si128(p + 2)};
    return any_equal_keys(rows);
#else
    bool any = false;
    for (int k = 1; k < kCandidates; ++k)
        any |= (key_matches(keys, keys[k]) & ((1u << k) - 1)) != 0;
    return any;
#endif
}

#if defined(NIBWELL_SSE2)
// bracket_position without its chain of dependent reads: the number of
// entries of a sorted row strictly below x (in every lane of b), from one
// comparison of all sixteen. The row is ascending, so the entries below x
// are its first ones.
inline int count_below(int s, __m128i b) {
    const __m128i *v = reinterpret_cast<const __m128i *>(sorted_delta[s]);  // 64-byte aligned
    const __m128i lo = _mm_packs_epi32(_mm_cmpgt_epi32(b, _mm_load_si128(v)),
                                       _mm_cmpgt_epi32(b, _mm_load_si128(v + 1)));
    const __m128i hi = _mm_packs_epi32(_mm_cmpgt_epi32(b, _mm_load_si128(v + 2)),
                                       _mm_cmpgt_epi32(b, _mm_load_si128(v + 3)));
    const unsigned below = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
    return lowest_bit(below + 1);  // below is 2^pos - 1
}
#endif

inline int count_below(int s, int32_t x) {
#if defined(NIBWELL_SSE2)
    return count_below(s, _mm_set1_epi32(x));
#else
    return bracket_position(s, x);
#endif
}

// Extends one path (predictor p, step index s, cost c) by sorted positions
// first .. first+2 into candidates k .. k+2; entry k+3 may be overwritten.
// Costs are exact: c <= INT64_MAX and err^2 < 2^63, so the sum never wraps;
// sums past INT64_MAX are saturated on the slow path. cost_bits gathers them.
inline void extend_path(int32_t p, int32_t s, uint64_t c, int first, int32_t x, int k, int32_t *key,
                        uint64_t *cost, int32_t *pred, int32_t *step, uint64_t &cost_bits) {
#if defined(NIBWELL_SSE2)
    // Four lanes from first, or from 12 for the last window, stay inside the row.
    const int from = first < 13 ? first : 12;
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&sorted_delta[s][from]));
    __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&sorted_next_index[s][from]));
    if (first == 13) {
        d = _mm_srli_si128(d, 4);
        t = _mm_srli_si128(t, 4);
    }
    // Beyond +-2^20 every reconstruction clamps alike, and the sum with a
    // delta stays inside 32 bits; packing to 16 bits is the clamp.
    const int32_t pc = p > (1 << 20) ? (1 << 20) : (p < -(1 << 20) ? -(1 << 20) : p);
    const __m128i sum = _mm_add_epi32(_mm_set1_epi32(pc), d);
    const __m128i r16 = _mm_packs_epi32(sum, sum);
    const __m128i r = _mm_srai_epi32(_mm_unpacklo_epi16(r16, r16), 16);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(key + k), _mm_add_epi32(_mm_slli_epi32(r, 8), t));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pred + k), r);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(step + k), t);
    // |r - x| < 2^32 is exact as an unsigned lane even where r - x overflows.
    const __m128i xv = _mm_set1_epi32(x);
    const __m128i above = _mm_cmpgt_epi32(r, xv);
    const __m128i err = _mm_or_si128(_mm_and_si128(above, _mm_sub_epi32(r, xv)),
                                     _mm_andnot_si128(above, _mm_sub_epi32(xv, r)));
    const __m128i odd = _mm_srli_epi64(err, 32);
    const __m128i cv = _mm_set1_epi64x(static_cast<int64_t>(c));
    const __m128i even_cost = _mm_add_epi64(cv, _mm_mul_epu32(err, err));  // w = 0, 2
    const __m128i odd_cost = _mm_add_epi64(cv, _mm_mul_epu32(odd, odd));   // w = 1, 3
    const __m128i first_two = _mm_unpacklo_epi64(even_cost, odd_cost);
    const __m128i third = _mm_unpackhi_epi64(even_cost, odd_cost);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(cost + k), first_two);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(cost + k + 2), third);
    const __m128i bits = _mm_or_si128(first_two, _mm_unpacklo_epi64(third, third));
    cost_bits |= static_cast<uint64_t>(
        _mm_cvtsi128_si64(_mm_or_si128(bits, _mm_unpackhi_epi64(bits, bits))));
#else
    const int32_t *delta = &sorted_delta[s][first];
    const int32_t *next = &sorted_next_index[s][first];
    for (int w = 0; w < kWindow; ++w) {
        const int32_t r = clamp_sample64(int64_t{p} + delta[w]);
        const int64_t err = int64_t{r} - x;
        const uint64_t sum = c + static_cast<uint64_t>(err * err);
        key[k + w] = r * 256 + next[w];
        cost[k + w] = sum;
        pred[k + w] = r;
        step[k + w] = next[w];
        cost_bits |= sum;
    }
#endif
}

// The path of candidate k, k / kWindow, read rather than divided.
constexpr int kParentOf[kCandidates] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};

// Encodes samples[0 .. n-1] starting from `start`, writes their codes and
// returns the cheapest path's state. trace_parent and trace_code hold 4 * n
// bytes each; trace_parent holds each parent slot times 8 (see the traceback).
//
// Candidate k of a sample extends path k / 3 by the (k % 3)-th position of its
// window, so k is the creation order. With SSE2, a sample whose costs and
// rows are small (nearly all of them) is done by fast_sample in 32- and
// 16-bit lanes, with the selection network of SSE2 or, where the processor
// has it, of SSE4.1. The general path follows: when no two candidates share a
// state and every cost is below 2^59, the four cheapest are the four lowest
// keys cost * 16 + k. Otherwise the costs are saturated, each
// candidate is folded into the first one of its state, which keeps the
// earliest of the lowest costs, and the four are picked by an insertion that
// ranks the earlier first among equal costs. Both ways are branch-free.
beam_path encode_chunk(const int32_t *samples, int64_t n, beam_path start, uint8_t *codes,
                       uint8_t *trace_parent, uint8_t *trace_code, beam_lanes lanes) {
    int32_t path_pred[kPaths], path_step[kPaths];
    uint64_t path_cost[kPaths];
    // All four slots always hold a valid state, so that every sample extends
    // four paths; the candidates of empty slots are dropped afterwards.
    for (int l = 0; l < kPaths; ++l) {
        path_pred[l] = start.predictor;
        path_step[l] = start.step_index;
        path_cost[l] = 0;
    }
    int path_count = 1;

    // Candidate k = candidate_of(l, w) extends path l by position w of its window. Keys
    // name the state reached, r * 256 + t:
    // equal exactly when the states are, like state_key, but cheaper to form.
    // One spare entry: a path's candidates are written four at a time.
    alignas(16) int32_t cand_key[kCandidates + 1];
    uint64_t cand_cost[kCandidates + 1];
    int32_t cand_pred[kCandidates + 1], cand_step[kCandidates + 1];
#if !defined(NIBWELL_SSE2)
    (void)lanes;
#endif
    int window_first[kPaths];

    uint8_t *row_parent = trace_parent;
    uint8_t *row_code = trace_code;
    for (int64_t j = 0; j < n; ++j, row_parent += kPaths, row_code += kPaths) {
        int32_t x = samples[j];
#if defined(NIBWELL_SSE2)
        if (lanes != beam_lanes::none && path_count == kPaths) {
            const int64_t done = run_lanes(lanes, samples, j, n, path_pred, path_step, path_cost,
                                           trace_parent, trace_code);
            if (done == n) break;
            // The sample that the lanes declined, on the general path.
            row_parent += (done - j) * kPaths;
            row_code += (done - j) * kPaths;
            j = done;
            x = samples[j];
        }
#endif
        const int count = path_count * kWindow;
        uint64_t cost_bits = 0;
        for (int l = 0; l < kPaths; ++l) {
            const int32_t p = path_pred[l];
            const int32_t s = path_step[l];
            const uint64_t c = path_cost[l];
            // The difference is saturated only for the search, which then lands
            // where the exact difference would; errors are formed exactly.
            const int pos = count_below(s, saturating_diff(x, p));
            const int first = pos < 1 ? 0 : (pos > 14 ? 13 : pos - 1);
            NIBWELL_ASSERT(first + kWindow <= kCodeCount);  // the window inside its row
            window_first[l] = first;
            extend_path(p, s, c, first, x, candidate_of(l, 0), cand_key, cand_cost, cand_pred,
                        cand_step, cost_bits);
        }
        // Keys beyond the live candidates, distinct from every state key.
        for (int k = count; k < kCandidates; ++k) cand_key[k] = INT32_MIN + k;

        // chosen[i]: the candidate in slot i; its code and parent are those of
        // candidate origin[i] (itself unless a duplicate took over).
        int chosen[kPaths], origin[kPaths];
        uint64_t chosen_cost[kPaths];
        int chosen_count = count < kPaths ? count : kPaths;
        if (cost_bits < kPackedCostLimit && !any_equal_keys(cand_key)) {
            uint64_t top[kPaths] = {kNoPath, kNoPath, kNoPath, kNoPath};
            for (int k = 0; k < count; ++k) {
                uint64_t v = cand_cost[k] << 4 | static_cast<uint64_t>(k);
                for (int i = 0; i < kPaths; ++i) {
                    const uint64_t lo = v < top[i] ? v : top[i];
                    v = v < top[i] ? top[i] : v;
                    top[i] = lo;
                }
            }
            for (int i = 0; i < kPaths; ++i) {
                chosen[i] = origin[i] = static_cast<int>(top[i] & 15);
                chosen_cost[i] = top[i] >> 4;
            }
        } else {
            int from[kCandidates];
            bool folded[kCandidates];
            for (int k = 0; k < count; ++k) cand_cost[k] = saturate(cand_cost[k]);
            for (int k = 0; k < count; ++k) {
                from[k] = k;
                const int lead = lowest_bit(key_matches(cand_key, cand_key[k]));
                // Only a strictly lower cost takes over code and parent.
                const bool better = cand_cost[k] < cand_cost[lead];
                cand_cost[lead] = better ? cand_cost[k] : cand_cost[lead];
                from[lead] = better ? k : from[lead];
                folded[k] = lead != k;
            }
            chosen_count = 0;
            uint64_t best_cost[kPaths] = {kNoPath, kNoPath, kNoPath, kNoPath};
            int best[kPaths] = {0, 0, 0, 0};
            for (int k = 0; k < count; ++k) {
                const uint64_t v = folded[k] ? kNoPath : cand_cost[k];
                chosen_count += !folded[k];
                // Goes after every entry of equal cost.
                const bool b0 = v < best_cost[0], b1 = v < best_cost[1], b2 = v < best_cost[2],
                           b3 = v < best_cost[3];
                best_cost[3] = b2 ? best_cost[2] : (b3 ? v : best_cost[3]);
                best[3] = b2 ? best[2] : (b3 ? k : best[3]);
                best_cost[2] = b1 ? best_cost[1] : (b2 ? v : best_cost[2]);
                best[2] = b1 ? best[1] : (b2 ? k : best[2]);
                best_cost[1] = b0 ? best_cost[0] : (b1 ? v : best_cost[1]);
                best[1] = b0 ? best[0] : (b1 ? k : best[1]);
                best_cost[0] = b0 ? v : best_cost[0];
                best[0] = b0 ? k : best[0];
            }
            if (chosen_count > kPaths) chosen_count = kPaths;
            for (int i = 0; i < kPaths; ++i) {
                chosen[i] = best[i];
                origin[i] = from[best[i]];
                chosen_cost[i] = best_cost[i];
            }
        }

        // The trace bytes go out last, one row per store: byte stores may
        // alias anything and would force every value above to be reloaded.
        uint32_t parents = 0, trace_codes = 0;
        NIBWELL_ASSERT(chosen_count >= 1 && chosen_count <= kPaths);
        for (int i = 0; i < chosen_count; ++i) {
            NIBWELL_ASSERT(origin[i] >= 0 && origin[i] < count && chosen[i] < count);
            const int o = origin[i], lo = kParentOf[o],
                      mo = window_first[lo] + o - candidate_of(lo, 0);
            parents |= static_cast<uint32_t>(8 * lo) << (8 * i);
            trace_codes |= static_cast<uint32_t>(sorted_code[path_step[lo]][mo]) << (8 * i);
        }
        for (int i = 0; i < chosen_count; ++i) {
            path_pred[i] = cand_pred[chosen[i]];
            path_step[i] = cand_step[chosen[i]];
            path_cost[i] = chosen_cost[i];
        }
        store_row(row_parent, parents);
        store_row(row_code, trace_codes);
        path_count = chosen_count;
    }

    // Each trace row is read whole, at an address that does not wait for the
    // path, so the only chain from one sample to the one before is the shift
    // that picks the parent: the parents are stored as 8 * slot, the shift
    // that selects a slot's byte of the row.
    unsigned shift = 0;
    for (int64_t j = n - 1; j >= 0; --j) {
        const uint32_t parent_row = load_row(trace_parent + static_cast<size_t>(j) * kPaths);
        const uint32_t code_row = load_row(trace_code + static_cast<size_t>(j) * kPaths);
        codes[j] = static_cast<uint8_t>(code_row >> shift);
        shift = (parent_row >> shift) & 0xffu;
    }
    return beam_path{path_pred[0], path_step[0], static_cast<int64_t>(path_cost[0])};
}

}  // namespace

bool beam_keys_collide(const int32_t *keys) {
    return any_equal_keys(keys);
}

int beam_bracket(int step_index, int32_t x) {
    return count_below(step_index, x);
}

bool beam_lanes_available(beam_lanes lanes) {
    switch (lanes) {
        case beam_lanes::none:
            return true;
        case beam_lanes::sse2:
#if defined(NIBWELL_SSE2)
            return true;
#else
            return false;
#endif
        case beam_lanes::sse41:
#if defined(NIBWELL_SSE41_TARGET)
            __builtin_cpu_init();  // a no-op once the library's constructors have run
            return __builtin_cpu_supports("sse4.1") != 0;
#else
            return false;
#endif
    }
    return false;
}

int32_t encode_beam4(const int32_t *samples, int64_t count, int32_t predictor, int32_t step_index,
                     int64_t chunk, uint8_t *codes, int32_t *state_out) {
    const beam_lanes lanes = beam_lanes_available(beam_lanes::sse41)  ? beam_lanes::sse41
                             : beam_lanes_available(beam_lanes::sse2) ? beam_lanes::sse2
                                                                      : beam_lanes::none;
    return encode_beam4_using(lanes, samples, count, predictor, step_index, chunk, codes,
                              state_out);
}

int32_t encode_beam4_using(beam_lanes lanes, const int32_t *samples, int64_t count,
                           int32_t predictor, int32_t step_index, int64_t chunk, uint8_t *codes,
                           int32_t *state_out) {
    if (static_cast<uint32_t>(step_index) > kMaxStep || chunk < 1) return IMA_ERR_ARG;
    init_tables();

    const int64_t length = chunk > count ? (count > 0 ? count : 1) : chunk;
    // A trace size that size_t cannot hold is refused like a failed request,
    // never wrapped into a small buffer. Within it, trace offsets are size_t,
    // so no chunk length is too long for the addressing.
    if (static_cast<uint64_t>(length) > SIZE_MAX / kPaths) return IMA_ERR_NOMEM;
    const size_t bytes = static_cast<size_t>(length) * kPaths;
    uint8_t *trace_parent = static_cast<uint8_t *>(work_alloc(bytes));
    uint8_t *trace_code = static_cast<uint8_t *>(work_alloc(bytes));
    if (!trace_parent || !trace_code) {
        work_free(trace_parent);
        work_free(trace_code);
        return IMA_ERR_NOMEM;
    }

    beam_path state{predictor, step_index, 0};
    for (int64_t e = 0; e < count;) {
        const int64_t n = count - e < length ? count - e : length;
        state = encode_chunk(samples + e, n, state, codes + e, trace_parent, trace_code, lanes);
        e += n;
    }

    work_free(trace_parent);
    work_free(trace_code);
    state_out[0] = state.predictor;
    state_out[1] = state.step_index;
    return IMA_OK;
}

}  // namespace nibwell
