// Lean full expansion: arrivals laid out by step, counted by reconstruction, merged in one scan.
#include "arrivals.h"

#include <cstddef>
#include <cstring>

#include "step_groups.h"

namespace nibwell {

namespace {

// The entries (r - lo) << 17 | step << 10 | a order as the state keys do,
// arrival order breaking ties. They are laid out in ascending step order
// without a pass: a survivor's sixteen next step indices come in five groups
// known from its own step alone (codes 0-3 and 8-11, then 4 and 12, 5 and 13,
// 6 and 14, 7 and 15). Stable counting passes by r - lo then leave them in
// key order, each state's arrivals in arrival order. Where groups of one
// survivor share a step (at the top clamp of the step index) its codes there
// are not in code order, but two of them reach one state only when both
// reconstructions clamp to the same limit, that is both codes lie in 0-7 or
// both in 8-15, and those keep code order.
constexpr int kArrivalBits = 10;
constexpr int kStepShift = kArrivalBits;
constexpr int kSpanShift = kArrivalBits + 7;  // step indices take 7 bits
constexpr uint32_t kArrivalMask = (1u << kArrivalBits) - 1;

// The sixteen entries of one row into their step groups.
template <typename E>
inline void place_by_step(const E *e, const int32_t *next, uint16_t *start, E *entry) {
    E *at = entry + start[next[0]];
    std::memcpy(at, e, 4 * sizeof(E));
    std::memcpy(at + 4, e + 8, 4 * sizeof(E));
    start[next[0]] = static_cast<uint16_t>(start[next[0]] + 8);
    for (int c = 4; c < 8; ++c) {
        at = entry + start[next[c]];
        at[0] = e[c];
        at[1] = e[c + 8];
        start[next[c]] = static_cast<uint16_t>(start[next[c]] + 2);
    }
}

// The sort entries of one row, in code order.
template <typename E>
inline void row_entries(const int32_t *r, const int32_t *next, int32_t lo, int a0, E *e) {
    for (int c = 0; c < kCodeCount; ++c)
        e[c] = static_cast<E>(static_cast<uint32_t>(r[c] - lo)) << kSpanShift |
               static_cast<E>(static_cast<uint32_t>(next[c]) << kStepShift |
                              static_cast<uint32_t>(a0 + c));
}

#if defined(NIBWELL_SSE2)
template <>
inline void row_entries<uint32_t>(const int32_t *r, const int32_t *next, int32_t lo, int a0,
                                  uint32_t *e) {
    const __m128i l = _mm_set1_epi32(lo);
    __m128i at = _mm_add_epi32(_mm_set1_epi32(a0), _mm_setr_epi32(0, 1, 2, 3));
    for (int c = 0; c < kCodeCount; c += 4, at = _mm_add_epi32(at, _mm_set1_epi32(4))) {
        const __m128i rv = _mm_load_si128(reinterpret_cast<const __m128i *>(r + c));
        const __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(next + c));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(e + c),
                         _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_sub_epi32(rv, l), kSpanShift),
                                                   _mm_slli_epi32(tv, kStepShift)),
                                      at));
    }
}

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
#endif

// Counts of r - lo of one row (one pass), or of its low and high digits (two).
inline void count_row(const int32_t *r, int32_t lo, uint16_t *count) {
#if defined(NIBWELL_SSE2)
    const __m128i l = _mm_set1_epi32(lo);
    const __m128i *v = reinterpret_cast<const __m128i *>(r);
    for (int h = 0; h < 2; ++h)
        count_lanes(count, _mm_packs_epi32(_mm_sub_epi32(_mm_load_si128(v + 2 * h), l),
                                           _mm_sub_epi32(_mm_load_si128(v + 2 * h + 1), l)));
#else
    for (int c = 0; c < kCodeCount; ++c) ++count[r[c] - lo];
#endif
}

inline void count_row_digits(const int32_t *r, int32_t lo, int width, uint16_t *low,
                             uint16_t *high) {
#if defined(NIBWELL_SSE2)
    const __m128i l = _mm_set1_epi32(lo);
    const __m128i m = _mm_set1_epi32((1 << width) - 1);
    const __m128i s = _mm_cvtsi32_si128(width);
    const __m128i *v = reinterpret_cast<const __m128i *>(r);
    for (int h = 0; h < 2; ++h) {
        const __m128i a = _mm_sub_epi32(_mm_load_si128(v + 2 * h), l);
        const __m128i b = _mm_sub_epi32(_mm_load_si128(v + 2 * h + 1), l);
        count_lanes(low, _mm_packs_epi32(_mm_and_si128(a, m), _mm_and_si128(b, m)));
        count_lanes(high, _mm_packs_epi32(_mm_srl_epi32(a, s), _mm_srl_epi32(b, s)));
    }
#else
    const int32_t m = (1 << width) - 1;
    for (int c = 0; c < kCodeCount; ++c) {
        const int32_t d = r[c] - lo;
        ++low[d & m];
        ++high[d >> width];
    }
#endif
}

// Exclusive (start) and inclusive (end) sums of the counts in start, for
// buckets a multiple of eight.
void bucket_bounds(uint16_t *start, uint16_t *end, uint32_t buckets) {
#if defined(NIBWELL_SSE2)
    __m128i carry = _mm_setzero_si128();
    for (uint32_t d = 0; d < buckets; d += 8) {
        __m128i *s = reinterpret_cast<__m128i *>(start + d);
        const __m128i c = _mm_load_si128(s);
        __m128i v = _mm_add_epi16(c, _mm_slli_si128(c, 2));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 8));
        v = _mm_add_epi16(v, carry);
        _mm_store_si128(reinterpret_cast<__m128i *>(end + d), v);
        _mm_store_si128(s, _mm_sub_epi16(v, c));
        carry = _mm_shufflehi_epi16(v, 0xFF);
        carry = _mm_unpackhi_epi64(carry, carry);
    }
#else
    uint16_t sum = 0;
    for (uint32_t d = 0; d < buckets; ++d) {
        const uint16_t c = start[d];
        start[d] = sum;
        sum = static_cast<uint16_t>(sum + c);
        end[d] = sum;
    }
#endif
}

// One stable counting pass by the digit at shift (masked by mask where
// kMasked). The first half of the input takes places forward from each
// bucket's start while the second half takes them backward from its end:
// two chains through the counters instead of one.
template <bool kMasked, typename E>
inline void counting_pass(const E *in, E *out, int n, int shift, uint32_t mask, uint16_t *start,
                          uint16_t *end) {
    if (!kMasked) mask = ~0u;
    const int half = n / 2;
    for (int a = 0, z = n - 1; a < half; ++a, --z) {
        const E x = in[a], y = in[z];
        out[start[static_cast<uint32_t>(x >> shift) & mask]++] = x;
        out[--end[static_cast<uint32_t>(y >> shift) & mask]] = y;
    }
    if (n & 1) out[start[static_cast<uint32_t>(in[half] >> shift) & mask]] = in[half];
}

// Whether entries q .. q+3 each start a run of their key (entry q-1 is read).
template <typename E>
inline bool four_heads(const E *e) {
    const E k0 = e[-1] >> kArrivalBits, k1 = e[0] >> kArrivalBits, k2 = e[1] >> kArrivalBits;
    const E k3 = e[2] >> kArrivalBits, k4 = e[3] >> kArrivalBits;
    return (k0 != k1) & (k1 != k2) & (k2 != k3) & (k3 != k4);
}

// Four states of one arrival each, from entries e[0 .. 3], as states j .. j+3.
template <bool kTies, typename E>
inline void four_states(arrival_space &sp, const E *e, std::ptrdiff_t j) {
    for (int b = 0; b < 4; ++b) {
        const size_t a = static_cast<size_t>(e[b] & kArrivalMask);
        sp.cost[j + b] = sp.v[a];
        sp.tag[j + b] = static_cast<uint16_t>(a);
    }
    if (kTies) std::memset(sp.tie + j, 0, 4);
}

#if defined(NIBWELL_SSE2)
template <>
inline bool four_heads<uint32_t>(const uint32_t *e) {
    const __m128i k = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(e)), 10);
    const __m128i p = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(e - 1)), 10);
    return _mm_movemask_epi8(_mm_cmpeq_epi32(k, p)) == 0;
}

template <>
inline void four_states<false, uint32_t>(arrival_space &sp, const uint32_t *e, std::ptrdiff_t j) {
    // Arrivals are below 2^10, so the low 16 bits of each lane are the whole.
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(e)),
                                    _mm_set1_epi32(static_cast<int32_t>(kArrivalMask)));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(sp.tag + j), _mm_packs_epi32(a, a));
    sp.cost[j] = sp.v[_mm_cvtsi128_si32(a)];
    sp.cost[j + 1] = sp.v[_mm_extract_epi16(a, 2)];
    sp.cost[j + 2] = sp.v[_mm_extract_epi16(a, 4)];
    sp.cost[j + 3] = sp.v[_mm_extract_epi16(a, 6)];
}

template <>
inline void four_states<true, uint32_t>(arrival_space &sp, const uint32_t *e, std::ptrdiff_t j) {
    four_states<false, uint32_t>(sp, e, j);
    std::memset(sp.tie + j, 0, 4);
}
#endif

// Walks the sorted entries once: a run of one key is one state's arrivals in
// arrival order, and the state's running winner is stored at every step.
// Most states have one arrival, so four entries that all start a run are
// four states at once, without the merge. entry[-1] must hold a key that no
// entry has. Returns the number of states.
template <bool kTies, typename E>
int merge_runs(arrival_space &sp, const E *entry, int n) {
    std::ptrdiff_t j = -1;  // the current state
    int q = 0;
    while (q < n) {
        if (q + 4 <= n && four_heads(entry + q)) {
            four_states<kTies>(sp, entry + q, j + 1);
            j += 4;
            q += 4;
            continue;
        }
        // Up to four entries one by one, from the current state's winner.
        E last = entry[q - 1] >> kArrivalBits;
        double best = j >= 0 ? sp.cost[j] : 0.0;
        size_t tag = j >= 0 ? sp.tag[j] : 0;
        uint8_t tie = kTies && j >= 0 ? sp.tie[j] : 0;
        for (const int stop = q + 4 < n ? q + 4 : n; q < stop; ++q) {
            const E e = entry[q];
            NIBWELL_ASSERT(q == 0 || (e >> kArrivalBits) >= (entry[q - 1] >> kArrivalBits));
            const size_t a = static_cast<size_t>(e & kArrivalMask);
            const double v = sp.v[a];
            const bool head = (e >> kArrivalBits) != last;
            last = e >> kArrivalBits;
            const bool take = head || best > v;
            if (kTies) {
                const bool tied = v == best && (tag >> 4) != (a >> 4);
                tie = static_cast<uint8_t>(take ? 0 : (tie | tied));
            }
            best = take ? v : best;
            tag = take ? a : tag;
            j += head;
            sp.cost[j] = best;
            sp.tag[j] = static_cast<uint16_t>(tag);
            if (kTies) sp.tie[j] = tie;
        }
    }
    return static_cast<int>(j + 1);
}

template <typename E>
E *entries_of(arrival_space &sp);
template <>
uint32_t *entries_of<uint32_t>(arrival_space &sp) {
    return sp.entry.narrow;
}
template <>
uint64_t *entries_of<uint64_t>(arrival_space &sp) {
    return sp.entry.wide;
}

// Rows, layout by step, the counting passes and the merge: one pass where
// r - lo is counted whole, otherwise two, by a low digit of `width` bits and
// then the rest.
template <typename E>
void sort_and_merge(arrival_space &sp, const survivor_set &survivors, int32_t x, double w,
                    int32_t lo, uint32_t span, bool ties) {
    const int m = survivors.count;
    const int n = m * kCodeCount;
    NIBWELL_ASSERT(m >= 1 && m <= kMaxSurvivors);
    // One entry before each buffer holds a key no entry has (see merge_runs).
    E *by_step = entries_of<E>(sp) + 1;
    E *other = by_step + kMaxCandidates + kArrivalPad;
    by_step[-1] = static_cast<E>(~E{0});
    other[-1] = static_cast<E>(~E{0});
    uint16_t *group = sp.group;
    step_starts(survivors, group);

    // One pass costs its bucket sums, a span's worth; a second pass costs
    // the entries again, so small sets over wide spans take two.
    const bool one =
        span < static_cast<uint32_t>(kOnePassSpan) && span < static_cast<uint32_t>(4 * n);
    const int bits = 32 - __builtin_clz(span | 1u);
    const int width = one ? 0 : (bits + 1) / 2;
    const uint32_t low_buckets = one ? (span + 8) & ~7u : 1u << width;
    const uint32_t high_buckets = one ? 0 : ((1u << (bits - width)) + 7) & ~7u;
    uint16_t *low = sp.start, *high = sp.start + low_buckets;
    std::memset(sp.start, 0, sizeof(uint16_t) * (low_buckets + high_buckets));

    for (int i = 0; i < m; ++i) {
        const int32_t s = survivors.step_index[i];
        const int a0 = make_tag(i, 0);
        alignas(16) int32_t r[kCodeCount];
        alignas(16) E e[kCodeCount];
        expand_row(survivors.predictor[i], s, survivors.cost[i], x, w, r, sp.v + a0);
        const int32_t *next = next_index_table[s];
        row_entries(r, next, lo, a0, e);
        place_by_step(e, next, group, by_step);
        if (one)
            count_row(r, lo, low);
        else
            count_row_digits(r, lo, width, low, high);
    }

    const E *sorted;
    if (one) {
        bucket_bounds(low, sp.end, low_buckets);
        counting_pass<false>(by_step, other, n, kSpanShift, ~0u, low, sp.end);
        sorted = other;
    } else {
        uint16_t *high_end = sp.end + low_buckets;
        bucket_bounds(low, sp.end, low_buckets);
        bucket_bounds(high, high_end, high_buckets);
        counting_pass<true>(by_step, other, n, kSpanShift, (1u << width) - 1, low, sp.end);
        // A high digit that every entry shares leaves the order as it is.
        const uint32_t top = static_cast<uint32_t>(other[0] >> (kSpanShift + width));
        if (high_end[top] - high[top] == n) {
            sorted = other;
        } else {
            counting_pass<false>(other, by_step, n, kSpanShift + width, ~0u, high, high_end);
            sorted = by_step;
        }
    }
    sp.count = ties ? merge_runs<true>(sp, sorted, n) : merge_runs<false>(sp, sorted, n);
    NIBWELL_ASSERT(sp.count >= 1 && sp.count <= n);
}

}  // namespace

void expand_arrivals(arrival_space &sp, const survivor_set &survivors, int32_t x, double w,
                     bool ties) {
    // Every reconstruction lies within [lo, hi]: the rows are sorted and the
    // clamp is monotone.
    int32_t lo = 32767, hi = -32768;
    for (int i = 0; i < survivors.count; ++i) {
        const int32_t p = survivors.predictor[i], s = survivors.step_index[i];
        const int32_t a = reconstruct(p, sorted_delta[s][0]);
        const int32_t b = reconstruct(p, sorted_delta[s][kCodeCount - 1]);
        lo = a < lo ? a : lo;
        hi = b > hi ? b : hi;
    }
    const uint32_t span = static_cast<uint32_t>(hi - lo);
    if (span < 1u << 15)
        sort_and_merge<uint32_t>(sp, survivors, x, w, lo, span, ties);
    else
        sort_and_merge<uint64_t>(sp, survivors, x, w, lo, span, ties);
}

void commit_arrivals(const arrival_space &sp, const survivor_set &from, const int32_t *list, int n,
                     survivor_set &dest, uint8_t *parent_row, uint8_t *code_row) {
    NIBWELL_ASSERT(n >= 0 && n <= kMaxSurvivors && &from != &dest);
    for (int j = 0; j < n; ++j) {
        const int q = list ? list[j] : j;
        NIBWELL_ASSERT(q >= 0 && q < sp.count);
        const int32_t tag = sp.tag[q];
        const int i = tag_parent(tag), c = tag_code(tag);
        NIBWELL_ASSERT(i < from.count);
        const int32_t s = from.step_index[i];
        dest.predictor[j] = reconstruct(from.predictor[i], delta_table[s][c]);
        dest.step_index[j] = next_index_table[s][c];
        dest.cost[j] = sp.cost[q];
        parent_row[j] = static_cast<uint8_t>(i);
        code_row[j] = static_cast<uint8_t>(c);
    }
    dest.count = n;
}

}  // namespace nibwell
