// Pruned expansion: bracket codes give a cost bound; only codes within it are inserted.
#include "pruned.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "quantile.h"

namespace nibwell {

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
    NIBWELL_ASSERT(b >= 0 && b <= kCodeCount);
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
    const double bound = finite_order ? kth_lowest(ws.scratch, m, k, ws.quantile_parts)
                                      : select_kth(ws.scratch, m, k);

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
            if (code[j] < 8)
                insert_candidate(ws, set, make_tag(i, code[j]), r_at[j], next[j], v_at[j]);
        for (int j = hi - 1; j >= lo; --j)
            if (code[j] >= 8)
                insert_candidate(ws, set, make_tag(i, code[j]), r_at[j], next[j], v_at[j]);
    }
    set.sorted = 0;
    set.from_full = 0;
    // Without NaN costs at least K + 1 states are within the bound; with them
    // the count is not assured, and the threshold test needs more than K.
    return set.count > k;
}

// The survivor whose window holds lane a.
inline int lane_survivor(int a) {
    return a >> 2;
}

// The first pass's windows: for survivor i, lanes 4i .. 4i + 3 hold sorted
// positions b - 2 .. b + 1 of its row (b its bracket position): the clamped
// reconstruction, the cost, the next step index, the code and the state key.
// The bracket codes are lanes 1 and 2; the outer lanes only tell whether the
// survivor's window reaches past them. A position outside the row has cost
// NaN, which no bound admits, and its other fields are those of the nearest
// position in the row.
struct bracket_windows {
    double v[4 * kMaxSurvivors];
    int32_t r[4 * kMaxSurvivors];
    int32_t next[4 * kMaxSurvivors];
    int32_t code[4 * kMaxSurvivors];
    int32_t key[4 * kMaxSurvivors];
    uint8_t state[4 * kMaxSurvivors];  // lanes 1 and 2: the arrival's bracket state
    uint8_t first[kMaxSurvivors];      // 4i + first_lane, set by the merge
    int bracket[kMaxSurvivors];
};

// Fills lanes 4i .. 4i + 3 for survivor i of bracket position b, the costs
// evaluated as candidate_cost evaluates them.
inline void fill_window(int32_t p, int32_t s, double parent, int32_t x, double w, int b,
                        bracket_windows &bw, int i) {
    const int32_t *delta = sorted_delta[s];
    const int at = 4 * i;
#if defined(NIBWELL_SSE2)
    // Inside the row and with p in 16 bits (every survivor but the start), a
    // sum fits in 32 bits and the saturating pack to 16 bits is the clamp;
    // the difference to x and its square are exact in double, and a key,
    // state_key(r, next), fits in 32 bits.
    if (b >= 2 && b <= 14 && p >= -32768 && p <= 32767) {
        const __m128i sum = _mm_add_epi32(
            _mm_set1_epi32(p), _mm_loadu_si128(reinterpret_cast<const __m128i *>(delta + b - 2)));
        const __m128i packed = _mm_packs_epi32(sum, sum);
        const __m128i r = _mm_srai_epi32(_mm_unpacklo_epi16(packed, packed), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(bw.r + at), r);
        const __m128i next =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(sorted_next_index[s] + b - 2));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(bw.next + at), next);
        _mm_storeu_si128(
            reinterpret_cast<__m128i *>(bw.code + at),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(sorted_code[s] + b - 2)));
        // r * 89 = r * 64 + r * 16 + r * 8 + r, in wrapping 32-bit lanes.
        const __m128i r89 = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(r, 6), _mm_slli_epi32(r, 4)),
                                          _mm_add_epi32(_mm_slli_epi32(r, 3), r));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(bw.key + at),
                         _mm_add_epi32(_mm_add_epi32(r89, next), _mm_set1_epi32(kStateKeyOffset)));
        const __m128d xv = _mm_set1_pd(static_cast<double>(x)), wv = _mm_set1_pd(w);
        const __m128d cv = _mm_set1_pd(parent);
        const __m128d e0 = _mm_sub_pd(_mm_cvtepi32_pd(r), xv);
        const __m128d e1 = _mm_sub_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(r, r)), xv);
        _mm_storeu_pd(bw.v + at, _mm_add_pd(cv, _mm_mul_pd(_mm_mul_pd(e0, e0), wv)));
        _mm_storeu_pd(bw.v + at + 2, _mm_add_pd(cv, _mm_mul_pd(_mm_mul_pd(e1, e1), wv)));
        return;
    }
#endif
    for (int l = 0; l < 4; ++l) {
        const int j = b - 2 + l;
        const int in = j < 0 ? 0 : (j > 15 ? 15 : j);
        const int32_t r = reconstruct(p, delta[in]);
        const double v = candidate_cost(parent, r, x, w);
        bw.r[at + l] = r;
        bw.v[at + l] = j == in ? v : NAN;
        bw.next[at + l] = sorted_next_index[s][in];
        bw.code[at + l] = sorted_code[s][in];
        bw.key[at + l] = state_key(r, sorted_next_index[s][in]);
    }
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

// The lane of survivor i's bracket code that the second pass inserts first,
// 1 or 2: of the two codes, the lower goes first.
inline int first_lane(const bracket_windows &bw, int i) {
    return 1 + (bw.code[4 * i + 1] > bw.code[4 * i + 2]);
}

// The distinct states of the bracket arrivals, each holding what the second
// pass leaves in its candidate when no survivor's window reaches past its
// bracket: merged in the second pass's order, a state's lowest cost, the
// lane of its first arrival at that cost and its tie mark are exactly
// insert_candidate's cost, tag and tie. Arrivals dearer than the bound are
// dropped by the second pass, but never the cheapest arrival of a state
// within it, and dearer arrivals change nothing of a candidate.
//
// Keys are found through a small table of the call's own, at most 1/8 full
// after the first pass, whose slots hold key + 1 in their low 24 bits (0:
// free) and the state's position above them; scanned rows may add states
// until it is a quarter full.
// A slot of the table: key + 1 in the low 24 bits (0: free), the state's
// position above them.
constexpr int kStateShift = 24;
inline uint32_t slot_key1(uint32_t held) {
    return held & ((1u << kStateShift) - 1);
}
inline int slot_state(uint32_t held) {
    return static_cast<int>(held >> kStateShift);
}

struct bracket_states {
    static constexpr int kSlots = 16 * kMaxSurvivors;
    static constexpr int kMostStates = 256;
    uint32_t slot[kSlots];
    uint32_t mask;
    int shift;
    double cost[2 * kMaxSurvivors];
    int16_t lane[2 * kMaxSurvivors];  // the arrival that gives cost and tag
    uint8_t tie[2 * kMaxSurvivors];
    int count;

    explicit bracket_states(int survivors) {
        int bits = 5;
        while ((1 << bits) < 16 * survivors) ++bits;
        mask = (1u << bits) - 1;
        shift = 32 - bits;
        std::memset(slot, 0, sizeof(uint32_t) << bits);
        count = 0;
    }

    // The slot that holds key, or the free one where it would go. Not the
    // index's golden-ratio multiplier: 89 (a state's key step per predictor
    // step) is a Fibonacci number, so neighbouring predictors would share the
    // few top bits that pick a slot of this small table.
    uint32_t slot_of(uint32_t key) const {
        const uint32_t key1 = key + 1;
        uint32_t at = (key * 0x85EBCA6Bu) >> shift;
        uint32_t held = slot[at];
        while (held != 0 && slot_key1(held) != key1) {
            at = (at + 1) & mask;
            held = slot[at];
        }
        return at;
    }

    // Whether the table takes one more state.
    bool room() const { return count < kMostStates && static_cast<uint32_t>(count) <= mask / 4; }

    void claim(uint32_t at, uint32_t key, int id) {
        NIBWELL_ASSERT(at <= mask && id < kMostStates && key + 1 < 1u << kStateShift);
        slot[at] = (key + 1) | static_cast<uint32_t>(id) << kStateShift;
    }
};

// Merges arrival a (lane a of survivor i's window) into its state; returns m,
// one more when the arrival's state is new. Most states are met once, so a
// new state in a free home slot is the quick way through.
inline int merge_arrival_at(bracket_windows &bw, int a, int i, bracket_states &st, int m) {
    const double v = bw.v[a];
    bw.state[a] = 0;
    if (v != v) return m;  // outside the row
    const uint32_t key = static_cast<uint32_t>(bw.key[a]);
    uint32_t at = (key * 0x85EBCA6Bu) >> st.shift;
    uint32_t held = st.slot[at];
    if (held != 0) {
        while (held != 0 && slot_key1(held) != key + 1) {
            at = (at + 1) & st.mask;
            held = st.slot[at];
        }
        if (held != 0) {
            const int id = slot_state(held);
            const double old = st.cost[id];
            if (old > v) {
                st.cost[id] = v;
                st.lane[id] = static_cast<int16_t>(a);
                st.tie[id] = 0;
            } else if (v == old && lane_survivor(st.lane[id]) != i) {
                st.tie[id] = 1;
            }
            bw.state[a] = static_cast<uint8_t>(id);
            return m;
        }
    }
    st.claim(at, key, m);
    st.cost[m] = v;
    st.lane[m] = static_cast<int16_t>(a);
    st.tie[m] = 0;
    bw.state[a] = static_cast<uint8_t>(m);
    return m + 1;
}

// Merges the bracket arrivals into their states, in the second pass's order.
void merge_bracket_arrivals(bracket_windows &bw, int n, bracket_states &st) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const int first = 4 * i + first_lane(bw, i);
        bw.first[i] = static_cast<uint8_t>(first);
        m = merge_arrival_at(bw, first, i, st, m);
        m = merge_arrival_at(bw, 8 * i + 3 - first, i, st, m);  // lane 3 - l after lane l
    }
    NIBWELL_ASSERT(m <= 2 * n);
    st.count = m;
}

// Candidate c of the set from lane a of the windows, with the given cost and tie mark.
inline void write_candidate(candidate_set &set, int c, const bracket_windows &bw, int a, double v,
                            uint8_t tie) {
    set.predictor[c] = bw.r[a];
    set.step_index[c] = bw.next[a];
    set.tag[c] = make_tag(lane_survivor(a), bw.code[a]);
    set.key[c] = static_cast<uint32_t>(bw.key[a]);
    set.cost[c] = v;
    set.tie[c] = tie;
}

// The second pass where no window reaches past its bracket: the candidates
// are the states within the bound, each at the position of its first arrival
// within it, with the first pass's cost, tag and tie mark. Returns the count;
// *below_bound is the number of candidates cheaper than the bound, *top the
// dearest of them and *at_bound the last position of one that is not.
int place_bracket_states(const bracket_windows &bw, int n, const bracket_states &st, double bound,
                         candidate_set &set, int *below_bound, double *top, int *at_bound) {
    uint8_t seen[2 * kMaxSurvivors];
    uint8_t order[2 * kMaxSurvivors + 1];
    std::memset(seen, 0, static_cast<size_t>(st.count));
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const int a = bw.first[i], b = 8 * i + 3 - a;  // 4i + (3 - lane)
        const int ia = bw.state[a], ib = bw.state[b];
        const bool fresh_a = (bw.v[a] <= bound) & !seen[ia];
        seen[ia] |= static_cast<uint8_t>(fresh_a);
        order[count] = static_cast<uint8_t>(ia);
        count += fresh_a;
        const bool fresh_b = (bw.v[b] <= bound) & !seen[ib];
        seen[ib] |= static_cast<uint8_t>(fresh_b);
        order[count] = static_cast<uint8_t>(ib);
        count += fresh_b;
    }
    int below = 0, at = 0;
    double dearest = -INFINITY;
    for (int c = 0; c < count; ++c) {
        const int id = order[c];
        const double v = st.cost[id];
        write_candidate(set, c, bw, st.lane[id], v, st.tie[id]);
        const bool under = v < bound;
        below += under;
        dearest = under && v > dearest ? v : dearest;
        at = under ? at : c;
    }
    *below_bound = below;
    *top = dearest;
    *at_bound = at;
    return count;
}

// Whether survivor i's window reaches past its bracket positions.
inline bool reaches_past(const bracket_windows &bw, int i, double bound) {
    return (bw.v[4 * i] <= bound) | (bw.v[4 * i + 3] <= bound);
}

// The second pass where some survivor's window reaches past its bracket:
// arrivals within the bound go into the set in the second pass's order, those
// of the wider rows scanned; a state takes the position of its first arrival
// and later ones merge as insert_candidate merges them. States are found
// through the first pass's table, so only a scanned position outside the
// bracket needs a look-up; past the table's room (only with very wide
// windows) the workspace's index takes over, from the candidates made so far.
int place_scanned(search_workspace &ws, const survivor_set &survivors, int32_t x, double w,
                  const bracket_windows &bw, bracket_states &st, double bound, candidate_set &set) {
    int16_t candidate_of[bracket_states::kMostStates];
    for (int id = 0; id < st.count; ++id) candidate_of[id] = -1;
    int count = 0;
    bool indexed = false;
    key_index &ix = ws.index;
    auto place = [&](int id, int32_t tag, int32_t r, int32_t s, uint32_t key, double v) {
        if (indexed) {
            count = insert_counted(ix, ix.generation, set, count, tag, r, s, v);
            return;
        }
        const int c = candidate_of[id];
        if (c >= 0) {
            merge_arrival(set, c, tag, v);
            return;
        }
        candidate_of[id] = static_cast<int16_t>(count);
        write_candidate(set, count, tag, r, s, key, v);
        ++count;
    };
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
    for (int i = 0; i < survivors.count; ++i) {
        if (!reaches_past(bw, i, bound)) {
            const int first = bw.first[i];
            for (int a : {first, 8 * i + 3 - first})
                if (bw.v[a] <= bound)
                    place(bw.state[a], make_tag(lane_survivor(a), bw.code[a]), bw.r[a], bw.next[a],
                          static_cast<uint32_t>(bw.key[a]), bw.v[a]);
            continue;
        }
        const int32_t s = survivors.step_index[i];
        const int b = bw.bracket[i];
        const int32_t *code = sorted_code[s];
        const int32_t *next = sorted_next_index[s];
        int32_t r_at[16];
        double v_at[16];
        int lo, hi;
        scan_window(survivors.predictor[i], sorted_delta[s], survivors.cost[i], x, w, b, bound,
                    r_at, v_at, lo, hi);
        auto scanned = [&](int j) {
            const uint32_t key = static_cast<uint32_t>(state_key(r_at[j], next[j]));
            int id = 0;
            if (indexed) {
            } else if (j == b - 1 || j == b) {
                id = bw.state[4 * i + 2 + j - b];  // lanes 1 and 2
            } else {
                const uint32_t at = st.slot_of(key);
                const uint32_t held = st.slot[at];
                if (held != 0) {
                    id = slot_state(held);
                } else if (st.room()) {
                    id = st.count++;
                    st.claim(at, key, id);
                    candidate_of[id] = -1;
                } else {
                    start_index();
                }
            }
            place(id, make_tag(i, code[j]), r_at[j], next[j], key, v_at[j]);
        };
        // Code order: codes 0..7 have rising deltas, so they come in rising
        // position; codes 8..15 have falling deltas and come after them in
        // falling position.
        for (int j = lo; j < hi; ++j)
            if (code[j] < 8) scanned(j);
        for (int j = hi - 1; j >= lo; --j)
            if (code[j] >= 8) scanned(j);
    }
    return count;
}

}  // namespace

bool expand_pruned(search_workspace &ws, const survivor_set &survivors, int32_t x, double w, int k,
                   candidate_set &set) {
    return expand_pruned(ws, survivors, x, w, k, set, nullptr);
}

bool expand_pruned(search_workspace &ws, const survivor_set &survivors, int32_t x, double w, int k,
                   candidate_set &set, boundary_costs *boundary) {
    if (boundary) boundary->known = false;
    // Below 2 * count <= K nearly every state survives anyway; outside 16 bits
    // or with w < 0 (or NaN) costs are not monotone along a sorted row.
    if (2 * survivors.count <= k || x < -32768 || x > 32767 || !(w >= 0.0)) return false;
    if (!(w < INFINITY)) return expand_pruned_any(ws, survivors, x, w, k, set);

    // First pass: the two codes around the sample (window lanes 1 and 2),
    // and the next code out on each side. The costs are kept for the second
    // pass, which would compute the same bits again. The rows first, then the
    // merges, so that the hash chain of one merge does not hold up the
    // arithmetic of the next rows.
    const int n = survivors.count;
    bracket_windows bw;
    bool ordered = true;
    for (int i = 0; i < n; ++i) {
        const int32_t p = survivors.predictor[i];
        const int32_t s = survivors.step_index[i];
        const int b = bracket_of(s, saturating_diff(x, p));
        bw.bracket[i] = b;
        ordered &= survivors.cost[i] > -INFINITY;
        fill_window(p, s, survivors.cost[i], x, w, b, bw, i);
    }
    // With w finite and no parent cost NaN or -inf, every cost of the sample
    // is a number or +inf, never NaN: d * d * w is finite or +inf, and adding
    // it to a parent above -inf cannot give NaN. Costs then rise monotonically
    // away from the bracket along a sorted row, and NaN marks exactly the
    // positions outside a row.
    if (!ordered) return expand_pruned_any(ws, survivors, x, w, k, set);
    bracket_states st(n);
    merge_bracket_arrivals(bw, n, st);
    const int m = st.count;
    if (m <= k) return false;
    for (int j = 0; j < m; ++j) ws.scratch[j] = st.cost[j];
    const double bound = kth_lowest(ws.scratch, m, k, ws.quantile_parts);

    // Second pass: per survivor, the codes not dearer than the bound,
    // inserted in code order as the full expansion would. Costs rise away
    // from the bracket, so the window is the bracket positions within the
    // bound unless a position two out is within it too.
    bool wide = false;
    for (int i = 0; i < n; ++i) wide |= reaches_past(bw, i, bound);
    int count;
    if (!wide) {
        int below, at_bound;
        double top;
        count = place_bracket_states(bw, n, st, bound, set, &below, &top, &at_bound);
        if (boundary && count == k + 1) {
            // The K + 1 cheapest states and no others: e is the bound, h the
            // dearest of the others or, where one equals the bound, the bound.
            boundary->known = true;
            boundary->e = bound;
            boundary->h = below == k ? top : bound;
            boundary->above_h = at_bound;
        }
    } else {
        count = place_scanned(ws, survivors, x, w, bw, st, bound, set);
    }
    set.count = count;
    set.sorted = 0;
    set.from_full = 0;
    NIBWELL_ASSERT(count > k);  // at least K + 1 states lie within the bound
    return count > k;
}

}  // namespace nibwell
