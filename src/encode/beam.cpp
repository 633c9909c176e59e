// Beam encoder: the four cheapest paths per sample, traced back every chunk.
#include "beam.h"

#include <cstddef>
#include <cstring>

#include "nibwell.h"
#include "tables/heap.h"
#include "tables/tables.h"

#if defined(NIBWELL_SSE2)
#include <emmintrin.h>
#if defined(__GNUC__)
#include <smmintrin.h>
// The SSE4.1 kernel is compiled beside the SSE2 one and chosen at run time.
#define NIBWELL_SSE41_TARGET __attribute__((target("sse4.1")))
#endif
#endif

namespace nibwell {

namespace {

constexpr int kPaths = 4;
constexpr int kWindow = 3;  // sorted positions examined around the bracket
constexpr int kCandidates = kPaths * kWindow;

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

inline int lowest_bit(unsigned m) {  // m != 0
#if defined(__GNUC__)
    return __builtin_ctz(m);
#else
    int k = 0;
    while (!(m & 1u)) m >>= 1, ++k;
    return k;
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

// Costs below this leave four bits for the candidate number in a 64-bit
// ranking key (cost, then creation order).
constexpr uint64_t kPackedCostLimit = uint64_t{1} << 59;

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

// Writes four trace bytes, entry i from bits 8 i .. 8 i + 7.
inline void store_row(uint8_t *row, uint32_t bytes) {
    for (int i = 0; i < kPaths; ++i) row[i] = static_cast<uint8_t>(bytes >> (8 * i));
}

// Reads four trace bytes, entry i into bits 8 i .. 8 i + 7, in one load.
inline uint32_t load_row(const uint8_t *row) {
    uint32_t bytes;
    std::memcpy(&bytes, row, sizeof bytes);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    bytes = __builtin_bswap32(bytes);
#endif
    return bytes;
}

constexpr int kParentOf[kCandidates] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};

#if defined(NIBWELL_SSE2)
// The common sample, in SIMD lanes: four live paths in the rows of beam_rows
// (step index below kBeamShortRows), a sample within 16 bits, path costs within
// 2^25 of the cheapest and candidate costs within 2^26. Candidate k = 4 l + w
// extends path l by position w of its window and sits in lane w of row l;
// lane 3 holds the window's fourth word, read with the others but not a
// candidate. 4 l + w orders the candidates as their creation does. Costs are
// exact relative to path 0, and the ranking key (cost - base) * 16 + k stays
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

// Ranking key of candidate 4 l + w before its cost is added: the candidate
// number and the float offset in lanes 0 .. 2, the filler in lane 3.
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
// candidate top_i & 15 (a word of cand) and the cost in the key.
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
// words by candidate number, bits 0 .. 23 naming the state. False when fewer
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
    parents = (chosen << 1) & 0x18181818u;  // 8 * (k / 4) for each slot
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
#endif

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

    // Candidate k = 3 l + w extends path l by position w of its window. Keys
    // name the state reached, r * 256 + t:
    // equal exactly when the states are, like state_key, but cheaper to form.
    // One spare entry: a path's candidates are written four at a time.
    alignas(16) int32_t cand_key[kCandidates + 1];
    uint64_t cand_cost[kCandidates + 1];
    int32_t cand_pred[kCandidates + 1], cand_step[kCandidates + 1];
#if defined(NIBWELL_SSE2)
    fast_paths fast;
#else
    (void)lanes;
#endif
    int window_first[kPaths];

    uint8_t *row_parent = trace_parent;
    uint8_t *row_code = trace_code;
    for (int64_t j = 0; j < n; ++j, row_parent += kPaths, row_code += kPaths) {
        int32_t x = samples[j];
#if defined(NIBWELL_SSE2)
        if (lanes != beam_lanes::none && path_count == kPaths &&
            enter_fast(path_pred, path_step, path_cost, fast)) {
#if defined(NIBWELL_SSE41_TARGET)
            const int64_t done = lanes == beam_lanes::sse41
                                     ? run_fast_sse41(samples, j, n, fast, trace_parent, trace_code)
                                     : run_fast_sse2(samples, j, n, fast, trace_parent, trace_code);
#else
            const int64_t done = run_fast_sse2(samples, j, n, fast, trace_parent, trace_code);
#endif
            leave_fast(fast, path_pred, path_step, path_cost);
            if (done == n) break;
            // The sample that the fast path declined, on the general path.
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
            window_first[l] = first;
            extend_path(p, s, c, first, x, l * kWindow, cand_key, cand_cost, cand_pred, cand_step,
                        cost_bits);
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
        for (int i = 0; i < chosen_count; ++i) {
            const int o = origin[i], lo = kParentOf[o], mo = window_first[lo] + o - lo * kWindow;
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

#if defined(NIBWELL_SSE2)
bool beam_select_fast(const int32_t *keys, const uint32_t *costs, int *chosen, beam_lanes lanes) {
    __m128i rows[kPaths];
    alignas(16) uint32_t cand[kPaths * 4] = {};
    for (int l = 0; l < kPaths; ++l) {
        const uint32_t *c = costs + l * kWindow;
        const __m128i cost = _mm_setr_epi32(static_cast<int32_t>(c[0]), static_cast<int32_t>(c[1]),
                                            static_cast<int32_t>(c[2]), 0);
        rows[l] = _mm_add_epi32(_mm_slli_epi32(cost, 4),
                                _mm_load_si128(reinterpret_cast<const __m128i *>(kFastRank[l])));
        for (int w = 0; w < kWindow; ++w)
            cand[4 * l + w] = static_cast<uint32_t>(keys[l * kWindow + w]);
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
    // Candidate 4 l + w is the (3 l + w)-th created.
    for (int i = 0; i < kPaths; ++i) {
        const int c = static_cast<int>((k >> (8 * i)) & 0xff);
        chosen[i] = c - c / 4;
    }
    return true;
}
#endif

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
