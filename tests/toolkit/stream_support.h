// Support of the streaming objects' tests: random splits of an input, and
// callbacks that collect what the objects hand out.
#ifndef NIBWELL_TESTS_STREAM_SUPPORT_H
#define NIBWELL_TESTS_STREAM_SUPPORT_H

#include <stdint.h>

#include <vector>

#include "blocks_support.h"

namespace streamtest {

// Piece sizes that cover `total` units: empty pieces, single units, a few,
// and long runs, in a mix drawn from `seed`.
inline std::vector<int64_t> random_split(int64_t total, uint32_t seed) {
    std::vector<int64_t> pieces;
    uint32_t r = seed * 2654435761u + 1;
    while (total > 0) {
        const uint32_t kind = blocktest::next_random(&r) % 8;
        int64_t n = kind == 0   ? 0
                    : kind == 1 ? 1
                    : kind < 4  ? blocktest::next_random(&r) % 9
                    : kind < 7  ? blocktest::next_random(&r) % 3000
                                : blocktest::next_random(&r) % 60000;
        if (n > total) n = total;
        pieces.push_back(n);
        total -= n;
    }
    return pieces;
}

// What a callback received; it stops (returns 1) on call number stop_at.
template <typename T>
struct collected {
    std::vector<T> items;
    int64_t calls = 0;
    int64_t stop_at = -1;
    int64_t largest = 0;  // items in one call
    int32_t width = 1;    // items per unit (channels, for PCM)
};

template <typename T>
int32_t collect(void *user, const T *data, int64_t n) {
    collected<T> *c = static_cast<collected<T> *>(user);
    if (c->calls == c->stop_at) return 1;
    ++c->calls;
    const int64_t items = n * c->width;
    c->items.insert(c->items.end(), data, data + items);
    if (items > c->largest) c->largest = items;
    return 0;
}

}  // namespace streamtest

#endif
