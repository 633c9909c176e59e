// The beam encoder's common sample in SIMD lanes: SSE2, and SSE4.1 where the processor has it.
#include "beam_lanes.h"

#include <cstddef>

#if defined(NIBWELL_SSE2)

namespace nibwell {

namespace {

using namespace beam;

// The common sample, in SIMD lanes: four live paths in the rows of beam_rows
// (step index below kBeamShortRows), a sample within 16 bits, path costs within
// 2^25 of the cheapest and candidate costs within 2^26. Candidate
// candidate_of(l, w) sits in lane 4 l + w, lane w of row l; lane 3 of a row
// holds the window's fourth word, read with the others but not a candidate.
// Lanes rank the candidates as their creation order does. Costs are exact
// relative to path 0, and the ranking key (cost - base) * 16 + lane stays
// below 2^30. Offset by 2^23, such a key is the bit pattern of a positive
// normal float, and floats order like their patterns, so one minps or maxps
// is a compare-exchange of four keys.
constexpr int32_t kFastCostRange = 1 << 25;
constexpr int32_t kFastCandidateRange = 1 << 26;
constexpr int32_t kFloatOffset = 1 << 23;
constexpr int32_t kFloatNoCandidate = 0x7f000000;  // above every fast key
// Added to a path's cost * 16 (below 2^29) in lane 3: above every fast key,
// below kFloatNoCandidate.
constexpr int32_t kFloatFiller = 0x50000000;

inline void exchange(__m128 &a, __m128 &b) {
    const __m128 lo = _mm_min_ps(a, b);
    b = _mm_max_ps(a, b);
    a = lo;
}

// The four lowest of two ascending rows, ascending: the lane-wise minimum of
// one row against the other reversed holds them as a bitonic sequence, which
// two half-cleaner stages sort.
inline __m128 lowest_four(__m128 a, __m128 b) {
    const __m128 l = _mm_min_ps(a, _mm_shuffle_ps(b, b, _MM_SHUFFLE(0, 1, 2, 3)));
    const __m128 ls = _mm_shuffle_ps(l, l, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128 v = _mm_shuffle_ps(_mm_min_ps(l, ls), _mm_max_ps(l, ls), _MM_SHUFFLE(1, 0, 1, 0));
    const __m128 vs = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
    const __m128 w = _mm_shuffle_ps(_mm_min_ps(v, vs), _mm_max_ps(v, vs), _MM_SHUFFLE(2, 0, 2, 0));
    return _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 1, 2, 0));
}

// The four lowest of the keys of four rows (three candidates and a filler
// each), ascending. Sorting the columns first makes each column, transposed,
// an ascending row; the filler column drops out.
inline __m128i lowest_four_of_rows(const __m128i *rows) {
    __m128 a = _mm_castsi128_ps(rows[0]), b = _mm_castsi128_ps(rows[1]);
    __m128 c = _mm_castsi128_ps(rows[2]), d = _mm_castsi128_ps(rows[3]);
    exchange(a, b);
    exchange(c, d);
    exchange(a, c);
    exchange(b, d);
    exchange(b, c);
    const __m128 ab_lo = _mm_unpacklo_ps(a, b), cd_lo = _mm_unpacklo_ps(c, d);
    const __m128 ab_hi = _mm_unpackhi_ps(a, b), cd_hi = _mm_unpackhi_ps(c, d);
    const __m128 col0 = _mm_movelh_ps(ab_lo, cd_lo), col1 = _mm_movehl_ps(cd_lo, ab_lo);
    const __m128 col2 = _mm_movelh_ps(ab_hi, cd_hi);
    return _mm_castps_si128(lowest_four(lowest_four(col0, col1), col2));
}

// The selection network in float lanes, for any SSE2 processor.
struct float_network {
    static __m128i lowest_four(const __m128i *rows) { return lowest_four_of_rows(rows); }
};

#if defined(NIBWELL_SSE41_TARGET)
// The same network in integer lanes (the keys are positive, so they order as
// signed integers too): min and max there need SSE4.1, but take their operands
// straight from the shuffles, which the float lanes reach one cycle later.
struct int_network {
    NIBWELL_SSE41_TARGET static void exchange(__m128i &a, __m128i &b) {
        const __m128i lo = _mm_min_epi32(a, b);
        b = _mm_max_epi32(a, b);
        a = lo;
    }
    NIBWELL_SSE41_TARGET static __m128i lowest_four(__m128i a, __m128i b) {
        const __m128i l = _mm_min_epi32(a, _mm_shuffle_epi32(b, _MM_SHUFFLE(0, 1, 2, 3)));
        const __m128i ls = _mm_shuffle_epi32(l, _MM_SHUFFLE(1, 0, 3, 2));
        const __m128i v = _mm_unpacklo_epi64(_mm_min_epi32(l, ls), _mm_max_epi32(l, ls));
        const __m128i vs = _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1));
        // Lanes 0 and 1 of the max are equal, as are 2 and 3.
        return _mm_blend_epi16(_mm_min_epi32(v, vs), _mm_max_epi32(v, vs), 0xcc);
    }
    NIBWELL_SSE41_TARGET static __m128i lowest_four(const __m128i *rows) {
        __m128i a = rows[0], b = rows[1], c = rows[2], d = rows[3];
        exchange(a, b);
        exchange(c, d);
        exchange(a, c);
        exchange(b, d);
        exchange(b, c);
        const __m128i ab_lo = _mm_unpacklo_epi32(a, b), cd_lo = _mm_unpacklo_epi32(c, d);
        const __m128i ab_hi = _mm_unpackhi_epi32(a, b), cd_hi = _mm_unpackhi_epi32(c, d);
        const __m128i col0 = _mm_unpacklo_epi64(ab_lo, cd_lo),
                      col1 = _mm_unpackhi_epi64(ab_lo, cd_lo);
        const __m128i col2 = _mm_unpacklo_epi64(ab_hi, cd_hi);
        return lowest_four(lowest_four(col0, col1), col2);
    }
};
#endif

// Ranking key of lane 4 l + w before its cost is added: the lane number and
// the float offset in lanes 0 .. 2, the filler in lane 3.
alignas(16) constexpr int32_t kFastRank[kPaths][4] = {
    {kFloatOffset + 0, kFloatOffset + 1, kFloatOffset + 2, kFloatFiller},
    {kFloatOffset + 4, kFloatOffset + 5, kFloatOffset + 6, kFloatFiller},
    {kFloatOffset + 8, kFloatOffset + 9, kFloatOffset + 10, kFloatFiller},
    {kFloatOffset + 12, kFloatOffset + 13, kFloatOffset + 14, kFloatFiller}};

// The four paths while the fast path runs.
struct fast_paths {
    // Lane l: path l's state as a window word, the predictor in bits 0 .. 15
    // and the step index in bits 16 .. 23 (a code above them is ignored).
    __m128i words;
    // Lane l: path l's cost minus base, below 2^26 (a sample runs only while
    // it is below 2^25).
    __m128i rel;
    uint64_t base;                // cost of path 0
    const beam_row *row[kPaths];  // &beam_rows[step index of path l]
};

// Takes the general path's four paths, if their costs fit the fast path.
inline bool enter_fast(const int32_t *pred, const int32_t *step, const uint64_t *cost,
                       fast_paths &f) {
    // Path costs ascend by slot; the spread must fit a lane.
    const uint64_t spread = cost[kPaths - 1] - cost[0];
    if (spread >= static_cast<uint64_t>(kFastCostRange)) return false;
    alignas(16) uint32_t words[kPaths];
    alignas(16) int32_t rel[kPaths];
    for (int l = 0; l < kPaths; ++l) {
        words[l] = (static_cast<uint32_t>(pred[l]) & 0xffffu) | static_cast<uint32_t>(step[l])
                                                                    << 16;
        rel[l] = static_cast<int32_t>(cost[l] - cost[0]);
        f.row[l] = &beam_rows[step[l]];
    }
    f.words = _mm_load_si128(reinterpret_cast<const __m128i *>(words));
    f.rel = _mm_load_si128(reinterpret_cast<const __m128i *>(rel));
    f.base = cost[0];
    return true;
}

inline void leave_fast(const fast_paths &f, int32_t *pred, int32_t *step, uint64_t *cost) {
    alignas(16) uint32_t words[kPaths];
    alignas(16) int32_t rel[kPaths];
    _mm_store_si128(reinterpret_cast<__m128i *>(words), f.words);
    _mm_store_si128(reinterpret_cast<__m128i *>(rel), f.rel);
    for (int l = 0; l < kPaths; ++l) {
        pred[l] = static_cast<int16_t>(words[l] & 0xffffu);
        step[l] = static_cast<int32_t>((words[l] >> 16) & 0xffu);
        cost[l] = f.base + static_cast<uint32_t>(rel[l]);
    }
}

// The new paths from the lowest four keys: slot i takes the state of
// the candidate in lane top_i & 15 (a word of cand) and the cost in the key.
inline void advance_fast(__m128i top, const uint32_t *w, fast_paths &f) {
    f.words = _mm_setr_epi32(static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1]),
                             static_cast<int32_t>(w[2]), static_cast<int32_t>(w[3]));
    for (int i = 0; i < kPaths; ++i) f.row[i] = &beam_rows[(w[i] >> 16) & 0xffu];
    // Each key shifted down is its cost plus kFloatOffset / 16.
    const __m128i cost = _mm_srli_epi32(top, 4);
    f.base += static_cast<uint32_t>(_mm_cvtsi128_si32(cost)) - (kFloatOffset >> 4);
    f.rel = _mm_sub_epi32(cost, _mm_shuffle_epi32(cost, 0));
}

// Four bytes, lane i from the low byte of 32-bit lane i.
inline uint32_t low_bytes(__m128i v) {
    const __m128i w = _mm_packs_epi32(v, v);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
}

// The selection when the lowest four keys, top, reach a state twice. Merging
// drops only the later candidates of a state, which rank after its first, so
// each of the four whose state a lower one of them reaches is dropped and the
// lowest four are taken again, until they reach four states; then they are
// the four lowest states, each by its first candidate. cand: the candidates'
// words by lane, bits 0 .. 23 naming the state. False when fewer
// than four states are reached.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
bool select_merged(const __m128i *candidate_rows, const uint32_t *cand, __m128i &top) {
    alignas(16) int32_t key[kPaths * 4];
    for (int l = 0; l < kPaths; ++l)
        _mm_store_si128(reinterpret_cast<__m128i *>(key + 4 * l), candidate_rows[l]);
    alignas(16) int32_t t[kPaths];
    _mm_store_si128(reinterpret_cast<__m128i *>(t), top);
    for (;;) {
        // A filler or a dropped candidate among the four: fewer than four states.
        if (t[kPaths - 1] >= kFloatFiller) return false;
        bool dropped = false;
        for (int j = 1; j < kPaths; ++j) {
            for (int i = 0; i < j; ++i) {
                if (((cand[t[i] & 15] ^ cand[t[j] & 15]) << 8) == 0) {
                    key[t[j] & 15] = kFloatNoCandidate;
                    dropped = true;
                    break;
                }
            }
        }
        if (!dropped) break;
        __m128i rows[kPaths];
        for (int l = 0; l < kPaths; ++l)
            rows[l] = _mm_load_si128(reinterpret_cast<const __m128i *>(key + 4 * l));
        _mm_store_si128(reinterpret_cast<__m128i *>(t), lowest_four_of_rows(rows));
    }
    top = _mm_load_si128(reinterpret_cast<const __m128i *>(t));
    return true;
}

// Whether two of the four candidates in top reach the same state.
inline bool repeats_state(__m128i top, const uint32_t *cand, uint32_t &chosen, uint32_t *w) {
    chosen = low_bytes(_mm_and_si128(top, _mm_set1_epi32(15)));
    for (int i = 0; i < kPaths; ++i) w[i] = cand[(chosen >> (8 * i)) & 0xff];
    const __m128i words = _mm_setr_epi32(static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1]),
                                         static_cast<int32_t>(w[2]), static_cast<int32_t>(w[3]));
    const __m128i states = _mm_slli_epi32(words, 8);  // the code shifted out
    const __m128i same = _mm_or_si128(_mm_cmpeq_epi32(states, _mm_shuffle_epi32(states, 0x39)),
                                      _mm_cmpeq_epi32(states, _mm_shuffle_epi32(states, 0x4e)));
    return _mm_movemask_epi8(same) != 0;
}

// One sample on the fast path, if it applies: extends the four paths, selects
// and advances them, and fills the trace row's bytes. Returns false, changing
// nothing, when the sample needs the general path.
template <class network>
inline bool fast_sample(int32_t x, fast_paths &f, uint32_t &parents, uint32_t &trace_codes) {
    if (static_cast<uint32_t>(x) + 32768u > 65535u) return false;
    // Far below INT64_MAX, no sum can reach the saturation of the general path.
    if (f.base >= kPackedCostLimit) return false;
    const __m128i low16 = _mm_set1_epi32(0xffff);
    const __m128i xl = _mm_set1_epi32(x & 0xffff);  // x in the low half of each lane
    const __m128i pred = _mm_and_si128(f.words, low16);
    // x - p for each path, saturated to 16 bits, in both halves of its lane.
    const __m128i diff = _mm_subs_epi16(_mm_or_si128(xl, _mm_slli_epi32(xl, 16)),
                                        _mm_or_si128(pred, _mm_slli_epi32(pred, 16)));
    // Written out, since a shuffle takes a constant.
    const __m128i d[kPaths] = {_mm_shuffle_epi32(diff, 0x00), _mm_shuffle_epi32(diff, 0x55),
                               _mm_shuffle_epi32(diff, 0xaa), _mm_shuffle_epi32(diff, 0xff)};
    const __m128i p[kPaths] = {_mm_shuffle_epi32(pred, 0x00), _mm_shuffle_epi32(pred, 0x55),
                               _mm_shuffle_epi32(pred, 0xaa), _mm_shuffle_epi32(pred, 0xff)};
    const __m128i c[kPaths] = {_mm_shuffle_epi32(f.rel, 0x00), _mm_shuffle_epi32(f.rel, 0x55),
                               _mm_shuffle_epi32(f.rel, 0xaa), _mm_shuffle_epi32(f.rel, 0xff)};
    // The squared error of lanes 0 .. 2 only: lane 3 keeps the path's cost.
    const __m128i three = _mm_setr_epi32(0xffff, 0xffff, 0xffff, 0);
    alignas(16) uint32_t cand[kPaths * 4];
    __m128i v[kPaths], rows[kPaths], costs = _mm_setzero_si128();
    for (int l = 0; l < kPaths; ++l) {
        const beam_row *row = f.row[l];
        // The entries below d at positions 1 .. 13 (the others never are) form
        // the mask (2^first - 1) * 2, first being the window's first position.
        const __m128i *below = reinterpret_cast<const __m128i *>(row->window_below);
        const unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpgt_epi16(d[l], _mm_load_si128(below)),
                                              _mm_cmpgt_epi16(d[l], _mm_load_si128(below + 1)))));
        // The window's words from window[first], addressed from the word
        // before it, since the search gives first + 1.
        const unsigned char *before =
            reinterpret_cast<const unsigned char *>(row) + offsetof(beam_row, window) - 4;
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i *>(
            before + 4 * static_cast<unsigned>(lowest_bit(mask + 2))));
        // Predictor plus delta, saturated: the clamped reconstruction, with
        // the next step index and the code left above it.
        v[l] = _mm_adds_epi16(words, p[l]);
        _mm_store_si128(reinterpret_cast<__m128i *>(cand + 4 * l), v[l]);
        // The error saturates, and then the cost fails the range test below.
        const __m128i e = _mm_subs_epi16(v[l], xl);
        const __m128i cost = _mm_add_epi32(_mm_madd_epi16(e, _mm_and_si128(e, three)), c[l]);
        costs = _mm_or_si128(costs, cost);
        rows[l] = _mm_add_epi32(_mm_slli_epi32(cost, 4),
                                _mm_load_si128(reinterpret_cast<const __m128i *>(kFastRank[l])));
    }
    // Candidates below 2^26, paths below 2^25 (lane 3), rows of beam_rows.
    const __m128i limit = _mm_setr_epi32(kFastCandidateRange - 1, kFastCandidateRange - 1,
                                         kFastCandidateRange - 1, kFastCostRange - 1);
    const __m128i outside =
        _mm_or_si128(_mm_cmpgt_epi32(costs, limit),
                     _mm_cmpgt_epi32(_mm_and_si128(f.words, _mm_set1_epi32(0xff0000)),
                                     _mm_set1_epi32((kBeamShortRows - 1) << 16)));
    if (_mm_movemask_epi8(outside) != 0) return false;

    // A later candidate of a state never costs less than an earlier one: it
    // extends a path in a later slot, which costs no less, and has the same
    // error. Merging candidates of one state therefore only drops the later
    // ones, which rank after the first, so the four lowest keys are the
    // selection whenever they reach four different states.
    __m128i top = network::lowest_four(rows);
    uint32_t chosen, w[kPaths];
    if (__builtin_expect(repeats_state(top, cand, chosen, w), 0)) {
        if (!select_merged(rows, cand, top)) return false;
        repeats_state(top, cand, chosen, w);
    }
    parents = (chosen << 1) & 0x18181818u;  // 8 * (lane / 4), the parent slot, for each slot
    advance_fast(top, w, f);
    // Each candidate is its own origin: the codes sit in the new words.
    trace_codes = low_bytes(_mm_srli_epi32(f.words, 24));
    return true;
}

// Runs the fast path from sample j while it applies, with the paths in
// registers; returns the first sample that it did not encode.
template <class network>
inline int64_t run_fast(const int32_t *samples, int64_t j, int64_t n, fast_paths &paths,
                        uint8_t *trace_parent, uint8_t *trace_code) {
    fast_paths f = paths;
    for (; j < n; ++j) {
        uint32_t parents, trace_codes;
        if (!fast_sample<network>(samples[j], f, parents, trace_codes)) break;
        store_row(trace_parent + j * kPaths, parents);
        store_row(trace_code + j * kPaths, trace_codes);
    }
    paths = f;
    return j;
}

#if defined(__GNUC__)
__attribute__((noinline))
#endif
int64_t
run_fast_sse2(const int32_t *samples, int64_t j, int64_t n, fast_paths &paths,
              uint8_t *trace_parent, uint8_t *trace_code) {
    return run_fast<float_network>(samples, j, n, paths, trace_parent, trace_code);
}

#if defined(NIBWELL_SSE41_TARGET)
// flatten: everything inlined here is compiled for SSE4.1 with it.
NIBWELL_SSE41_TARGET __attribute__((noinline, flatten)) int64_t run_fast_sse41(
    const int32_t *samples, int64_t j, int64_t n, fast_paths &paths, uint8_t *trace_parent,
    uint8_t *trace_code) {
    return run_fast<int_network>(samples, j, n, paths, trace_parent, trace_code);
}

NIBWELL_SSE41_TARGET __attribute__((noinline)) __m128i lowest_four_sse41(const __m128i *rows) {
    return int_network::lowest_four(rows);
}
#endif

}  // namespace

int64_t run_lanes(beam_lanes lanes, const int32_t *samples, int64_t j, int64_t n, int32_t *pred,
                  int32_t *step, uint64_t *cost, uint8_t *trace_parent, uint8_t *trace_code) {
    NIBWELL_ASSERT(j < n);
    fast_paths fast;
    if (!enter_fast(pred, step, cost, fast)) return j;
#if defined(NIBWELL_SSE41_TARGET)
    const int64_t done = lanes == beam_lanes::sse41
                             ? run_fast_sse41(samples, j, n, fast, trace_parent, trace_code)
                             : run_fast_sse2(samples, j, n, fast, trace_parent, trace_code);
#else
    (void)lanes;
    const int64_t done = run_fast_sse2(samples, j, n, fast, trace_parent, trace_code);
#endif
    leave_fast(fast, pred, step, cost);
    return done;
}

bool beam_select_fast(const int32_t *keys, const uint32_t *costs, int *chosen, beam_lanes lanes) {
    __m128i rows[kPaths];
    alignas(16) uint32_t cand[kPaths * 4] = {};
    for (int l = 0; l < kPaths; ++l) {
        const uint32_t *c = costs + candidate_of(l, 0);
        const __m128i cost = _mm_setr_epi32(static_cast<int32_t>(c[0]), static_cast<int32_t>(c[1]),
                                            static_cast<int32_t>(c[2]), 0);
        rows[l] = _mm_add_epi32(_mm_slli_epi32(cost, 4),
                                _mm_load_si128(reinterpret_cast<const __m128i *>(kFastRank[l])));
        for (int w = 0; w < kWindow; ++w)
            cand[4 * l + w] = static_cast<uint32_t>(keys[candidate_of(l, w)]);
    }
#if defined(NIBWELL_SSE41_TARGET)
    __m128i top =
        lanes == beam_lanes::sse41 ? lowest_four_sse41(rows) : float_network::lowest_four(rows);
#else
    (void)lanes;
    __m128i top = float_network::lowest_four(rows);
#endif
    uint32_t k, w[kPaths];
    if (repeats_state(top, cand, k, w) && !select_merged(rows, cand, top)) return false;
    repeats_state(top, cand, k, w);
    for (int i = 0; i < kPaths; ++i)
        chosen[i] = candidate_of_lane(static_cast<int>((k >> (8 * i)) & 0xff));
    return true;
}

}  // namespace nibwell

#endif  // NIBWELL_SSE2
