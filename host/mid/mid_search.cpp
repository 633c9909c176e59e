// The middle search. Each sample, every survivor proposes the codes around its
// nearest one (and, with ends, the two largest steps, which reach a high step
// index at once). A candidate's rank is its cost plus the squared error of a
// short continuation from its state (mid_rank.h; in integers, mid_exact.h,
// where there are no weights and samples lie within 2^16). Survivors are
// taken in rank order, one per coder state and at most `cap` per band of
// step indices, then filled by rank from those the cap held back, then (with
// cheap) by cost alone, one candidate standing for each state (mid_states.h,
// where there are many). Ranks are computed lazily: a candidate's cost is a
// lower bound of its rank, so one whose cost already loses is never
// continued, and an exact continuation stops once the rank is sure to lose.
// Every span ends by committing the cheapest path.
#include "mid/mid_search.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "mid/mid_exact.h"
#include "mid/mid_states.h"
#include "mid/mid_tables.h"
#include "nibwell_host.h"

namespace nibwell_toolkit::mid {
namespace {

constexpr int kMaxCandidates = kMaxWidth * kPositions;
constexpr int kMapFrom = 4;  // survivors by cost from which the table of states is kept

struct Candidates {
    double cost[kMaxCandidates];
    double value[kMaxCandidates];  // the rank once known, the cost until then
    int32_t pred[kMaxCandidates];
    uint8_t index[kMaxCandidates];
    uint8_t band[kMaxCandidates];
    uint8_t ranked[kMaxCandidates];
    uint16_t link[kMaxCandidates];  // parent slot << 4 | code
    uint16_t slot[kMaxCandidates];  // the state's slot in the StateMap, with survivors by cost
    uint16_t lists[kSteps * kMaxWidth];
};

struct Survivors {
    int32_t pred[kMaxWidth];
    uint8_t index[kMaxWidth];
    double cost[kMaxWidth];
    int live;
};

struct Search {
    const Params &p;
    int ranked;  // survivors taken by rank: the width less those taken by cost alone
    const int32_t *x;
    const double *w;
    bool exact;  // no weights and every sample within kExactSample: integer continuations
    Candidates *c;
    StateMap *states;  // with kMapFrom or more survivors taken by cost, else NULL
    uint16_t *lists;   // per band, its best candidates in rank order
    uint8_t band_of[kSteps];
    uint8_t band_count[kSteps];
    uint8_t touched[kSteps];  // bands with a list, in order of first use
    int touched_count;
};

inline void propose(Candidates &c, const uint8_t *band_of, int &n, int slot, int32_t pred,
                    int index, double cost, int q, int32_t x, double w) {
    const int32_t r = clamp_pred(static_cast<int64_t>(pred) + kTables.delta[index][q]);
    const double e = static_cast<double>(static_cast<int64_t>(x) - r);
    const uint8_t next = kTables.next[index][q];
    c.cost[n] = c.value[n] = cost + w * e * e;
    c.pred[n] = r;
    c.index[n] = next;
    c.band[n] = band_of[next];
    c.ranked[n] = 0;
    c.link[n] = static_cast<uint16_t>(slot << 4 | code_at(q));
    ++n;
}

inline bool before(const Candidates &c, int a, int b) {
    return c.value[a] < c.value[b] || (c.value[a] == c.value[b] && a < b);
}

// Whether k's rank, whatever its continuation adds to its cost, cannot come
// before candidate b's: a bound that holds in any order of offers.
inline bool never_before(const Candidates &c, int k, int b) {
    return c.cost[k] > c.value[b] || (c.cost[k] == c.value[b] && k > b);
}

inline void rank(Search &S, int k, int look, int64_t t) {
    Candidates &c = *S.c;
    if (c.ranked[k]) return;
    c.value[k] += S.exact && look > 1
                      ? static_cast<double>(continuation_within(S.x + t + 1, look, c.pred[k],
                                                                c.index[k], S.p.fork, 0, HUGE_VAL))
                      : continuation(S.x + t + 1, S.w ? S.w + t + 1 : nullptr, look, c.pred[k],
                                     c.index[k], S.p.fork);
    c.ranked[k] = 1;
}

// Ranks ks[0 .. G-1] (distinct, unranked; samples within kExactSample, no
// weights) at once.
template <int G>
void rank_together(Search &S, const uint16_t *ks, int look, int64_t t) {
    Candidates &c = *S.c;
    int32_t pred[G];
    int index[G];
    for (int g = 0; g < G; ++g) {
        pred[g] = c.pred[ks[g]];
        index[g] = c.index[ks[g]];
    }
    int64_t cont[G];
    continuations_of<G>(S.x + t + 1, look, pred, index, S.p.fork, cont);
    for (int g = 0; g < G; ++g) {
        c.value[ks[g]] += static_cast<double>(cont[g]);
        c.ranked[ks[g]] = 1;
    }
}

// Ranks k (samples within kExactSample, no weights) unless its rank is
// found to lie above limit before the end (then k stays unranked, and
// false is returned).
inline bool rank_within(Search &S, int k, int look, int64_t t, double limit) {
    Candidates &c = *S.c;
    const int64_t cont =
        continuation_within(S.x + t + 1, look, c.pred[k], c.index[k], S.p.fork, c.cost[k], limit);
    if (cont < 0) return false;
    c.value[k] = c.cost[k] + static_cast<double>(cont);
    c.ranked[k] = 1;
    return true;
}

// The best `width` candidates of the bands' lists, in rank order: what the
// capped walk takes. Its last value bounds every rank that can still enter.
struct Top {
    uint16_t k[kMaxWidth];
    int count;
};

[[gnu::always_inline]] inline void top_put(const Candidates &c, Top &top, int width, int k,
                                           int replaced) {
    int i = -1;
    for (int j = 0; j < top.count && replaced >= 0; ++j)
        if (top.k[j] == replaced) i = j;
    if (i < 0) {
        if (top.count == width && !before(c, k, top.k[width - 1])) return;
        i = top.count < width ? top.count++ : width - 1;
    }
    while (i > 0 && before(c, k, top.k[i - 1])) {
        top.k[i] = top.k[i - 1];
        --i;
    }
    top.k[i] = static_cast<uint16_t>(k);
}

// Offers candidate k to its band's list, which keeps the band's best `room`
// by rank, one per coder state. A state already listed needs only its cost
// compared (the continuation is the same). A candidate whose cost cannot
// beat the top's last entry is never continued: ranks only grow from costs,
// and that bound only falls, so it could never be taken.
// Bounded: ranks by the exact continuation with its bound (samples within
// kExactSample, no weights, more than one sample of continuation).
template <bool Bounded>
void offer(Search &S, Top &top, int k, int room, int look, int64_t t) {
    Candidates &c = *S.c;
    const int width = S.ranked;
    if (top.count == width && never_before(c, k, top.k[width - 1])) return;
    const int b = c.band[k];
    uint16_t *list = S.lists + b * kMaxWidth;
    const int n = S.band_count[b];
    int out = -1;  // the list entry k would replace
    for (int j = 0; j < n; ++j) {
        const int e = list[j];
        if (c.pred[e] == c.pred[k] && c.index[e] == c.index[k]) {
            if (!(c.cost[k] < c.cost[e] || (c.cost[k] == c.cost[e] && k < e))) return;
            out = j;
            break;
        }
    }
    if (out < 0 && n == room) {
        if (never_before(c, k, list[n - 1])) return;
        out = n - 1;
    }
    if (!Bounded) {
        rank(S, k, look, t);
    } else if (!c.ranked[k]) {
        // Both bounds that follow reject a rank above them: a continuation
        // that can no longer come below the tighter is abandoned.
        double limit = out >= 0 ? c.value[list[out]] : HUGE_VAL;
        if (top.count == width && c.value[top.k[width - 1]] < limit)
            limit = c.value[top.k[width - 1]];
        if (!rank_within(S, k, look, t, limit)) return;
    }
    if (out >= 0 && !before(c, k, list[out])) return;
    if (top.count == width && !before(c, k, top.k[width - 1])) return;
    int replaced = -1;
    int j = n;
    if (out >= 0) {
        replaced = list[out];
        for (j = out; j + 1 < n; ++j) list[j] = list[j + 1];
    } else {
        if (n == 0) S.touched[S.touched_count++] = static_cast<uint8_t>(b);
        S.band_count[b] = static_cast<uint8_t>(n + 1);
    }
    while (j > 0 && before(c, k, list[j - 1])) {
        list[j] = list[j - 1];
        --j;
    }
    list[j] = static_cast<uint16_t>(k);
    top_put(c, top, width, k, replaced);
}

bool state_in(const Candidates &c, const uint16_t *set, int count, int k) {
    for (int j = 0; j < count; ++j)
        if (c.pred[set[j]] == c.pred[k] && c.index[set[j]] == c.index[k]) return true;
    return false;
}

// take_cheapest for a few survivors by cost, without the table of states:
// a candidate that passes the list's bound (seldom, once the list is full)
// is looked for among the few listed and the taken.
int take_cheapest_few(const Candidates &c, int n, int want, uint16_t *taken, int count) {
    uint16_t low[kMaxWidth];
    int m = 0;
    for (int k = 0; k < n; ++k) {
        if (m == want && !(c.cost[k] < c.cost[low[m - 1]])) continue;
        int i = 0;
        while (i < m && !(c.pred[low[i]] == c.pred[k] && c.index[low[i]] == c.index[k])) ++i;
        if (i < m && !(c.cost[k] < c.cost[low[i]])) continue;
        if (state_in(c, taken, count, k)) continue;
        if (i == m && m == want) i = m - 1;  // the dearest makes room
        if (i == m) ++m;
        // Shift the entries between k's place and the one it replaces.
        while (i > 0 && c.cost[k] < c.cost[low[i - 1]]) {
            low[i] = low[i - 1];
            --i;
        }
        low[i] = static_cast<uint16_t>(k);
    }
    for (int j = 0; j < m; ++j) taken[count++] = low[j];
    return count;
}

// Appends to taken[0 .. count-1] the `want` cheapest candidates by cost
// alone, one per coder state and none of a state already taken, in order
// of cost (the earlier on a tie); returns the new count. Each state stands
// by its cheapest candidate (the earliest of equal costs), so the list
// needs no search for a state already in it. Candidates from `from` on
// (the children of the survivors taken by cost) are looked at first: they
// are the likeliest to stay, so fewer enter the list only to leave it.
int take_cheapest(const Candidates &c, const StateMap &states, int n, int from, int want,
                  uint16_t *taken, int count) {
    uint16_t low[kMaxWidth];
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const int k = i + from < n ? i + from : i + from - n;
        if (m == want && !(c.cost[k] < c.cost[low[m - 1]] ||
                           (c.cost[k] == c.cost[low[m - 1]] && k < low[m - 1])))
            continue;
        const int slot = c.slot[k];
        if (states.cheapest(slot) != k || states.taken(slot)) continue;
        int j = m < want ? m++ : m - 1;  // the dearest makes room
        while (j > 0 && (c.cost[k] < c.cost[low[j - 1]] ||
                         (c.cost[k] == c.cost[low[j - 1]] && k < low[j - 1]))) {
            low[j] = low[j - 1];
            --j;
        }
        low[j] = static_cast<uint16_t>(k);
    }
    for (int j = 0; j < m; ++j) taken[count++] = low[j];
    return count;
}

// One sample: survivors s become their successors, links written to link_out.
void step(Search &S, Survivors &s, int64_t t, int look, uint16_t *link_out) {
    Candidates &c = *S.c;
    const Params &p = S.p;
    const int32_t x = S.x[t];
    const double w = S.w ? S.w[t] : 1.0;
    uint16_t nearest[kMaxWidth];  // each survivor's nearest-code candidate
    int n = 0;
    int by_cost = 0;  // the first child of the survivors taken by cost
    for (int j = 0; j < s.live; ++j) {
        if (j == s.live - p.cheap) by_cost = n;
        const int32_t pred = s.pred[j];
        const int index = s.index[j];
        const int64_t d = static_cast<int64_t>(x) - pred;
        // An even window takes its extra code on the sample's side of the
        // nearest reconstruction, where the other bracketing code lies.
        const int q = nearest_position(x, pred, index);
        const bool above = x > clamp_pred(int64_t{pred} + kTables.delta[index][q]);
        int lo = q - (p.near % 2 ? (p.near - 1) / 2 : p.near / 2 - above);
        lo = lo < 0 ? 0 : (lo > kPositions - p.near ? kPositions - p.near : lo);
        const int hi = lo + p.near - 1;
        nearest[j] = static_cast<uint16_t>(n + q - lo);
        for (int q = lo; q <= hi; ++q) propose(c, S.band_of, n, j, pred, index, s.cost[j], q, x, w);
        // The extreme toward the target first; the other only with ends=2.
        if (p.ends) {
            const int toward = d >= 0 ? kPositions - 1 : 0, away = kPositions - 1 - toward;
            if (toward < lo || toward > hi)
                propose(c, S.band_of, n, j, pred, index, s.cost[j], toward, x, w);
            if (p.ends == 2 && (away < lo || away > hi))
                propose(c, S.band_of, n, j, pred, index, s.cost[j], away, x, w);
        }
    }
    if (!look)
        for (int k = 0; k < n; ++k) c.ranked[k] = 1;
    if (S.states) {
        S.states->next_sample();
        for (int k = 0; k < n; ++k)
            c.slot[k] = static_cast<uint16_t>(S.states->add(c.pred[k], c.index[k], k, c.cost));
    }

    const int room = p.cap ? (p.cap < S.ranked ? p.cap : S.ranked) : S.ranked;
    S.touched_count = 0;
    Top top;
    top.count = 0;
    // The survivors' nearest codes first: they are most often taken, and the
    // sooner the bound is tight the fewer candidates are continued. The
    // result does not depend on the order, and a second offer of the same
    // candidate changes nothing.
    const int first = s.live > 1 || p.near > 1 ? s.live : 0;  // else it is first anyway
    if (S.exact && look > 1) {
        // The nearest codes are nearly always ranked: four or two at a
        // time, whose chains of greedy steps overlap in the core.
        int i = 0;
        for (; i + 4 <= first; i += 4) rank_together<4>(S, nearest + i, look, t);
        for (; i + 2 <= first; i += 2) rank_together<2>(S, nearest + i, look, t);
        for (int i = 0; i < first + n; ++i)
            offer<true>(S, top, i < first ? nearest[i] : i - first, room, look, t);
    } else {
        for (int i = 0; i < first + n; ++i)
            offer<false>(S, top, i < first ? nearest[i] : i - first, room, look, t);
    }
    for (int b = 0; b < S.touched_count; ++b) S.band_count[S.touched[b]] = 0;

    uint16_t *taken = top.k;
    int count = top.count;
    StateMap *states = S.states;
    if (states)
        for (int j = 0; j < count; ++j) states->take(c.slot[taken[j]]);
    // Fewer states than wanted passed the cap: fill by rank from the rest.
    while (count < S.ranked) {
        int best = -1;
        for (int k = 0; k < n; ++k) {
            if (states ? states->taken(c.slot[k]) : state_in(c, taken, count, k)) continue;
            rank(S, k, look, t);
            if (best < 0 || before(c, k, best)) best = k;
        }
        if (best < 0) break;
        taken[count++] = static_cast<uint16_t>(best);
        if (states) states->take(c.slot[best]);
    }
    if (states)
        count = take_cheapest(c, *states, n, by_cost, p.cheap, taken, count);
    else if (p.cheap)
        count = take_cheapest_few(c, n, p.cheap, taken, count);
    for (int j = 0; j < count; ++j) {
        const int k = taken[j];
        s.pred[j] = c.pred[k];
        s.index[j] = c.index[k];
        s.cost[j] = c.cost[k];
        link_out[j] = c.link[k];
    }
    s.live = count;
}

// Checks the weights; *plain is set when there are none or all are 1.0,
// which the search then skips multiplying by (the costs are the same).
bool weights_valid(const double *w, int64_t count, bool *plain) {
    *plain = true;
    if (!w) return true;
    for (int64_t t = 0; t < count; ++t) {
        if (!(w[t] >= 0.0) || !std::isfinite(w[t])) return false;
        *plain = *plain && w[t] == 1.0;
    }
    return true;
}

}  // namespace

int32_t encode(const Params &p, const int32_t *samples, const double *weights, int64_t count,
               int32_t predictor, int32_t step_index, uint8_t *codes, int32_t *state_out) {
    if (static_cast<uint32_t>(step_index) >= static_cast<uint32_t>(kSteps)) return NIBWELL_ERR_ARG;
    if (count <= 0) {
        state_out[0] = predictor;
        state_out[1] = step_index;
        return NIBWELL_OK;
    }
    bool plain;
    if (!weights_valid(weights, count, &plain)) return NIBWELL_ERR_ARG;
    if (plain) weights = nullptr;
    const int64_t span = count < kSpan ? count : kSpan;
    Candidates *cands = static_cast<Candidates *>(std::malloc(sizeof(Candidates)));
    uint16_t *trace = static_cast<uint16_t *>(
        std::malloc(sizeof(uint16_t) * static_cast<size_t>(span * p.width)));
    // The table of states pays where many survivors are taken by cost.
    void *map = p.cheap >= kMapFrom ? std::malloc(sizeof(StateMap)) : nullptr;
    if (!cands || !trace || (p.cheap >= kMapFrom && !map)) {
        std::free(cands);
        std::free(trace);
        std::free(map);
        return NIBWELL_ERR_NOMEM;
    }
    StateMap *states = map ? new (map) StateMap : nullptr;
    bool exact = weights == nullptr;
    for (int64_t t = 0; t < count && exact; t += 4096) {
        const int64_t end = count - t < 4096 ? count : t + 4096;
        uint32_t far = 0;  // without an exit per sample, so that it runs in lanes
        for (int64_t u = t; u < end; ++u)
            far |= static_cast<uint32_t>(samples[u]) + uint32_t{kExactSample} > 2u * kExactSample;
        exact = !far;
    }
    Search S{p,      p.width - p.cheap, samples, weights, exact, cands,
             states, cands->lists,      {},      {},      {},    0};
    for (int i = 0; i < kSteps; ++i) S.band_of[i] = static_cast<uint8_t>(i / p.band);
    Survivors s;
    s.pred[0] = predictor;
    s.index[0] = static_cast<uint8_t>(step_index);
    s.cost[0] = 0;
    s.live = 1;
    for (int64_t start = 0; start < count; start += span) {
        const int64_t end = count - start < span ? count : start + span;
        for (int64_t t = start; t < end; ++t) {
            const int64_t ahead = end - 1 - t;
            const int look = static_cast<int>(ahead < p.look ? ahead : p.look);
            step(S, s, t, look, trace + (t - start) * p.width);
        }
        int best = 0;
        for (int j = 1; j < s.live; ++j)
            if (s.cost[j] < s.cost[best]) best = j;
        int slot = best;
        for (int64_t t = end - 1; t >= start; --t) {
            const uint16_t link = trace[(t - start) * p.width + slot];
            codes[t] = static_cast<uint8_t>(link & 15);
            slot = link >> 4;
        }
        s.pred[0] = s.pred[best];
        s.index[0] = s.index[best];
        s.cost[0] = 0;
        s.live = 1;
    }
    state_out[0] = s.pred[0];
    state_out[1] = s.index[0];
    std::free(cands);
    std::free(trace);
    std::free(map);  // StateMap is trivially destructible
    return NIBWELL_OK;
}

}  // namespace nibwell_toolkit::mid
