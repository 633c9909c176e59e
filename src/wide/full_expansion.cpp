// Full expansion: every code of every survivor, merged by state in key order.
#include "full_expansion.h"

#include <cstring>

#include "radix.h"
#include "step_groups.h"

namespace nibwell {

void expand_row(int32_t p, int32_t s, double parent, int32_t x, double w, int32_t *r, double *v) {
    const int32_t *delta = delta_table[s];
#if defined(NIBWELL_SSE2)
    // Only the starting predictor can lie outside 16 bits; inside, p + delta
    // fits in 32 bits and the saturating pack to 16 bits is the clamp.
    if (p >= -32768 && p <= 32767) {
        const __m128i pv = _mm_set1_epi32(p);
        const __m128i *d = reinterpret_cast<const __m128i *>(delta);
        for (int h = 0; h < 2; ++h) {
            const __m128i lo = _mm_add_epi32(pv, _mm_loadu_si128(d + 2 * h));
            const __m128i hi = _mm_add_epi32(pv, _mm_loadu_si128(d + 2 * h + 1));
            const __m128i packed = _mm_packs_epi32(lo, hi);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(r + 8 * h),
                             _mm_srai_epi32(_mm_unpacklo_epi16(packed, packed), 16));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(r + 8 * h + 4),
                             _mm_srai_epi32(_mm_unpackhi_epi16(packed, packed), 16));
        }
        // r and x are exact doubles and their difference is exact, so this
        // is the cost of candidate_cost in the same order of operations.
        const __m128d xv = _mm_set1_pd(static_cast<double>(x));
        const __m128d wv = _mm_set1_pd(w);
        const __m128d cv = _mm_set1_pd(parent);
        for (int c = 0; c < kCodeCount; c += 2) {
            const __m128i rr = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(r + c));
            const __m128d e = _mm_sub_pd(_mm_cvtepi32_pd(rr), xv);
            _mm_storeu_pd(v + c, _mm_add_pd(cv, _mm_mul_pd(_mm_mul_pd(e, e), wv)));
        }
        return;
    }
#endif
    for (int c = 0; c < kCodeCount; ++c) {
        r[c] = reconstruct(p, delta[c]);
        v[c] = candidate_cost(parent, r[c], x, w);
    }
}

namespace {

// expand_full merges arrivals at the same state by sorting them rather than
// through the hash index: a stable sort of all arrivals by key puts each
// state's arrivals side by side, in arrival order (the order insert_candidate
// would see them in), and leaves the states in the key order that the
// selection needs next. One radix sort of the arrivals replaces a probe per
// arrival and a second sort of the merged states.
//
// Arrival a = make_tag(survivor, code), which is also the tag it carries.
// Its rows are the workspace's full_space.

// The bits of an arrival's mark.
constexpr uint8_t kNotHead = 1;    // a later arrival, merged into its state's head
constexpr uint8_t kTieMark = 2;    // a head: its lowest cost came from two parents
constexpr uint8_t kMergedTag = 4;  // a head: merged_tag holds its state's tag

// A later arrival's note: where its key's run starts (its head's sorted
// place) and its own sorted place, both below 1,024.
inline uint32_t later_note(uint32_t run, uint32_t place) {
    return run << 16 | place;
}
inline uint32_t note_run(uint32_t note) {
    return note >> 16;
}
inline uint32_t note_place(uint32_t note) {
    return note & 0xFFFF;
}

// Survivor count from which expand_full merges by sorting (below it the
// sort's fixed costs, the digit counters and their sums, outweigh the probes).
constexpr int kSortedMergeFrom = 8;

// An arrival is the position part of its sort entry.
constexpr int kArrivalBits = kPositionBits;
constexpr uint64_t kArrivalMask = kPositionMask;
// Reconstruction spans up to which the key order takes one radix pass (see
// entries_by_step); a pass's buckets go up to this many.
constexpr int kStepOrderSpan = kOnePassSpan;

// Keys, less base, of survivor row i.
void arrival_keys(full_space &rows, int i, uint32_t base) {
    const int a0 = i * kCodeCount;
#if defined(NIBWELL_SSE2)
    // Reconstructions are clamped and step indices below 89, so both fit 16
    // bits and one multiply-add of the pair (r, s) by (89, 1) is r * 89 + s.
    const __m128i *r = reinterpret_cast<const __m128i *>(rows.r + a0);
    const __m128i *s = reinterpret_cast<const __m128i *>(rows.step + a0);
    __m128i *k = reinterpret_cast<__m128i *>(rows.key + a0);
    const __m128i weights = _mm_set1_epi32(kStepCount | 1 << 16);
    const __m128i offset =
        _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(kStateKeyOffset) - base));
    for (int h = 0; h < 2; ++h) {
        const __m128i rp =
            _mm_packs_epi32(_mm_loadu_si128(r + 2 * h), _mm_loadu_si128(r + 2 * h + 1));
        const __m128i sp =
            _mm_packs_epi32(_mm_loadu_si128(s + 2 * h), _mm_loadu_si128(s + 2 * h + 1));
        _mm_storeu_si128(
            k + 2 * h, _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(rp, sp), weights), offset));
        _mm_storeu_si128(
            k + 2 * h + 1,
            _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(rp, sp), weights), offset));
    }
#else
    for (int a = a0; a < a0 + kCodeCount; ++a)
        rows.key[a] = static_cast<uint32_t>(state_key(rows.r[a], rows.step[a])) - base;
#endif
}

// The sort entries key << 10 | a, in arrival order. 32-bit entries serve
// whenever the keys span below 2^22 (all but the widest spreads of
// predictors), halving what the sort moves.
inline void build_entries(const uint32_t *key, int n, uint32_t *entry) {
#if defined(NIBWELL_SSE2)
    __m128i at = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i four = _mm_set1_epi32(4);
    for (int a = 0; a < n; a += 4, at = _mm_add_epi32(at, four)) {
        const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i *>(key + a));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(entry + a),
                         _mm_or_si128(_mm_slli_epi32(k, kArrivalBits), at));
    }
#else
    for (int a = 0; a < n; ++a) entry[a] = key[a] << kArrivalBits | static_cast<uint32_t>(a);
#endif
}

inline void build_entries(const uint32_t *key, int n, uint64_t *entry) {
    for (int a = 0; a < n; ++a)
        entry[a] = uint64_t{key[a]} << kArrivalBits | static_cast<uint64_t>(a);
}

#if defined(NIBWELL_SSE2)
// One count for each of the eight 16-bit lanes of d.
inline void count_lanes(uint16_t *count, __m128i d) {
    ++count[_mm_extract_epi16(d, 0)];
    ++count[_mm_extract_epi16(d, 1)];
    ++count[_mm_extract_epi16(d, 2)];
    ++count[_mm_extract_epi16(d, 3)];
    ++count[_mm_extract_epi16(d, 4)];
    ++count[_mm_extract_epi16(d, 5)];
    ++count[_mm_extract_epi16(d, 6)];
    ++count[_mm_extract_epi16(d, 7)];
}

// Both digit counts of the sixteen keys of one row, taken while they are at
// hand (two passes' worth, digits below 2^10, so eight to a vector). The
// high digit is counted in two copies, by parity, as neighbours of a row
// often share it and would otherwise chain through one counter.
void count_row_digits(const uint32_t *key, int width, uint32_t mask, uint16_t (*count)[kDigitSlots],
                      uint16_t *high_odd) {
    const __m128i m = _mm_set1_epi32(static_cast<int32_t>(mask));
    const __m128i w = _mm_cvtsi32_si128(width);
    const __m128i *k = reinterpret_cast<const __m128i *>(key);
    for (int h = 0; h < 2; ++h) {
        const __m128i a = _mm_loadu_si128(k + 2 * h), b = _mm_loadu_si128(k + 2 * h + 1);
        const __m128i lo = _mm_packs_epi32(_mm_and_si128(a, m), _mm_and_si128(b, m));
        const __m128i hi = _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(a, w), m),
                                           _mm_and_si128(_mm_srl_epi32(b, w), m));
        uint16_t *high = count[1];
        count_lanes(count[0], lo);
        ++high[_mm_extract_epi16(hi, 0)];
        ++high_odd[_mm_extract_epi16(hi, 1)];
        ++high[_mm_extract_epi16(hi, 2)];
        ++high_odd[_mm_extract_epi16(hi, 3)];
        ++high[_mm_extract_epi16(hi, 4)];
        ++high_odd[_mm_extract_epi16(hi, 5)];
        ++high[_mm_extract_epi16(hi, 6)];
        ++high_odd[_mm_extract_epi16(hi, 7)];
    }
}
#endif

// Digit counts of the keys for every pass at once (they do not depend on
// the order of the entries). Counts fit 16 bits: at most 1,024.
template <int kPasses>
void count_digits(const uint32_t *key, int n, int width, uint32_t mask,
                  uint16_t (*count)[kDigitSlots]) {
    for (int i = 0; i < n; ++i) {
        const uint32_t d = key[i];
        ++count[0][d & mask];
        if (kPasses > 1) ++count[1][(d >> width) & mask];
        if (kPasses > 2) ++count[2][d >> (2 * width)];
    }
}

// A later arrival a at the state whose first arrival is h: merge_arrival's
// rule, on the head's merged cost, tag and tie.
inline void merge_into_head(full_space &rows, uint32_t h, uint32_t a) {
    const uint8_t mk = rows.mark[h];
    uint32_t tag = mk & kMergedTag ? rows.merged_tag[h] : h;
    double cost = rows.v[h];
    const double v = rows.v[a];
    uint32_t tie = (mk & kTieMark) != 0;
    if (cost > v) {
        cost = v;
        tag = a;
        tie = 0;
    } else if (v == cost &&
               tag_parent(static_cast<int32_t>(tag)) != tag_parent(static_cast<int32_t>(a))) {
        tie = 1;
    }
    rows.v[h] = cost;
    rows.merged_tag[h] = static_cast<uint16_t>(tag);
    rows.mark[h] = static_cast<uint8_t>((tie ? kTieMark : 0) | (tag != h ? kMergedTag : 0));
    rows.mark[a] = kNotHead;
}

// Walks the entries in key order: every state's first arrival goes to
// rows.head, later arrivals merge into it. Returns the number of states.
// Equal keys (entry >> 10) are one state's arrivals, in arrival order. Heads
// are listed without a branch (which state an arrival reaches is not
// predictable); the later arrivals, about one in ten, are noted and merged
// after.
// With kSparse, for spans too wide for one pass, where states rarely merge
// and a branch on the head predicts well, the heads are listed with one.
template <bool kSparse, typename E>
int list_heads(full_space &rows, int n, const E *entry) {
    NIBWELL_ASSERT(n >= kSortedMergeFrom * kCodeCount && n <= kMaxCandidates);
    std::memset(rows.mark, 0, static_cast<size_t>(n));
    int j = 0, later = 0;
    uint32_t run = 0;  // where the current key's run starts: its state's first arrival
    E last = static_cast<E>(~E{0});
    for (int q = 0; q < n; ++q) {
        const E e = entry[q];
        const int head = (e >> kArrivalBits) != last;
        last = e >> kArrivalBits;
        run = head ? static_cast<uint32_t>(q) : run;
        if (kSparse) {
            if (head)
                rows.head[j++] = static_cast<uint16_t>(e & kArrivalMask);
            else
                rows.later[later++] = later_note(run, static_cast<uint32_t>(q));
            continue;
        }
        rows.head[j] = static_cast<uint16_t>(e & kArrivalMask);
        rows.later[later] = later_note(run, static_cast<uint32_t>(q));
        j += head;
        later += 1 - head;
    }
    for (int l = 0; l < later; ++l) {
        const uint32_t at = rows.later[l];
        merge_into_head(rows, static_cast<uint32_t>(entry[note_run(at)] & kArrivalMask),
                        static_cast<uint32_t>(entry[note_place(at)] & kArrivalMask));
    }
    return j;
}

// Sorts the entries (each radix pass by one digit of the key) and lists the
// states' heads. Returns the number of states.
template <typename E>
int merge_in_key_order(full_space &rows, int n, E *entry, E *other, int passes, int width,
                       uint32_t mask, uint16_t (*count)[kDigitSlots], int buckets) {
    NIBWELL_ASSERT(n >= kSortedMergeFrom * kCodeCount && n <= kMaxCandidates);
    build_entries(rows.key, n, entry);
    const uint32_t first = rows.key[0];
    for (int pass = 0; pass < passes; ++pass) {
        // A digit that every entry shares leaves the order as it is.
        if (count[pass][(first >> (width * pass)) & mask] == n) continue;
        radix_pass<kDigitSlots>(entry, other, n, kArrivalBits + width * pass, mask, count[pass],
                                rows.end, buckets);
        E *t = entry;
        entry = other;
        other = t;
    }
    return list_heads<true>(rows, n, entry);
}

// Where the reconstructions span at most kStepOrderSpan values, the key
// order takes one radix pass. The entries (r - lo) << 17 | step << 10 | a
// order as the keys do (step indices take 7 bits), and they can be laid out
// in ascending step order, arrival order within a step, without a pass: a
// survivor's sixteen next step indices come in five groups known from its
// own step alone (codes 0-3 and 8-11, then 4 and 12, 5 and 13, 6 and 14, 7
// and 15). The one stable pass by r - lo then leaves them in key order,
// equal keys in arrival order. Where groups of one survivor share a step
// (at the top clamp of the step index) its codes there are not in code
// order, but two of them reach one state only when both reconstructions
// clamp to the same limit, that is both codes lie in 0-7 or both in 8-15,
// and those keep code order.
constexpr int kStepShift = kArrivalBits;
constexpr int kSpanShift = kArrivalBits + 7;  // step indices take 7 bits

// r - lo of one row, counted; values below kStepOrderSpan.
inline void count_row_predictors(const int32_t *r, int32_t lo, uint16_t *count) {
#if defined(NIBWELL_SSE2)
    const __m128i l = _mm_set1_epi32(lo);
    const __m128i *v = reinterpret_cast<const __m128i *>(r);
    for (int h = 0; h < 2; ++h) {
        const __m128i d = _mm_packs_epi32(_mm_sub_epi32(_mm_loadu_si128(v + 2 * h), l),
                                          _mm_sub_epi32(_mm_loadu_si128(v + 2 * h + 1), l));
        count_lanes(count, d);
    }
#else
    for (int c = 0; c < kCodeCount; ++c) ++count[r[c] - lo];
#endif
}

// The entries of every arrival in ascending step order, arrival order
// within a step (see kStepOrderSpan).
void entries_by_step(const full_space &rows, const survivor_set &survivors, int32_t lo,
                     uint32_t *entry) {
    const int m = survivors.count;
    uint16_t start[kStepCount];
    const uint16_t sum = step_starts(survivors, start);
    NIBWELL_ASSERT(sum == m * kCodeCount);
    for (int i = 0; i < m; ++i) {
        const int a0 = i * kCodeCount;
        alignas(16) uint32_t e[kCodeCount];
#if defined(NIBWELL_SSE2)
        const __m128i l = _mm_set1_epi32(lo);
        __m128i at4 = _mm_add_epi32(_mm_set1_epi32(a0), _mm_setr_epi32(0, 1, 2, 3));
        for (int c = 0; c < kCodeCount; c += 4, at4 = _mm_add_epi32(at4, _mm_set1_epi32(4))) {
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows.r + a0 + c));
            const __m128i t =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows.step + a0 + c));
            _mm_store_si128(
                reinterpret_cast<__m128i *>(e + c),
                _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_sub_epi32(r, l), kSpanShift),
                                          _mm_slli_epi32(t, kStepShift)),
                             at4));
        }
#else
        for (int c = 0; c < kCodeCount; ++c)
            e[c] = static_cast<uint32_t>(rows.r[a0 + c] - lo) << kSpanShift |
                   static_cast<uint32_t>(rows.step[a0 + c]) << kStepShift |
                   static_cast<uint32_t>(a0 + c);
#endif
        const int32_t *next = next_index_table[survivors.step_index[i]];
        uint32_t *at = entry + start[next[0]];
        std::memcpy(at, e, 4 * sizeof(uint32_t));
        std::memcpy(at + 4, e + 8, 4 * sizeof(uint32_t));
        start[next[0]] = static_cast<uint16_t>(start[next[0]] + 8);
        for (int c = 4; c < 8; ++c) {
            at = entry + start[next[c]];
            at[0] = e[c];
            at[1] = e[c + 8];
            start[next[c]] = static_cast<uint16_t>(start[next[c]] + 2);
        }
    }
}

// Arrival a becomes candidate c, which a head keeps (c advances) and an
// arrival that is not a head leaves for the next head to overwrite.
inline int place_arrival(full_space &rows, int a, uint32_t base, candidate_set &set, int c) {
    const uint8_t mk = rows.mark[a];
    set.predictor[c] = rows.r[a];
    set.step_index[c] = rows.step[a];
    set.key[c] = rows.key[a] + base;
    set.cost[c] = rows.v[a];
    set.tag[c] = mk & kMergedTag ? rows.merged_tag[a] : a;
    set.tie[c] = static_cast<uint8_t>((mk & kTieMark) != 0);
    rows.position[a] = static_cast<uint16_t>(c);
    return c + 1 - (mk & kNotHead);
}

// Rows and merge for spans too wide for one pass: the keys less base sorted
// by digits, up to three passes. Returns the number of states.
int merge_general(search_workspace &ws, full_space &rows, const survivor_set &survivors, int32_t x,
                  double w, int32_t lo, int32_t hi, uint32_t base) {
    const int m = survivors.count;
    const int n = m * kCodeCount;
    const uint32_t span = static_cast<uint32_t>(hi - lo) * kStepCount + kMaxStep;
    NIBWELL_ASSERT(span < 1u << 23);
    const int bits = 32 - __builtin_clz(span);
    const int passes = (bits + kMaxDigitBits - 1) / kMaxDigitBits;
    const int width = (bits + passes - 1) / passes;
    const uint32_t mask = (1u << width) - 1;
    const int buckets = ((1 << width) + 7) & ~7;

    uint16_t(*count)[kDigitSlots] = rows.count.by_digit;
    for (int pass = 0; pass < passes; ++pass)
        std::memset(count[pass], 0, sizeof(uint16_t) * static_cast<size_t>(buckets));
#if defined(NIBWELL_SSE2)
    uint16_t *high_odd = rows.high_odd;
    std::memset(high_odd, 0, sizeof(uint16_t) * static_cast<size_t>(buckets));
#endif
    for (int i = 0; i < m; ++i) {
        const int32_t s = survivors.step_index[i];
        expand_row(survivors.predictor[i], s, survivors.cost[i], x, w, rows.r + i * kCodeCount,
                   rows.v + i * kCodeCount);
        std::memcpy(rows.step + i * kCodeCount, next_index_table[s], sizeof next_index_table[s]);
        arrival_keys(rows, i, base);
#if defined(NIBWELL_SSE2)
        if (passes == 2) count_row_digits(rows.key + i * kCodeCount, width, mask, count, high_odd);
#endif
    }
#if defined(NIBWELL_SSE2)
    if (passes == 2) {
        for (int d = 0; d < buckets; d += 8) {
            __m128i *at = reinterpret_cast<__m128i *>(count[1] + d);
            _mm_store_si128(
                at, _mm_add_epi16(_mm_load_si128(at),
                                  _mm_load_si128(reinterpret_cast<const __m128i *>(high_odd + d))));
        }
    }
#else
    if (passes == 2) count_digits<2>(rows.key, n, width, mask, count);
#endif
    if (passes == 1) count_digits<1>(rows.key, n, width, mask, count);
    if (passes == 3) count_digits<3>(rows.key, n, width, mask, count);
    int j;
    if (span < 1u << (32 - kArrivalBits)) {
        // The second buffer starts 4 KiB plus 256 bytes after the first: an
        // entry that lands near its own place would otherwise alias its source
        // in the low 12 address bits, and loads wait on stores that only seem
        // to overlap.
        j = merge_in_key_order(rows, n, rows.entry, rows.entry + kMaxCandidates + kArrivalPad,
                               passes, width, mask, count, buckets);
    } else {
        j = merge_in_key_order(rows, n, ws.sort_buffers[0], ws.sort_buffers[1], passes, width, mask,
                               count, buckets);
    }
    return j;
}

// Candidate positions in order of first arrival.
void place_candidates(full_space &rows, int n, int j, uint32_t base, candidate_set &set) {
    int c = 0, a = 0;
#if defined(NIBWELL_SSE2)
    // Four arrivals that are all heads of unmerged states are four
    // consecutive candidates: copied at once.
    const __m128i four = _mm_set1_epi32(4);
    const __m128i base4 = _mm_set1_epi32(static_cast<int32_t>(base));
    __m128i tag4 = _mm_setr_epi32(0, 1, 2, 3);
    for (; a + 4 <= n; a += 4, tag4 = _mm_add_epi32(tag4, four)) {
        uint32_t marks;
        std::memcpy(&marks, rows.mark + a, sizeof marks);
        if (marks != 0) {
            for (int b = a; b < a + 4; ++b) c = place_arrival(rows, b, base, set, c);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(set.predictor + c),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows.r + a)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(set.step_index + c),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows.step + a)));
        _mm_storeu_si128(
            reinterpret_cast<__m128i *>(set.key + c),
            _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rows.key + a)), base4));
        _mm_storeu_pd(set.cost + c, _mm_loadu_pd(rows.v + a));
        _mm_storeu_pd(set.cost + c + 2, _mm_loadu_pd(rows.v + a + 2));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(set.tag + c), tag4);
        std::memset(set.tie + c, 0, 4);
        const __m128i at = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(c)),
                                         _mm_setr_epi16(0, 1, 2, 3, 0, 0, 0, 0));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(rows.position + a), at);
        c += 4;
    }
#endif
    for (; a < n; ++a) c = place_arrival(rows, a, base, set, c);
    for (int k = 0; k < j; ++k) set.key_order[k] = rows.position[rows.head[k]];
    set.count = c;
}

}  // namespace

void expand_full(search_workspace &ws, const survivor_set &survivors, int32_t x, double w,
                 candidate_set &set) {
    new_generation(ws);
    const int m = survivors.count;
    const int n = m * kCodeCount;
    set.count = 0;
    set.from_full = 1;
    if (m < kSortedMergeFrom) {
        // Too few arrivals to repay the sort's fixed costs: the index merges
        // them, and sort_by_key orders the set when it is needed.
        for (int i = 0; i < m; ++i) {
            const int32_t s = survivors.step_index[i];
            int32_t r[kCodeCount];
            double v[kCodeCount];
            expand_row(survivors.predictor[i], s, survivors.cost[i], x, w, r, v);
            const int32_t *next = next_index_table[s];
            for (int c = 0; c < kCodeCount; ++c)
                insert_candidate(ws, set, make_tag(i, c), r[c], next[c], v[c]);
        }
        set.sorted = 0;
        return;
    }
    // The index is not used (see full_space); the new generation above
    // keeps it from referring to this set's earlier contents.
    set.sorted = 1;  // the merge leaves the states in key order
    full_space &rows = ws.full;

    // Every reconstruction lies within [lo, hi] (the rows are sorted and the
    // clamp is monotone), so every key within base .. base + span.
    int32_t lo = 32767, hi = -32768;
    for (int i = 0; i < m; ++i) {
        const int32_t p = survivors.predictor[i], s = survivors.step_index[i];
        const int32_t a = reconstruct(p, sorted_delta[s][0]);
        const int32_t b = reconstruct(p, sorted_delta[s][kCodeCount - 1]);
        lo = a < lo ? a : lo;
        hi = b > hi ? b : hi;
    }
    const uint32_t base = static_cast<uint32_t>(state_key(lo, 0));
    int j;
    if (hi - lo < kStepOrderSpan) {
        const int buckets = (hi - lo + 8) & ~7;
        uint16_t *count = rows.count.by_span;
        std::memset(count, 0, sizeof(uint16_t) * static_cast<size_t>(buckets));
        for (int i = 0; i < m; ++i) {
            const int32_t s = survivors.step_index[i];
            expand_row(survivors.predictor[i], s, survivors.cost[i], x, w, rows.r + i * kCodeCount,
                       rows.v + i * kCodeCount);
            std::memcpy(rows.step + i * kCodeCount, next_index_table[s],
                        sizeof next_index_table[s]);
            arrival_keys(rows, i, base);
            count_row_predictors(rows.r + i * kCodeCount, lo, count);
        }
        uint32_t *by_step = rows.entry, *by_key = rows.entry + kMaxCandidates + kArrivalPad;
        entries_by_step(rows, survivors, lo, by_step);
        radix_pass<kStepOrderSpan>(by_step, by_key, n, kSpanShift, kStepOrderSpan - 1, count,
                                   rows.end, buckets);
        j = list_heads<false>(rows, n, by_key);
    } else {
        j = merge_general(ws, rows, survivors, x, w, lo, hi, base);
    }
    NIBWELL_ASSERT(j >= 1 && j <= n);
    place_candidates(rows, n, j, base, set);
#if defined(NIBWELL_ASSERTS)
    for (int q = 1; q < j; ++q)
        NIBWELL_ASSERT(set.key[set.key_order[q - 1]] < set.key[set.key_order[q]]);
#endif
}

}  // namespace nibwell
