// Key order of a candidate set: an LSD radix sort of its keys.
#include "key_sort.h"

#include <cstring>

#include "radix.h"

namespace nibwell {

// For sets that the full expansion did not fill (it leaves its sets sorted):
// (key - min) above the position, sorted by digits as wide as the span needs
// and no wider than 10 bits (8 for small sets), so a set whose keys span 16
// to 20 bits takes two passes; a digit that all entries share costs no move.
// Keys are distinct and span below 2^23. The digit counts do not depend on
// the order of the entries, so all of them are taken while the entries are
// built.
void sort_by_key(search_workspace &ws, candidate_set &set) {
    if (set.sorted) return;
    const int n = set.count;
    NIBWELL_ASSERT(n >= 0 && n <= kMaxCandidates);
    if (n > 0) {
        uint32_t lo = set.key[0], hi = set.key[0];
        for (int i = 1; i < n; ++i) {
            lo = set.key[i] < lo ? set.key[i] : lo;
            hi = set.key[i] > hi ? set.key[i] : hi;
        }
        const uint32_t span = hi - lo;
        NIBWELL_ASSERT(span < 1u << 23);
        const int bits = span ? 32 - __builtin_clz(span) : 1;
        const int widest = n >= 512 ? kMaxDigitBits : 8;
        const int passes = (bits + widest - 1) / widest;
        const int width = (bits + passes - 1) / passes;
        const uint32_t mask = (1u << width) - 1;
        const int buckets = ((1 << width) + 7) & ~7;  // radix_pass sums eight at a time
        alignas(16) uint16_t count[3][kDigitSlots], end[kDigitSlots];
        for (int pass = 0; pass < passes; ++pass)
            std::memset(count[pass], 0, sizeof(uint16_t) * static_cast<size_t>(buckets));
        uint64_t *cur = ws.sort_buffers[0];
        uint64_t *other = ws.sort_buffers[1];
        for (int i = 0; i < n; ++i) {
            const uint32_t d = set.key[i] - lo;
            cur[i] = uint64_t{d} << kPositionBits | static_cast<uint64_t>(i);
            for (int pass = 0; pass < passes; ++pass) ++count[pass][(d >> (width * pass)) & mask];
        }
        const uint32_t first = set.key[0] - lo;
        for (int pass = 0; pass < passes; ++pass) {
            if (count[pass][(first >> (width * pass)) & mask] == n) continue;
            radix_pass<kDigitSlots>(cur, other, n, kPositionBits + width * pass, mask, count[pass],
                                    end, buckets);
            uint64_t *t = cur;
            cur = other;
            other = t;
        }
        for (int j = 0; j < n; ++j)
            set.key_order[j] = static_cast<uint16_t>(cur[j] & kPositionMask);
        for (int j = 1; j < n; ++j)
            NIBWELL_ASSERT(set.key[set.key_order[j - 1]] < set.key[set.key_order[j]]);
    }
    set.sorted = 1;
}

}  // namespace nibwell
