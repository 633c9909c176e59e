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

void expand_full(search_workspace &ws, const survivor_set &survivors, int32_t x, double w,
                 candidate_set &set) {
    new_generation(ws);
    set.count = 0;
    for (int i = 0; i < survivors.count; ++i) {
        const int32_t p = survivors.predictor[i];
        const int32_t s = survivors.step_index[i];
        const double parent = survivors.cost[i];
        const int32_t *delta = delta_table[s];
        const int32_t *next = next_index_table[s];
        for (int c = 0; c < kCodeCount; ++c) {
            const int32_t r = reconstruct(p, delta[c]);
            insert_candidate(ws, set, i * 16 + c, r, next[c], candidate_cost(parent, r, x, w));
        }
    }
    set.sorted = 0;
    set.from_full = 1;
}

// LSD radix sort of (key - min) in 8-bit digits above the 10-bit position.
// Keys are distinct and span below 2^23, so three digits always suffice;
// a digit that all entries share, or that the key range never reaches, costs
// no move. The digit counts do not depend on the order of the entries, so all
// of them are taken in the one pass that builds the entries.
void sort_by_key(search_workspace &ws, candidate_set &set) {
    if (set.sorted) return;
    const int n = set.count;
    if (n > 0) {
        uint32_t lo = set.key[0], hi = set.key[0];
        for (int i = 1; i < n; ++i) {
            lo = set.key[i] < lo ? set.key[i] : lo;
            hi = set.key[i] > hi ? set.key[i] : hi;
        }
        const uint64_t span = uint64_t{hi - lo} << 10;
        const int digits = 1 + ((span >> 18) != 0) + ((span >> 26) != 0);
        uint32_t bucket[3][256] = {};
        uint64_t *cur = ws.sort_buffers[0];
        uint64_t *other = ws.sort_buffers[1];
        for (int i = 0; i < n; ++i) {
            const uint32_t d = set.key[i] - lo;
            cur[i] = (uint64_t{d} << 10) | static_cast<uint64_t>(i);
            ++bucket[0][d & 255];
            ++bucket[1][(d >> 8) & 255];
            ++bucket[2][(d >> 16) & 255];
        }
        const uint32_t first = set.key[0] - lo;
        for (int pass = 0; pass < digits; ++pass) {
            uint32_t *b = bucket[pass];
            const int shift = 10 + 8 * pass;
            if (b[(first >> (8 * pass)) & 255] == static_cast<uint32_t>(n)) continue;
            uint32_t sum = 0;
            for (int d = 0; d < 256; ++d) {
                const uint32_t c = b[d];
                b[d] = sum;
                sum += c;
            }
            for (int i = 0; i < n; ++i) other[b[(cur[i] >> shift) & 255]++] = cur[i];
            uint64_t *t = cur;
            cur = other;
            other = t;
        }
        for (int i = 0; i < n; ++i) set.key_order[i] = static_cast<uint16_t>(cur[i] & 1023);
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
