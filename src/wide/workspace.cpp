// Wide search storage: index generations, full expansion, key sort, commit.
#include "workspace.h"

#include <cstring>

namespace nibwell {

void new_generation(search_workspace &ws) {
    key_index &ix = ws.index;
    if (++ix.generation == 0) {
        // After 2^32 - 1 fills a stale stamp could match again: clear them.
        std::memset(ix.stamp, 0, sizeof ix.stamp);
        ix.generation = 1;
    }
}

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
// Arrival a = 16 * survivor + code, which is also the tag it carries.
struct arrival_rows {
    int32_t r[kMaxCandidates];
    int32_t step[kMaxCandidates];
    double v[kMaxCandidates];             // a head's becomes its state's merged cost
    uint16_t head[kMaxCandidates];        // first arrival of each state, in key order
    uint16_t position[kMaxCandidates];    // candidate position of a head
    uint16_t merged_tag[kMaxCandidates];  // a head's tag, where mark bit 2 is set
    uint8_t mark[kMaxCandidates];         // bit 0: head, bit 1: tie, bit 2: merged_tag
};

constexpr int kArrivalBits = 10;
constexpr uint64_t kArrivalMask = (1u << kArrivalBits) - 1;
constexpr int kMaxDigitBits = 10;

// Digit counts of the sort entries ((key - base) << 10 | a), all passes at once.
template <int kPasses>
void count_digits(const uint64_t *entry, int n, int width, uint32_t mask,
                  uint32_t (*count)[1 << kMaxDigitBits]) {
    for (int i = 0; i < n; ++i) {
        const uint64_t d = entry[i] >> kArrivalBits;
        ++count[0][d & mask];
        if (kPasses > 1) ++count[1][(d >> width) & mask];
        if (kPasses > 2) ++count[2][d >> (2 * width)];
    }
}

// One stable pass over n entries by the digit at shift. Where neighbours
// share a digit the moves chain through memory, so the first half moves
// forward from each bucket's start while the second half moves backward from
// its end, which leaves every bucket in input order.
void radix_pass(const uint64_t *in, uint64_t *out, int n, int shift, uint32_t mask,
                const uint32_t *count, int buckets) {
    uint32_t start[1 << kMaxDigitBits], end[1 << kMaxDigitBits];
    uint32_t sum = 0;
    for (int d = 0; d < buckets; ++d) {
        start[d] = sum;
        sum += count[d];
        end[d] = sum;
    }
    const int half = n / 2;
    for (int a = 0, z = n - 1; a < half; ++a, --z) {
        const uint64_t x = in[a], y = in[z];
        out[start[(x >> shift) & mask]++] = x;
        out[--end[(y >> shift) & mask]] = y;
    }
    if (n & 1) out[start[(in[half] >> shift) & mask]] = in[half];
}

// A later arrival a at the state whose first arrival is h: merge_arrival's
// rule, on the head's merged cost, tag and tie.
inline void merge_into_head(arrival_rows &rows, uint32_t h, uint32_t a) {
    const uint8_t mk = rows.mark[h];
    uint32_t tag = mk & 4 ? rows.merged_tag[h] : h;
    double cost = rows.v[h];
    const double v = rows.v[a];
    uint32_t tie = mk >> 1 & 1;
    if (cost > v) {
        cost = v;
        tag = a;
        tie = 0;
    } else if (v == cost && (tag >> 4) != (a >> 4)) {
        tie = 1;
    }
    rows.v[h] = cost;
    rows.merged_tag[h] = static_cast<uint16_t>(tag);
    rows.mark[h] = static_cast<uint8_t>(1 | tie << 1 | (tag != h) << 2);
}

}  // namespace

void expand_full(search_workspace &ws, const survivor_set &survivors, int32_t x, double w,
                 candidate_set &set) {
    // The index is not used (see arrival_rows), but a new generation keeps it
    // from referring to this set's earlier contents.
    new_generation(ws);
    const int m = survivors.count;
    const int n = m * kCodeCount;
    set.count = 0;
    set.sorted = 1;  // the merge leaves the states in key order
    set.from_full = 1;
    if (m <= 0) return;
    arrival_rows rows;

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
    const uint32_t span = static_cast<uint32_t>(hi - lo) * kStepCount + kMaxStep;  // below 2^23
    const int bits = 32 - __builtin_clz(span);
    const int passes = (bits + kMaxDigitBits - 1) / kMaxDigitBits;
    const int width = (bits + passes - 1) / passes;
    const uint32_t mask = (1u << width) - 1;
    const int buckets = 1 << width;

    uint64_t *entry = ws.sort_buffers[0];
    uint64_t *other = ws.sort_buffers[1];
    for (int i = 0; i < m; ++i) {
        const int32_t s = survivors.step_index[i];
        int32_t *r = rows.r + i * kCodeCount;
        int32_t *step = rows.step + i * kCodeCount;
        expand_row(survivors.predictor[i], s, survivors.cost[i], x, w, r, rows.v + i * kCodeCount);
        std::memcpy(step, next_index_table[s], sizeof next_index_table[s]);
        const uint64_t a0 = static_cast<uint64_t>(i * kCodeCount);
        for (int c = 0; c < kCodeCount; ++c) {
            const uint32_t d = static_cast<uint32_t>(state_key(r[c], step[c])) - base;
            entry[a0 + c] = uint64_t{d} << kArrivalBits | (a0 + c);
        }
    }
    uint32_t count[3][1 << kMaxDigitBits];
    for (int pass = 0; pass < passes; ++pass)
        std::memset(count[pass], 0, sizeof(uint32_t) * static_cast<size_t>(buckets));
    if (passes == 1) count_digits<1>(entry, n, width, mask, count);
    if (passes == 2) count_digits<2>(entry, n, width, mask, count);
    if (passes == 3) count_digits<3>(entry, n, width, mask, count);
    const uint64_t first = entry[0] >> kArrivalBits;
    for (int pass = 0; pass < passes; ++pass) {
        // A digit that every entry shares leaves the order as it is.
        if (count[pass][(first >> (width * pass)) & mask] == static_cast<uint32_t>(n)) continue;
        radix_pass(entry, other, n, kArrivalBits + width * pass, mask, count[pass], buckets);
        uint64_t *t = entry;
        entry = other;
        other = t;
    }

    // States in key order; equal keys are one state's arrivals, in arrival order.
    std::memset(rows.mark, 0, static_cast<size_t>(n));
    int j = 0;
    uint64_t last = ~uint64_t{0};
    uint32_t h = 0;
    for (int q = 0; q < n; ++q) {
        const uint64_t e = entry[q];
        const uint32_t a = static_cast<uint32_t>(e & kArrivalMask);
        if ((e >> kArrivalBits) != last) {
            last = e >> kArrivalBits;
            h = a;
            rows.mark[a] = 1;
            rows.head[j++] = static_cast<uint16_t>(a);
        } else {
            merge_into_head(rows, h, a);
        }
    }

    // Candidate positions in order of first arrival. A position is written
    // for every arrival and kept only by a head: the next head overwrites
    // what an arrival that is not one left there.
    int c = 0;
    for (int a = 0; a < n; ++a) {
        const uint8_t mk = rows.mark[a];
        const int32_t r = rows.r[a], s = rows.step[a];
        set.predictor[c] = r;
        set.step_index[c] = s;
        set.key[c] = static_cast<uint32_t>(state_key(r, s));
        set.cost[c] = rows.v[a];
        int32_t tag = a;
        if (mk & 4) tag = rows.merged_tag[a];
        set.tag[c] = tag;
        set.tie[c] = static_cast<uint8_t>(mk >> 1 & 1);
        rows.position[a] = static_cast<uint16_t>(c);
        c += mk & 1;
    }
    for (int k = 0; k < j; ++k) set.key_order[k] = rows.position[rows.head[k]];
    set.count = c;
}

// LSD radix sort of (key - min) above the 10-bit position. Keys are distinct
// and span below 2^23. The digits are as wide as the span needs and no wider
// than 10 bits (8 for small sets), so a full expansion, whose keys usually
// span 16 to 20 bits, is sorted in two passes; a digit that all entries share
// costs no move. The digit counts do not depend on the order of the entries,
// so all of them are taken in the one pass that builds the entries.
//
// Moving is a chain through memory wherever neighbours share a digit (the
// high digit nearly always does), so each pass moves the first half forward
// from each bucket's start while it moves the second half backward from the
// bucket's end, which leaves every bucket in input order.
void sort_by_key(search_workspace &ws, candidate_set &set) {
    if (set.sorted) return;
    const int n = set.count;
    if (n > 0) {
        uint32_t lo = set.key[0], hi = set.key[0];
        for (int i = 1; i < n; ++i) {
            lo = set.key[i] < lo ? set.key[i] : lo;
            hi = set.key[i] > hi ? set.key[i] : hi;
        }
        const uint32_t span = hi - lo;
        const int bits = span ? 32 - __builtin_clz(span) : 1;
        const int widest = n >= 512 ? 10 : 8;
        const int passes = (bits + widest - 1) / widest;
        const int width = (bits + passes - 1) / passes;
        const uint32_t mask = (1u << width) - 1;
        const int buckets = 1 << width;
        uint32_t start[3][1024], end[3][1024];
        for (int pass = 0; pass < passes; ++pass)
            std::memset(start[pass], 0, sizeof(uint32_t) * static_cast<size_t>(buckets));
        uint64_t *cur = ws.sort_buffers[0];
        uint64_t *other = ws.sort_buffers[1];
        for (int i = 0; i < n; ++i) {
            const uint32_t d = set.key[i] - lo;
            cur[i] = (uint64_t{d} << 10) | static_cast<uint64_t>(i);
            for (int pass = 0; pass < passes; ++pass) ++start[pass][(d >> (width * pass)) & mask];
        }
        const uint32_t first = set.key[0] - lo;
        const int half = n / 2;
        for (int pass = 0; pass < passes; ++pass) {
            uint32_t *b = start[pass];
            uint32_t *e = end[pass];
            const int shift = 10 + width * pass;
            if (b[(first >> (width * pass)) & mask] == static_cast<uint32_t>(n)) continue;
            uint32_t sum = 0;
            for (int d = 0; d < buckets; ++d) {
                const uint32_t c = b[d];
                b[d] = sum;
                sum += c;
                e[d] = sum;
            }
            for (int a = 0, z = n - 1; a < half; ++a, --z) {
                const uint64_t x = cur[a], y = cur[z];
                other[b[(x >> shift) & mask]++] = x;
                other[--e[(y >> shift) & mask]] = y;
            }
            if (n & 1) other[b[(cur[half] >> shift) & mask]] = cur[half];
            uint64_t *t = cur;
            cur = other;
            other = t;
        }
        for (int j = 0; j < n; ++j) set.key_order[j] = static_cast<uint16_t>(cur[j] & 1023);
    }
    set.sorted = 1;
}

void commit_survivors(const candidate_set &set, const int32_t *list, int n, survivor_set &dest,
                      uint8_t *parent_row, uint8_t *code_row) {
    for (int j = 0; j < n; ++j) {
        const int c = list[j];
        dest.predictor[j] = set.predictor[c];
        dest.step_index[j] = set.step_index[c];
        dest.cost[j] = set.cost[c];
        parent_row[j] = static_cast<uint8_t>(set.tag[c] >> 4);
        code_row[j] = static_cast<uint8_t>(set.tag[c] & 15);
    }
    dest.count = n;
}

}  // namespace nibwell
