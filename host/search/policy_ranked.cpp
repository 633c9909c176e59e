// The capped walk over ranked candidates, done by groups of step index instead of a sort of all.
#include "search/policy_ranked.h"

#include <algorithm>

namespace nibwell_toolkit {

namespace {

struct before {
    bool operator()(const ranked &a, const ranked &b) const { return ranks_before(a, b); }
};

// The k lowest of entry[0..n-1] to the front, in rank order.
void lowest_in_order(ranked *entry, int64_t n, int64_t k) {
    if (k < n) std::nth_element(entry, entry + k, entry + n, before());
    std::sort(entry, entry + (k < n ? k : n), before());
}

}  // namespace

// The walk takes a candidate exactly when it is among the cap best of its
// step index and among the first K of those: so the M best of each index
// are gathered, the K best of them taken in rank order, and only when they
// are fewer than K is the rest ranked for the fill.
bool take_capped(const int32_t *group_of, ranked *entry, int64_t n, int32_t k, int32_t cap,
                 int64_t *selection, policy_scratch *scratch) {
    ranked *grouped = scratch->grouped;
    int32_t *start = scratch->per_index;
    for (int32_t i = 0; i <= kStepIndices; ++i) start[i] = 0;
    for (int64_t c = 0; c < n; ++c) ++start[group_of[entry[c].index] + 1];
    for (int32_t i = 1; i <= kStepIndices; ++i) start[i] += start[i - 1];
    int32_t fill[kStepIndices];
    for (int32_t i = 0; i < kStepIndices; ++i) fill[i] = start[i];
    for (int64_t c = 0; c < n; ++c) grouped[fill[group_of[entry[c].index]]++] = entry[c];
    // Each group's best `cap` go to the front of entry, the others behind.
    int64_t front = 0, back = n;
    for (int32_t i = 0; i < kStepIndices; ++i) {
        ranked *group = grouped + start[i];
        const int64_t size = start[i + 1] - start[i];
        if (size > cap) std::nth_element(group, group + cap, group + size, before());
        for (int64_t j = 0; j < size; ++j) {
            if (j < cap) {
                entry[front++] = group[j];
            } else {
                entry[--back] = group[j];
            }
        }
    }
    if (front >= k) {
        lowest_in_order(entry, front, k);
    } else {
        std::sort(entry, entry + front, before());
        lowest_in_order(entry + front, n - front, k - front);
    }
    for (int32_t j = 0; j < k; ++j) selection[j] = entry[j].index;
    return front >= k;
}

int64_t capped_supply(const int32_t *group, int64_t n, int32_t cap, policy_scratch *scratch) {
    int32_t *size = scratch->per_index;
    for (int32_t i = 0; i < kStepIndices; ++i) size[i] = 0;
    for (int64_t c = 0; c < n; ++c) ++size[group[c]];
    int64_t supply = 0;
    for (int32_t i = 0; i < kStepIndices; ++i) supply += size[i] < cap ? size[i] : cap;
    return supply;
}

}  // namespace nibwell_toolkit
