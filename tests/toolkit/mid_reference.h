// A plain version of the middle search on the tests' own IMA arithmetic: every rank, a full sort.
#ifndef NIBWELL_TESTS_MID_REFERENCE_H
#define NIBWELL_TESTS_MID_REFERENCE_H

#include <stdint.h>

#include <algorithm>
#include <vector>

#include "mid/mid_params.h"
#include "mid/mid_search.h"
#include "reference.h"

namespace mid_reference {

using nibwell_toolkit::mid::kSpan;
using nibwell_toolkit::mid::Params;

// The search lays codes out by delta: positions 0 .. 7 are codes 15 .. 8,
// 8 .. 15 are codes 0 .. 7.
inline int code_of_position(int q) {
    // Deltas rise with the position, so codes next to each other in position are next to each
    // other in delta, and a run of positions is a window around the nearest code. Position 3 is
    // code 12, position 11 is code 3.
    return q < 8 ? 15 - q : q - 8;
}
// The inverse of code_of_position: code 12 goes back to position 3, code 3 to position 11.
inline int position_of_code(int c) {
    return c >= 8 ? 15 - c : c + 8;
}

// A starting pred may lie outside 16 bits; it is clamped only once a code has been applied.
struct state {
    int32_t pred;
    int index;
};

inline state after(state s, int code) {
    return {nwtest::ref_clamp16(int64_t{s.pred} + nwtest::ref_delta(s.index, code)),
            nwtest::ref_next_index(s.index, code)};
}

// w * e * e in the search's order of operations, so that weighted costs
// round alike.
inline double term(double w, int64_t x, int32_t r) {
    // x is 64 bits wide so that INT32_MIN less a positive r does not overflow. The product groups
    // as (w * e) * e, which can round differently from w * (e * e).
    const double e = double(x - r);
    return w * e * e;
}

// The rank's continuation: greedy codes over x[0 .. n-1], the first `forks`
// steps also trying the largest step toward the sample, the cheaper kept.
inline double continuation(const int32_t *x, const double *w, int n, state s, int forks) {
    // Each fork doubles the paths, so forks = 2 over three samples compares four. With n = 0 the
    // result is 0 and a candidate's rank is just its cost.
    if (n > 0 && forks > 0) {
        const double w0 = w ? w[0] : 1.0;
        const double *wn = w ? w + 1 : nullptr;
        const state g = after(s, nwtest::ref_greedy_code(x[0], s.pred, s.index));
        const state j = after(s, x[0] < s.pred ? 15 : 7);
        const double stay = term(w0, x[0], g.pred) + continuation(x + 1, wn, n - 1, g, forks - 1);
        const double jump = term(w0, x[0], j.pred) + continuation(x + 1, wn, n - 1, j, forks - 1);
        // On a tie the greedy branch is kept; the value is the same either way.
        return jump < stay ? jump : stay;
    }
    double sum = 0;
    for (int u = 0; u < n; ++u) {
        s = after(s, nwtest::ref_greedy_code(x[u], s.pred, s.index));
        sum += term(w ? w[u] : 1.0, x[u], s.pred);
    }
    return sum;
}

// parent is a slot in the list of live paths before this sample, and s is the state after code.
struct cand {
    double cost, rank;
    state s;
    int parent, code;
};

// cost counts from the start of the current span, not of the stream.
struct path {
    state s;
    double cost;
};

// For each sample, every live path is extended by its candidate codes and at most p.width results
// survive. At the end of a span the cheapest survivor is traced back through links to write the
// codes, and the next span starts from its state alone.
inline void encode(const Params &p, const std::vector<int32_t> &x, const double *w,
                   int32_t predictor, int32_t index, std::vector<uint8_t> *codes, int32_t out[2]) {
    const int64_t count = int64_t(x.size());
    codes->assign(x.size(), 0);
    std::vector<path> live = {{{predictor, index}, 0.0}};
    for (int64_t start = 0; start < count; start += kSpan) {
        const int64_t end = std::min(count, start + kSpan);
        std::vector<std::vector<std::pair<int, int>>> links;  // per sample: (parent, code)
        for (int64_t t = start; t < end; ++t) {
            // The lookahead stops at the span's last sample, where it is 0. Choices in a span
            // therefore never depend on samples after it, which lets a stream be split at span
            // multiples.
            const int look = int(std::min<int64_t>(p.look, end - 1 - t));
            const double wt = w ? w[t] : 1.0;
            std::vector<cand> cs;
            for (int j = 0; j < int(live.size()); ++j) {
                const path &s = live[j];
                const int nearest =
                    position_of_code(nwtest::ref_greedy_code(x[t], s.s.pred, s.s.index));
                const int32_t r = nwtest::ref_clamp16(
                    int64_t{s.s.pred} + nwtest::ref_delta(s.s.index, code_of_position(nearest)));
                const int above = int64_t{x[t]} > r;
                // An odd window is centred: near = 3 takes nearest - 1 .. nearest + 1. An even one
                // leans toward the sample: near = 2 takes nearest and the position above if the
                // sample lies above the result, else the one below. The clamp shifts the window
                // instead of shrinking it, so nearest = 15 with near = 3 gives 13 .. 15.
                const int lo = std::clamp(
                    nearest - (p.near % 2 ? (p.near - 1) / 2 : p.near / 2 - above), 0, 16 - p.near);
                const int hi = lo + p.near - 1;
                std::vector<int> qs;
                for (int q = lo; q <= hi; ++q) qs.push_back(q);
                const int toward = int64_t(x[t]) >= s.s.pred ? 15 : 0, away = 15 - toward;
                // The extremes are added only when outside the window, so no code is tried twice
                // for one path.
                if (p.ends && (toward < lo || toward > hi)) qs.push_back(toward);
                if (p.ends == 2 && (away < lo || away > hi)) qs.push_back(away);
                for (int q : qs) {
                    const int code = code_of_position(q);
                    const state n = after(s.s, code);
                    cand c{s.cost + term(wt, x[t], n.pred), 0, n, j, code};
                    c.rank = c.cost + continuation(x.data() + t + 1, w ? w + t + 1 : nullptr, look,
                                                   n, p.fork);
                    cs.push_back(c);
                }
            }
            std::vector<int> order(cs.size());
            for (size_t k = 0; k < cs.size(); ++k) order[k] = int(k);
            // The sort must be stable: equal ranks keep the order of creation, by parent slot,
            // then window, then extremes, and the codes depend on that order.
            std::stable_sort(order.begin(), order.end(),
                             [&](int a, int b) { return cs[a].rank < cs[b].rank; });
            std::vector<int> taken, held, per_band(89, 0);
            auto same_state_taken = [&](int k) {
                for (int j : taken)
                    if (cs[j].s.pred == cs[k].s.pred && cs[j].s.index == cs[k].s.index) return true;
                return false;
            };
            const int ranked = p.width - p.cheap;
            for (int k : order) {
                if (int(taken.size()) == ranked) break;
                // Candidates in one state have the same continuation, so the first in rank order
                // is also the cheapest and the others can be dropped.
                if (same_state_taken(k)) continue;
                // A full band only postpones a candidate. With band = 3 and cap = 2, indices 6, 7
                // and 8 share band 2 and the third of them is held.
                if (p.cap && per_band[cs[k].s.index / p.band] >= p.cap) {
                    held.push_back(k);
                    continue;
                }
                ++per_band[cs[k].s.index / p.band];
                taken.push_back(k);
            }
            // Held candidates fill the places still free, in rank order, so the cap does not leave
            // a place empty while another state is on offer.
            for (int k : held)
                if (int(taken.size()) < ranked && !same_state_taken(k)) taken.push_back(k);
            // Then by cost alone, from what is left.
            std::vector<int> by_cost(cs.size());
            for (size_t k = 0; k < cs.size(); ++k) by_cost[k] = int(k);
            std::stable_sort(by_cost.begin(), by_cost.end(),
                             [&](int a, int b) { return cs[a].cost < cs[b].cost; });
            const size_t width = size_t(p.width);
            // This fills the p.cheap places, and any the ranked walk left over, without regard to
            // the cap. Candidates already taken are skipped by the state check.
            for (int k : by_cost)
                if (taken.size() < width && !same_state_taken(k)) taken.push_back(k);
            std::vector<path> next;
            links.emplace_back();
            for (int k : taken) {
                // Survivors keep the order they were taken in: that order is the slot numbering
                // that the next sample's parent values refer to, and it settles later ties.
                next.push_back({cs[k].s, cs[k].cost});
                links.back().push_back({cs[k].parent, cs[k].code});
            }
            live = next;
        }
        int best = 0;
        for (int j = 1; j < int(live.size()); ++j)
            if (live[j].cost < live[best].cost) best = j;
        int slot = best;
        for (int64_t t = end - 1; t >= start; --t) {
            (*codes)[size_t(t)] = uint8_t(links[size_t(t - start)][size_t(slot)].second);
            // The code is read before slot moves to the parent, as both come from the same link.
            slot = links[size_t(t - start)][size_t(slot)].first;
        }
        // Dropping the other survivors and resetting the cost makes the next span depend only on
        // this state.
        live = {{live[best].s, 0.0}};
    }
    // With no samples the start state is returned as given, unclamped.
    out[0] = live[0].s.pred;
    out[1] = live[0].s.index;
}

}  // namespace mid_reference

#endif
