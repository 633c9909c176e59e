// The stable radix pass that orders sort entries by one digit of their key.
#pragma once

#include <cstdint>

#include "workspace.h"

namespace nibwell {

// One stable pass over n entries by the digit at shift; count holds the
// digit counts, zero up to a multiple of eight buckets, and is used up by the
// pass; end is scratch of as many entries. Both are 16-byte aligned and the
// caller's, so that a wide pass keeps nothing large on the stack. The first
// half of the input takes places forward from each bucket's start while the second half
// takes them backward from its end (two chains through the counters instead
// of one), which leaves every bucket in input order.
template <int kSlots, typename E>
void radix_pass(const E *in, E *out, int n, int shift, uint32_t mask, uint16_t *count,
                uint16_t *end, int buckets) {
    NIBWELL_ASSERT(n >= 1 && n <= kMaxCandidates && buckets <= kSlots && buckets % 8 == 0);
    uint16_t *start = count;  // each count becomes its bucket's first place
#if defined(NIBWELL_SSE2)
    __m128i carry = _mm_setzero_si128();
    for (int d = 0; d < buckets; d += 8) {
        const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i *>(count + d));
        __m128i v = _mm_add_epi16(c, _mm_slli_si128(c, 2));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 8));
        v = _mm_add_epi16(v, carry);
        _mm_store_si128(reinterpret_cast<__m128i *>(end + d), v);
        _mm_store_si128(reinterpret_cast<__m128i *>(start + d), _mm_sub_epi16(v, c));
        carry = _mm_shufflehi_epi16(v, 0xFF);
        carry = _mm_unpackhi_epi64(carry, carry);
    }
#else
    uint16_t sum = 0;
    for (int d = 0; d < buckets; ++d) {
        const uint16_t c = count[d];
        start[d] = sum;
        sum = static_cast<uint16_t>(sum + c);
        end[d] = sum;
    }
#endif
    // Places first, moves after: a move whose address waits on a counter
    // just stored stalled the loop (the plain search ran about an eighth
    // faster once they were apart).
    uint16_t place[kMaxCandidates];
    const int half = n / 2;
    for (int a = 0, z = n - 1; a < half; ++a, --z) {
        place[a] = start[(in[a] >> shift) & mask]++;
        place[z] = --end[(in[z] >> shift) & mask];
    }
    if (n & 1) place[half] = start[(in[half] >> shift) & mask];
    for (int a = 0; a < n; ++a) {
        NIBWELL_ASSERT(place[a] < n);
        out[place[a]] = in[a];
    }
}

}  // namespace nibwell
