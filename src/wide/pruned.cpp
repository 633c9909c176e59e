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

namespace {

// min and max as single instructions where SSE2 is on (the compiler tends to
// branch on a pair of selects); the same values as the selects otherwise.
inline double lower_of(double a, double b) {
#if defined(NIBWELL_SSE2)
    return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(b), _mm_set_sd(a)));  // b < a ? b : a
#else
    return b < a ? b : a;
#endif
}

inline double higher_of(double a, double b) {
#if defined(NIBWELL_SSE2)
    return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(b), _mm_set_sd(a)));  // b > a ? b : a
#else
    return b > a ? b : a;
#endif
}

inline void order_pair(double &a, double &b) {
    const double low = lower_of(a, b);
    b = higher_of(a, b);
    a = low;
}

// Position k (0 .. 3, or n - 4 .. n - 1) of a sorted a: one pass that keeps
// the four lowest (or highest) values seen in order, with no branch.
double near_end(const double *a, int n, int k) {
    double s0, s1, s2, s3;
    if (k < 4) {
        s0 = s1 = s2 = s3 = INFINITY;
        for (int i = 0; i < n; ++i) {
            double v = a[i], t;
            t = lower_of(s0, v), v = higher_of(s0, v), s0 = t;
            t = lower_of(s1, v), v = higher_of(s1, v), s1 = t;
            t = lower_of(s2, v), v = higher_of(s2, v), s2 = t;
            s3 = lower_of(s3, v);
        }
    } else {
        k = n - 1 - k;
        s0 = s1 = s2 = s3 = -INFINITY;
        for (int i = 0; i < n; ++i) {
            double v = a[i], t;
            t = higher_of(s0, v), v = lower_of(s0, v), s0 = t;
            t = higher_of(s1, v), v = lower_of(s1, v), s1 = t;
            t = higher_of(s2, v), v = lower_of(s2, v), s2 = t;
            s3 = higher_of(s3, v);
        }
    }
    return k == 0 ? s0 : (k == 1 ? s1 : (k == 2 ? s2 : s3));
}

}  // namespace

double kth_lowest(double *a, int n, int k) {
    // Each round splits the range into below / equal / above a pivot, out of
    // place so that no store feeds the next load, and goes on in the part
    // that holds position k, until k lies within four of an end of its part.
    // The parts rotate through a and two buffers. The pivot is the one of
    // five spread samples whose rank among them is nearest k's, so that a
    // round usually leaves k near an end of its part.
    double one[kMaxCandidates], two[kMaxCandidates];
    double *src = a, *spare[2] = {one, two};
    for (;;) {
        if (k < 4 || n - 1 - k < 4) return near_end(src, n, k);
        double q[5];
        for (int j = 0; j < 5; ++j) q[j] = src[(2 * j + 1) * n / 10];
        order_pair(q[0], q[1]), order_pair(q[3], q[4]), order_pair(q[2], q[4]);
        order_pair(q[2], q[3]), order_pair(q[0], q[3]), order_pair(q[0], q[2]);
        order_pair(q[1], q[4]), order_pair(q[1], q[3]), order_pair(q[1], q[2]);
        const int pick = (10 * k + 5) / (2 * n);  // 0 .. 4, as k < n
        const double pivot = q[pick];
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

// The positions lo .. hi - 1 of row delta around bracket position b whose
// costs do not exceed the bound, with their reconstructions and costs: each
// scan, down from b - 1 and up from b, stops at its first cost above the bound.
inline void scan_window(int32_t p, const int32_t *delta, double parent, int32_t x, double w, int b,
                        double bound, int32_t *r_at, double *v_at, int &lo, int &hi) {
    lo = hi = b;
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
}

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
        int lo, hi;
        scan_window(p, delta, parent, x, w, b, bound, r_at, v_at, lo, hi);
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

// The first pass's distinct states, apart from the candidate set: a table at
// most 1/8 full after the first pass whose slots hold key + 1 in their low
// 24 bits (0: free) and the state's position above them, and each state's
// lowest bracket cost in a dense array. A merge stores alike for a new state
// and a known one (a new state's cost is first written at the next
// position), and only a collision (rare) probes beyond a key's own slot.
struct bracket_states {
    static constexpr int kSlots = 16 * kMaxSurvivors;
    static constexpr int kMostStates = 256;
    uint32_t slot[kSlots];
    double cost[2 * kMaxSurvivors + 1];  // one more for a merge's spare write
    int count;
    uint32_t mask;
    int shift;

    explicit bracket_states(int survivors) {
        int bits = 5;
        while ((1 << bits) < 16 * survivors) ++bits;
        mask = (1u << bits) - 1;
        shift = 32 - bits;
        std::memset(slot, 0, sizeof(uint32_t) << bits);
        count = 0;
    }

    // The position of the state, added without a cost if it is new; -1 once
    // the table holds as many states as it takes (a quarter of its slots, and
    // positions must fit in 8 bits).
    int state_of(uint32_t key) {
        const uint32_t key1 = key + 1;
        uint32_t at = (key * 0x85EBCA6Bu) >> shift;
        uint32_t held = slot[at];
        while (uint64_t{held} * ((held & 0xFFFFFF) ^ key1) != 0) {
            at = (at + 1) & mask;
            held = slot[at];
        }
        if (held != 0) return static_cast<int>(held >> 24);
        if (count >= kMostStates || static_cast<uint32_t>(count) > mask / 4) return -1;
        slot[at] = key1 | static_cast<uint32_t>(count) << 24;
        return count++;
    }

    // cost = min(cost, v) for the state, as insert_candidate merges a cost;
    // returns the state's position.
    int merge(uint32_t key, double v) {
        // Not the index's golden-ratio multiplier: 89 (a state's key step per
        // predictor step) is a Fibonacci number, so neighbouring predictors
        // would share the few top bits that pick a slot of this small table.
        const uint32_t key1 = key + 1;
        uint32_t at = (key * 0x85EBCA6Bu) >> shift;
        uint32_t held = slot[at];
        // One test per slot: the product is 0 exactly for a free slot or the
        // key's own (the factors are below 2^32 and 2^24: no wrap in 64 bits).
        while (uint64_t{held} * ((held & 0xFFFFFF) ^ key1) != 0) {
            at = (at + 1) & mask;
            held = slot[at];
        }
        cost[count] = v;
        const int c = held != 0 ? static_cast<int>(held >> 24) : count;
        const double old = cost[c];
        cost[c] = old > v ? v : old;
        slot[at] = key1 | static_cast<uint32_t>(c) << 24;
        count += held == 0;
        return c;
    }
};

// A bracket arrival that the second pass will insert, with the position of
// its state in the first pass's table.
struct arrival {
    int32_t tag, r, s, state;
    double v;
};

// Sorted positions b - 2 .. b + 1 of one survivor: reconstructions and costs,
// a missing position's cost NaN, which no bound admits.
struct window4 {
    double v[4];
    int32_t r[4];
};

// The two bracket positions' reconstructions and costs, as the first pass
// merges them (taken from registers rather than read back from the window,
// which would wait on the stores just made).
struct bracket_pair {
    int32_t r_below, r_above;
    double v_below, v_above;
};

// Fills w4 for positions b - 2 .. b + 1 of row s, the costs evaluated as
// candidate_cost evaluates them, and returns lanes 1 and 2.
inline bracket_pair outer_window(int32_t p, int32_t s, double parent, int32_t x, double w, int b,
                                 window4 &w4) {
    const int32_t *delta = sorted_delta[s];
#if defined(NIBWELL_SSE2)
    // Inside the row and with p in 16 bits (every survivor but the start), a
    // sum fits in 32 bits and the saturating pack to 16 bits is the clamp;
    // the difference to x and its square are exact in double.
    if (b >= 2 && b <= 14 && p >= -32768 && p <= 32767) {
        const __m128i sum = _mm_add_epi32(
            _mm_set1_epi32(p), _mm_loadu_si128(reinterpret_cast<const __m128i *>(delta + b - 2)));
        const __m128i packed = _mm_packs_epi32(sum, sum);
        const __m128i r = _mm_srai_epi32(_mm_unpacklo_epi16(packed, packed), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(w4.r), r);
        const __m128d xv = _mm_set1_pd(static_cast<double>(x)), wv = _mm_set1_pd(w);
        const __m128d cv = _mm_set1_pd(parent);
        const __m128d e0 = _mm_sub_pd(_mm_cvtepi32_pd(r), xv);
        const __m128d e1 = _mm_sub_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(r, r)), xv);
        const __m128d v01 = _mm_add_pd(cv, _mm_mul_pd(_mm_mul_pd(e0, e0), wv));
        const __m128d v23 = _mm_add_pd(cv, _mm_mul_pd(_mm_mul_pd(e1, e1), wv));
        _mm_storeu_pd(w4.v, v01);
        _mm_storeu_pd(w4.v + 2, v23);
        return {_mm_cvtsi128_si32(_mm_shuffle_epi32(r, 0x55)),
                _mm_cvtsi128_si32(_mm_shuffle_epi32(r, 0xAA)),
                _mm_cvtsd_f64(_mm_unpackhi_pd(v01, v01)), _mm_cvtsd_f64(v23)};
    }
#endif
    for (int l = 0; l < 4; ++l) {
        const int j = b - 2 + l;
        const int at = j < 0 ? 0 : (j > 15 ? 15 : j);
        w4.r[l] = reconstruct(p, delta[at]);
        const double v = candidate_cost(parent, w4.r[l], x, w);
        w4.v[l] = j == at ? v : NAN;
    }
    return {w4.r[1], w4.r[2], w4.v[1], w4.v[2]};
}

// bracket_position(s, d): the number of entries of sorted_delta[s] below d.
// Where SSE2 is on, the whole row is compared at once; the entries below d
// form a prefix of the row, so the count is the first clear bit of the mask.
inline int bracket_of(int32_t s, int32_t d) {
#if defined(NIBWELL_SSE2)
    const __m128i dv = _mm_set1_epi32(d);
    const __m128i *row = reinterpret_cast<const __m128i *>(sorted_delta[s]);
    const __m128i a = _mm_cmplt_epi32(_mm_loadu_si128(row), dv);
    const __m128i b = _mm_cmplt_epi32(_mm_loadu_si128(row + 1), dv);
    const __m128i c = _mm_cmplt_epi32(_mm_loadu_si128(row + 2), dv);
    const __m128i e = _mm_cmplt_epi32(_mm_loadu_si128(row + 3), dv);
    const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, e));
    return __builtin_ctz(~static_cast<unsigned>(_mm_movemask_epi8(bytes)));
#else
    return bracket_position(s, d);
#endif
}

}  // namespace

bool expand_pruned(search_workspace &ws, const survivor_set &survivors, int32_t x, double w, int k,
                   candidate_set &set) {
    // Below 2 * count <= K nearly every state survives anyway; outside 16 bits
    // or with w < 0 (or NaN) costs are not monotone along a sorted row.
    if (2 * survivors.count <= k || x < -32768 || x > 32767 || !(w >= 0.0)) return false;
    if (!(w < INFINITY)) return expand_pruned_any(ws, survivors, x, w, k, set);

    // First pass: the two codes around the sample (window lanes 1 and 2),
    // and the next code out on each side. The costs are kept for the second
    // pass, which would compute the same bits again.
    const int n = survivors.count;
    int bracket[kMaxSurvivors];
    window4 win[kMaxSurvivors];
    uint8_t state_below[kMaxSurvivors], state_above[kMaxSurvivors];
    bracket_states states(n);
    // The rows first, then the merges, so that the hash chain of one merge
    // does not hold up the arithmetic of the next rows.
    uint32_t key_below[kMaxSurvivors], key_above[kMaxSurvivors];
    double v_below[kMaxSurvivors], v_above[kMaxSurvivors];
    bool ordered = true;
    for (int i = 0; i < n; ++i) {
        const int32_t p = survivors.predictor[i];
        const int32_t s = survivors.step_index[i];
        const int b = bracket_of(s, saturating_diff(x, p));
        bracket[i] = b;
        ordered &= survivors.cost[i] > -INFINITY;
        const bracket_pair bp = outer_window(p, s, survivors.cost[i], x, w, b, win[i]);
        const int32_t *next = sorted_next_index[s];
        key_below[i] = static_cast<uint32_t>(state_key(bp.r_below, next[b > 0 ? b - 1 : 0]));
        key_above[i] = static_cast<uint32_t>(state_key(bp.r_above, next[b < 16 ? b : 15]));
        v_below[i] = bp.v_below;
        v_above[i] = bp.v_above;
    }
    // With w finite and no parent cost NaN or -inf, every cost of the sample
    // is a number or +inf, never NaN: d * d * w is finite or +inf, and adding
    // it to a parent above -inf cannot give NaN. Costs then rise monotonically
    // away from the bracket along a sorted row.
    if (!ordered) return expand_pruned_any(ws, survivors, x, w, k, set);
    for (int i = 0; i < n; ++i) {
        const int b = bracket[i];
        state_below[i] = state_above[i] = 0;
        if (b > 0) state_below[i] = static_cast<uint8_t>(states.merge(key_below[i], v_below[i]));
        if (b < 16) state_above[i] = static_cast<uint8_t>(states.merge(key_above[i], v_above[i]));
    }
    const int m = states.count;
    if (m <= k) return false;
    const double bound = kth_lowest(states.cost, m, k);  // the costs are not needed after it

    // Second pass: per survivor, the codes not dearer than the bound,
    // inserted in code order as the full expansion would. Costs rise away
    // from the bracket, so the window is the bracket positions within the
    // bound unless a position two out is within it too; such a survivor
    // (rare) scans its row. The others' arrivals are listed without a branch
    // and inserted together. Every listed arrival's state is one of the first
    // pass's, so its candidate is found through the state's position there;
    // the hash index is filled only once a row has been scanned.
    int count = 0;
    int16_t candidate_of[bracket_states::kMostStates];
    for (int j = 0; j < m; ++j) candidate_of[j] = -1;
    int known = m;  // states of the table with candidate_of set
    bool indexed = false;
    key_index &ix = ws.index;
    // An arrival whose state is `state` of the first pass's table.
    auto place = [&](int32_t tag, int32_t r, int32_t s, int state, double v) {
        if (indexed) {
            count = insert_counted(ix, ix.generation, set, count, tag, r, s, v);
        } else if (candidate_of[state] >= 0) {
            merge_arrival(set, candidate_of[state], tag, v);
        } else {
            set.predictor[count] = r;
            set.step_index[count] = s;
            set.tag[count] = tag;
            set.key[count] = static_cast<uint32_t>(state_key(r, s));
            set.cost[count] = v;
            set.tie[count] = 0;
            candidate_of[state] = static_cast<int16_t>(count++);
        }
    };
    // Past the table's capacity (only with very wide windows) candidates are
    // found through the index: it starts a fill and takes those made so far.
    auto start_index = [&] {
        new_generation(ws);
        for (int c = 0; c < count; ++c) {
            uint32_t slot = index_slot(set.key[c]);
            while (ix.stamp[slot] == ix.generation) slot = (slot + 1) & (kIndexSlots - 1);
            ix.stamp[slot] = ix.generation;
            ix.slot_candidate[slot] = static_cast<uint16_t>(c);
        }
        indexed = true;
    };
    arrival list[2 * kMaxSurvivors];
    int listed = 0;
    auto flush = [&] {
        for (int j = 0; j < listed; ++j)
            place(list[j].tag, list[j].r, list[j].s, list[j].state, list[j].v);
        listed = 0;
    };
    for (int i = 0; i < n; ++i) {
        const int32_t s = survivors.step_index[i];
        const int b = bracket[i];
        const int32_t *code = sorted_code[s];
        const int32_t *next = sorted_next_index[s];
        const window4 &w4 = win[i];
        if (!((w4.v[0] <= bound) | (w4.v[3] <= bound))) {
            const int below = b > 0 ? b - 1 : 0, above = b < 16 ? b : 15;
            const bool down = w4.v[1] <= bound, up = w4.v[2] <= bound;
            const arrival lo{i * 16 + code[below], w4.r[1], next[below], state_below[i], w4.v[1]};
            const arrival hi{i * 16 + code[above], w4.r[2], next[above], state_above[i], w4.v[2]};
            // Code order: the higher code of the two goes second.
            const bool swap = code[below] > code[above];
            list[listed] = swap ? hi : lo;
            listed += swap ? up : down;
            list[listed] = swap ? lo : hi;
            listed += swap ? down : up;
            continue;
        }
        flush();
        const int32_t p = survivors.predictor[i];
        const double parent = survivors.cost[i];
        const int32_t *delta = sorted_delta[s];
        int32_t r_at[16];
        double v_at[16];
        int lo, hi;
        scan_window(p, delta, parent, x, w, b, bound, r_at, v_at, lo, hi);
        // Code order: codes 0..7 have rising deltas, so they come in rising
        // position; codes 8..15 have falling deltas and come after them in
        // falling position.
        auto scanned = [&](int j) {
            int state = 0;
            if (!indexed) {
                state = states.state_of(static_cast<uint32_t>(state_key(r_at[j], next[j])));
                if (state < 0) start_index();
                if (state == known) candidate_of[known++] = -1;  // a state added just now
            }
            place(i * 16 + code[j], r_at[j], next[j], state, v_at[j]);
        };
        for (int j = lo; j < hi; ++j)
            if (code[j] < 8) scanned(j);
        for (int j = hi - 1; j >= lo; --j)
            if (code[j] >= 8) scanned(j);
    }
    flush();
    set.count = count;
    set.sorted = 0;
    set.from_full = 0;
    return count > k;  // always, as at least K + 1 states lie within the bound
}

}  // namespace nibwell
