// Pruned expansion: bracket codes give a cost bound; only codes within it are inserted.
#include "pruned.h"

#include <cmath>
#include <cstring>

namespace nibwell {

// Quickselect with median-of-three pivots and crossing indices. Each scan
// stops at an element for which its own comparison is false, and the pivot
// or the last swapped element is such an element, so NaN cannot run a scan
// past the range.
double select_kth(double *a, int n, int k) {
    int lo = 0, hi = n - 1;
    while (hi > lo) {
        const int mid = lo + (hi - lo) / 2;
        double t;
        if (a[lo] > a[mid]) t = a[lo], a[lo] = a[mid], a[mid] = t;
        if (a[lo] > a[hi]) t = a[lo], a[lo] = a[hi], a[hi] = t;
        if (a[mid] > a[hi]) t = a[mid], a[mid] = a[hi], a[hi] = t;
        const double v = a[mid];
        int i = lo, j = hi;
        do {
            while (a[i] < v) ++i;
            while (a[j] > v) --j;
            if (i > j) break;
            t = a[i], a[i] = a[j], a[j] = t;
            ++i;
            --j;
        } while (i <= j);
        if (k <= j) {
            hi = j;
        } else if (k >= i) {
            lo = i;
        } else {
            break;  // a[k] equals the pivot and is in place
        }
    }
    return a[k];
}

double kth_lowest(double *a, int n, int k) {
    // Each round splits the range into below / equal / above the pivot, out
    // of place so that no store feeds the next load, and goes on in the part
    // that holds position k; the parts rotate through a and two buffers.
    if (k == n - 1) {  // the threshold after a tight pruned expansion
        double top = a[0];
        for (int i = 1; i < n; ++i) top = a[i] > top ? a[i] : top;
        return top;
    }
    double one[kMaxCandidates], two[kMaxCandidates];
    double *src = a, *spare[2] = {one, two};
    while (n > 1) {
        const double x = src[0], y = src[n / 2], z = src[n - 1];
        const double small = x < y ? x : y, large = x < y ? y : x;
        const double capped = large < z ? large : z;
        const double pivot = small < capped ? capped : small;  // median of three
        double *below = spare[0], *above = spare[1];
        int nb = 0, na = 0;
        for (int i = 0; i < n; ++i) {
            const double v = src[i];
            below[nb] = v;
            above[na] = v;
            nb += v < pivot;
            na += v > pivot;
        }
        if (k < nb) {
            spare[0] = src;
            src = below;
            n = nb;
        } else if (k >= n - na) {
            k -= n - na;
            spare[1] = src;
            src = above;
            n = na;
        } else {
            return pivot;
        }
    }
    return src[0];
}

bool copy_costs(const double *from, int n, double *to) {
    bool nan = false;
    for (int i = 0; i < n; ++i) {
        to[i] = from[i];
        nan |= from[i] != from[i];
    }
    return !nan;
}

namespace {

// The first pass only counts distinct states and keeps each one's lowest
// bracket cost (its tags would all be 0 and never set a tie mark), so only
// the key and the cost of a candidate are stored.
inline void merge_bracket_cost(search_workspace &ws, candidate_set &set, uint32_t k, double v) {
    key_index &ix = ws.index;
    const uint32_t generation = ix.generation;
    uint32_t slot = index_slot(k);
    while (ix.stamp[slot] == generation) {
        const int c = ix.slot_candidate[slot];
        if (set.key[c] == k) {
            if (set.cost[c] > v) set.cost[c] = v;
            return;
        }
        slot = (slot + 1) & (kIndexSlots - 1);
    }
    const int c = set.count++;
    ix.stamp[slot] = generation;
    ix.slot_candidate[slot] = static_cast<uint16_t>(c);
    set.key[c] = k;
    set.cost[c] = v;
}


// With w finite and no parent cost NaN or -inf, every cost of the sample is a
// number or +inf, never NaN: d * d * w is finite or +inf, and adding it to a
// parent above -inf cannot give NaN. Costs then rise monotonically away from
// the bracket along a sorted row.
bool costs_stay_ordered(const survivor_set &survivors, double w) {
    bool ordered = w < INFINITY;
    for (int i = 0; i < survivors.count; ++i) ordered &= survivors.cost[i] > -INFINITY;
    return ordered;
}

}  // namespace

// The operation step by step, for a sample at which a NaN cost can arise.
bool expand_pruned_any(search_workspace &ws, const survivor_set &survivors, int32_t x, double w,
                       int k, candidate_set &set) {
    // First pass: the two codes around the sample, to count states and bound.
    int bracket[kMaxSurvivors];
    new_generation(ws);
    set.count = 0;
    for (int i = 0; i < survivors.count; ++i) {
        const int32_t p = survivors.predictor[i];
        const int32_t s = survivors.step_index[i];
        const int b = bracket_position(s, saturating_diff(x, p));
        bracket[i] = b;
        for (int j = b - 1; j <= b; ++j) {
            if (j < 0 || j > 15) continue;
            const int32_t r = reconstruct(p, sorted_delta[s][j]);
            merge_bracket_cost(ws, set,
                               static_cast<uint32_t>(state_key(r, sorted_next_index[s][j])),
                               candidate_cost(survivors.cost[i], r, x, w));
        }
    }
    const int m = set.count;
    if (m <= k) return false;
    const bool finite_order = copy_costs(set.cost, m, ws.scratch);
    const double bound = finite_order ? kth_lowest(ws.scratch, m, k) : select_kth(ws.scratch, m, k);

    // Second pass: per survivor, the window of codes not dearer than the
    // bound, inserted in code order as the full expansion would.
    new_generation(ws);
    set.count = 0;
    for (int i = 0; i < survivors.count; ++i) {
        const int32_t p = survivors.predictor[i];
        const int32_t s = survivors.step_index[i];
        const double parent = survivors.cost[i];
        const int b = bracket[i];
        const int32_t *delta = sorted_delta[s];
        int32_t r_at[16];
        double v_at[16];
        int lo = b, hi = b;
        for (int j = b - 1; j >= 0; --j) {
            const int32_t r = reconstruct(p, delta[j]);
            const double v = candidate_cost(parent, r, x, w);
            if (v > bound) break;
            r_at[j] = r;
            v_at[j] = v;
            lo = j;
        }
        for (int j = b; j < 16; ++j) {
            const int32_t r = reconstruct(p, delta[j]);
            const double v = candidate_cost(parent, r, x, w);
            if (v > bound) break;
            r_at[j] = r;
            v_at[j] = v;
            hi = j + 1;
        }
        if (lo == hi) continue;
        // Code order: codes 0..7 have rising deltas, so they come in rising
        // position; codes 8..15 have falling deltas and come after them in
        // falling position.
        const int32_t *code = sorted_code[s];
        const int32_t *next = sorted_next_index[s];
        for (int j = lo; j < hi; ++j)
            if (code[j] < 8) insert_candidate(ws, set, i * 16 + code[j], r_at[j], next[j], v_at[j]);
        for (int j = hi - 1; j >= lo; --j)
            if (code[j] >= 8)
                insert_candidate(ws, set, i * 16 + code[j], r_at[j], next[j], v_at[j]);
    }
    set.sorted = 0;
    set.from_full = 0;
    // Without NaN costs at least K + 1 states are within the bound; with them
    // the count is not assured, and the threshold test needs more than K.
    return set.count > k;
}


bool expand_pruned(search_workspace &ws, const survivor_set &survivors, int32_t x, double w, int k,
                   candidate_set &set) {
    // Below 2 * count <= K nearly every state survives anyway; outside 16 bits
    // or with w < 0 (or NaN) costs are not monotone along a sorted row.
    if (2 * survivors.count <= k || x < -32768 || x > 32767 || !(w >= 0.0)) return false;
    if (!costs_stay_ordered(survivors, w)) return expand_pruned_any(ws, survivors, x, w, k, set);

    // First pass: the two codes around the sample. Their costs are kept for
    // the second pass, which would compute the same bits again; a missing
    // position (bracket 0 or 16) holds NaN, which no bound admits.
    const int n = survivors.count;
    int bracket[kMaxSurvivors];
    int32_t r_below[kMaxSurvivors], r_above[kMaxSurvivors];
    double v_below[kMaxSurvivors], v_above[kMaxSurvivors];
    new_generation(ws);
    set.count = 0;
    for (int i = 0; i < n; ++i) {
        const int32_t p = survivors.predictor[i];
        const int32_t s = survivors.step_index[i];
        const double parent = survivors.cost[i];
        const int b = bracket_position(s, saturating_diff(x, p));
        bracket[i] = b;
        const int32_t *delta = sorted_delta[s];
        const int32_t *next = sorted_next_index[s];
        v_below[i] = NAN;
        v_above[i] = NAN;
        if (b > 0) {
            const int32_t r = reconstruct(p, delta[b - 1]);
            const double v = candidate_cost(parent, r, x, w);
            r_below[i] = r;
            v_below[i] = v;
            merge_bracket_cost(ws, set, static_cast<uint32_t>(state_key(r, next[b - 1])), v);
        }
        if (b < 16) {
            const int32_t r = reconstruct(p, delta[b]);
            const double v = candidate_cost(parent, r, x, w);
            r_above[i] = r;
            v_above[i] = v;
            merge_bracket_cost(ws, set, static_cast<uint32_t>(state_key(r, next[b])), v);
        }
    }
    const int m = set.count;
    if (m <= k) return false;
    double *a = ws.scratch;
    for (int j = 0; j < m; ++j) a[j] = set.cost[j];
    const double bound = kth_lowest(a, m, k);

    // Second pass: per survivor, the window of codes not dearer than the
    // bound, inserted in code order as the full expansion would. Costs rise
    // away from the bracket, so a survivor whose bracket costs both exceed
    // the bound has no code within it.
    new_generation(ws);
    key_index &ix = ws.index;
    const uint32_t generation = ix.generation;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const bool down = v_below[i] <= bound, up = v_above[i] <= bound;
        if (!(down | up)) continue;
        const int32_t p = survivors.predictor[i];
        const int32_t s = survivors.step_index[i];
        const double parent = survivors.cost[i];
        const int b = bracket[i];
        const int32_t *delta = sorted_delta[s];
        int32_t r_at[16];
        double v_at[16];
        int lo = b, hi = b;
        if (down) {
            r_at[b - 1] = r_below[i];
            v_at[b - 1] = v_below[i];
            lo = b - 1;
            for (int j = b - 2; j >= 0; --j) {
                const int32_t r = reconstruct(p, delta[j]);
                const double v = candidate_cost(parent, r, x, w);
                if (v > bound) break;
                r_at[j] = r;
                v_at[j] = v;
                lo = j;
            }
        }
        if (up) {
            r_at[b] = r_above[i];
            v_at[b] = v_above[i];
            hi = b + 1;
            for (int j = b + 1; j < 16; ++j) {
                const int32_t r = reconstruct(p, delta[j]);
                const double v = candidate_cost(parent, r, x, w);
                if (v > bound) break;
                r_at[j] = r;
                v_at[j] = v;
                hi = j + 1;
            }
        }
        // Code order: codes 0..7 have rising deltas, so they come in rising
        // position; codes 8..15 have falling deltas and come after them in
        // falling position.
        const int32_t *code = sorted_code[s];
        const int32_t *next = sorted_next_index[s];
        for (int j = lo; j < hi; ++j)
            if (code[j] < 8)
                count = insert_counted(ix, generation, set, count, i * 16 + code[j], r_at[j],
                                       next[j], v_at[j]);
        for (int j = hi - 1; j >= lo; --j)
            if (code[j] >= 8)
                count = insert_counted(ix, generation, set, count, i * 16 + code[j], r_at[j],
                                       next[j], v_at[j]);
    }
    set.count = count;
    set.sorted = 0;
    set.from_full = 0;
    return count > k;  // always, as at least K + 1 states lie within the bound
}

}  // namespace nibwell
