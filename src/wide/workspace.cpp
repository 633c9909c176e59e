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

// A fill of the index that one function makes from start to end, probing a
// private copy of it that holds key + 1 per slot (0: free). Valid because the
// fill begins with a new generation, so exactly the slots this fill takes are
// occupied; the shared index is still written as insert_candidate writes it.
// The copy repeats its first slots past the end, so that a probe can read a
// run of slots without wrapping, and a run of eight is compared at once where
// SSE2 is on: the first slot that is free or holds the key ends the probe,
// with no branch per slot.
// Survivor count from which expand_full probes a private copy of the index.
constexpr int kPrivateFillFrom = 32;

struct private_fill {
    static constexpr int kRun = 8;
    uint32_t slot_key[kIndexSlots + kRun];

    void clear() { std::memset(slot_key, 0, sizeof slot_key); }

    // The slot that holds k + 1 or, failing that, the first free slot of the
    // probe sequence from k's home slot.
    uint32_t probe(uint32_t k1, uint32_t slot) const {
#if defined(NIBWELL_SSE2)
        const __m128i want = _mm_set1_epi32(static_cast<int>(k1));
        const __m128i zero = _mm_setzero_si128();
        for (;;) {
            const __m128i *at = reinterpret_cast<const __m128i *>(slot_key + slot);
            const __m128i a = _mm_loadu_si128(at), b = _mm_loadu_si128(at + 1);
            const __m128i ea = _mm_or_si128(_mm_cmpeq_epi32(a, want), _mm_cmpeq_epi32(a, zero));
            const __m128i eb = _mm_or_si128(_mm_cmpeq_epi32(b, want), _mm_cmpeq_epi32(b, zero));
            const unsigned m = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(ea))) |
                               static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(eb))) << 4;
            if (m != 0) return (slot + static_cast<uint32_t>(__builtin_ctz(m))) & (kIndexSlots - 1);
            slot = (slot + kRun) & (kIndexSlots - 1);
        }
#else
        while (slot_key[slot] != 0 && slot_key[slot] != k1) slot = (slot + 1) & (kIndexSlots - 1);
        return slot;
#endif
    }

    // insert_candidate, with the set's count held by the caller.
    int insert(key_index &ix, uint32_t generation, candidate_set &set, int count, int32_t tag,
               int32_t p, int32_t s, double v) {
        const uint32_t k = static_cast<uint32_t>(state_key(p, s));
        const uint32_t slot = probe(k + 1, index_slot(k));
        if (slot_key[slot] != 0) {
            const int c = ix.slot_candidate[slot];
            merge_arrival(set, c, tag, v);
            return count;
        }
        slot_key[slot] = k + 1;
        if (slot < kRun) slot_key[kIndexSlots + slot] = k + 1;
        append_candidate(ix, generation, slot, set, count, tag, p, s, k, v);
        return count + 1;
    }
};

}  // namespace

void expand_full(search_workspace &ws, const survivor_set &survivors, int32_t x, double w,
                 candidate_set &set) {
    new_generation(ws);
    set.count = 0;
    if (survivors.count < kPrivateFillFrom) {
        // Too few arrivals to repay clearing a private copy of the index.
        for (int i = 0; i < survivors.count; ++i) {
            const int32_t s = survivors.step_index[i];
            int32_t r[kCodeCount];
            double v[kCodeCount];
            expand_row(survivors.predictor[i], s, survivors.cost[i], x, w, r, v);
            const int32_t *next = next_index_table[s];
            for (int c = 0; c < kCodeCount; ++c)
                insert_candidate(ws, set, i * 16 + c, r[c], next[c], v[c]);
        }
    } else {
        key_index &ix = ws.index;
        const uint32_t generation = ix.generation;
        private_fill fill;
        fill.clear();
        int count = 0;
        for (int i = 0; i < survivors.count; ++i) {
            const int32_t s = survivors.step_index[i];
            int32_t r[kCodeCount];
            double v[kCodeCount];
            expand_row(survivors.predictor[i], s, survivors.cost[i], x, w, r, v);
            const int32_t *next = next_index_table[s];
            for (int c = 0; c < kCodeCount; ++c)
                count = fill.insert(ix, generation, set, count, i * 16 + c, r[c], next[c], v[c]);
        }
        set.count = count;
    }
    set.sorted = 0;
    set.from_full = 1;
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
