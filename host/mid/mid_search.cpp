// The middle search. Each sample, every survivor proposes the codes around its
// nearest one (and, with ends, the two largest steps, which reach a high step
// index at once). A candidate's rank is its cost plus the squared error of a
// short continuation from its state (mid_rank.h). Survivors are taken in rank
// order, one per coder state and at most `cap` per band of step indices,
// then filled by rank from those the cap held back. Ranks are computed
// lazily: a candidate's cost is a lower bound of its rank, so one whose cost
// already loses is never continued. Every span ends by committing the
// cheapest path.
#include "mid/mid_search.h"

#include <cmath>
#include <cstdlib>

#include "mid/mid_rank.h"
#include "mid/mid_tables.h"
#include "nibwell.h"

namespace nibwell_toolkit::mid {
namespace {

constexpr int kMaxCandidates = kMaxWidth * kPositions;

struct Candidates {
    double cost[kMaxCandidates];
    double value[kMaxCandidates];  // the rank once known, the cost until then
    int32_t pred[kMaxCandidates];
    uint8_t index[kMaxCandidates];
    uint8_t band[kMaxCandidates];
    uint8_t ranked[kMaxCandidates];
    uint16_t link[kMaxCandidates];  // parent slot << 4 | code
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
    Candidates *c;
    uint16_t *lists;  // per band, its best candidates in rank order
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
    c.value[k] += continuation(S.x + t + 1, S.w ? S.w + t + 1 : nullptr, look, c.pred[k],
                               c.index[k], S.p.fork);
    c.ranked[k] = 1;
}

// The best `width` candidates of the bands' lists, in rank order: what the
// capped walk takes. Its last value bounds every rank that can still enter.
struct Top {
    uint16_t k[kMaxWidth];
    int count;
};

void top_put(const Candidates &c, Top &top, int width, int k, int replaced) {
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
    rank(S, k, look, t);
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

// Appends to taken[0 .. count-1] the `want` cheapest candidates by cost
// alone, one per coder state and none of a state already taken, in order
// of cost (the earlier on a tie); returns the new count.
int take_cheapest(const Candidates &c, int n, int want, uint16_t *taken, int count) {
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

// One sample: survivors s become their successors, links written to link_out.
void step(Search &S, Survivors &s, int64_t t, int look, uint16_t *link_out) {
    Candidates &c = *S.c;
    const Params &p = S.p;
    const int32_t x = S.x[t];
    const double w = S.w ? S.w[t] : 1.0;
    uint16_t nearest[kMaxWidth];  // each survivor's nearest-code candidate
    int n = 0;
    for (int j = 0; j < s.live; ++j) {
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

    const int room = p.cap ? (p.cap < S.ranked ? p.cap : S.ranked) : S.ranked;
    S.touched_count = 0;
    Top top;
    top.count = 0;
    // The survivors' nearest codes first: they are most often taken, and the
    // sooner the bound is tight the fewer candidates are continued. The
    // result does not depend on the order, and a second offer of the same
    // candidate changes nothing.
    const int first = s.live > 1 || p.near > 1 ? s.live : 0;  // else it is first anyway
    for (int i = 0; i < first + n; ++i)
        offer(S, top, i < first ? nearest[i] : i - first, room, look, t);
    for (int b = 0; b < S.touched_count; ++b) S.band_count[S.touched[b]] = 0;

    uint16_t *taken = top.k;
    int count = top.count;
    // Fewer states than wanted passed the cap: fill by rank from the rest.
    while (count < S.ranked) {
        int best = -1;
        for (int k = 0; k < n; ++k) {
            if (state_in(c, taken, count, k)) continue;
            rank(S, k, look, t);
            if (best < 0 || before(c, k, best)) best = k;
        }
        if (best < 0) break;
        taken[count++] = static_cast<uint16_t>(best);
    }
    if (p.cheap) count = take_cheapest(c, n, p.cheap, taken, count);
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
    if (static_cast<uint32_t>(step_index) >= static_cast<uint32_t>(kSteps)) return IMA_ERR_ARG;
    if (count <= 0) {
        state_out[0] = predictor;
        state_out[1] = step_index;
        return IMA_OK;
    }
    bool plain;
    if (!weights_valid(weights, count, &plain)) return IMA_ERR_ARG;
    if (plain) weights = nullptr;
    const int64_t span = count < kSpan ? count : kSpan;
    Candidates *cands = static_cast<Candidates *>(std::malloc(sizeof(Candidates)));
    uint16_t *trace = static_cast<uint16_t *>(
        std::malloc(sizeof(uint16_t) * static_cast<size_t>(span * p.width)));
    if (!cands || !trace) {
        std::free(cands);
        std::free(trace);
        return IMA_ERR_NOMEM;
    }
    Search S{p, p.width - p.cheap, samples, weights, cands, cands->lists, {}, {}, {}, 0};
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
    return IMA_OK;
}

}  // namespace nibwell_toolkit::mid
