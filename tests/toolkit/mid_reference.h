// A plain version of the middle search: every rank computed, a full sort, the capped walk.
#ifndef NIBWELL_TESTS_MID_REFERENCE_H
#define NIBWELL_TESTS_MID_REFERENCE_H

#include <stdint.h>

#include <algorithm>
#include <vector>

#include "mid/mid_params.h"
#include "mid/mid_rank.h"
#include "mid/mid_search.h"
#include "mid/mid_tables.h"

namespace mid_reference {

using namespace nibwell_toolkit::mid;

struct cand {
    double cost, rank;
    int32_t pred;
    int index, parent, code;
};

struct path {
    int32_t pred;
    int index;
    double cost;
};

inline void encode(const Params &p, const std::vector<int32_t> &x, const double *w,
                   int32_t predictor, int32_t index, std::vector<uint8_t> *codes,
                   int32_t state[2]) {
    const int64_t count = int64_t(x.size());
    codes->assign(x.size(), 0);
    std::vector<path> live = {{predictor, index, 0.0}};
    for (int64_t start = 0; start < count; start += kSpan) {
        const int64_t end = std::min(count, start + kSpan);
        std::vector<std::vector<std::pair<int, int>>> links;  // per sample: (parent, code)
        for (int64_t t = start; t < end; ++t) {
            const int look = int(std::min<int64_t>(p.look, end - 1 - t));
            const double wt = w ? w[t] : 1.0;
            std::vector<cand> cs;
            for (int j = 0; j < int(live.size()); ++j) {
                const path &s = live[j];
                const int64_t d = int64_t(x[t]) - s.pred;
                const int m = int(magnitude_near(d, s.index));
                const int lo =
                    std::clamp((d >= 0 ? 8 + m : 7 - m) - (p.near - 1) / 2, 0, kPositions - p.near);
                const int hi = lo + p.near - 1;
                std::vector<int> qs;
                for (int q = lo; q <= hi; ++q) qs.push_back(q);
                const int toward = d >= 0 ? 15 : 0, away = 15 - toward;
                if (p.ends && (toward < lo || toward > hi)) qs.push_back(toward);
                if (p.ends == 2 && (away < lo || away > hi)) qs.push_back(away);
                for (int q : qs) {
                    const int32_t r = clamp_pred(int64_t(s.pred) + kTables.delta[s.index][q]);
                    const double e = double(int64_t(x[t]) - r);
                    cand c{s.cost + wt * e * e, 0, r, kTables.next[s.index][q], j, code_at(q)};
                    // The encoder's own estimate: this checks the selection.
                    c.rank = c.cost + continuation(x.data() + t + 1, w ? w + t + 1 : nullptr, look,
                                                   c.pred, c.index, p.fork);
                    cs.push_back(c);
                }
            }
            std::vector<int> order(cs.size());
            for (size_t k = 0; k < cs.size(); ++k) order[k] = int(k);
            std::stable_sort(order.begin(), order.end(),
                             [&](int a, int b) { return cs[a].rank < cs[b].rank; });
            std::vector<int> taken, held, per_band(89, 0);
            auto same_state_taken = [&](int k) {
                for (int j : taken)
                    if (cs[j].pred == cs[k].pred && cs[j].index == cs[k].index) return true;
                return false;
            };
            for (int k : order) {
                if (int(taken.size()) == p.width) break;
                if (same_state_taken(k)) continue;
                if (p.cap && per_band[cs[k].index / p.band] >= p.cap) {
                    held.push_back(k);
                    continue;
                }
                ++per_band[cs[k].index / p.band];
                taken.push_back(k);
            }
            for (int k : held)
                if (int(taken.size()) < p.width && !same_state_taken(k)) taken.push_back(k);
            std::vector<path> next;
            links.emplace_back();
            for (int k : taken) {
                next.push_back({cs[k].pred, cs[k].index, cs[k].cost});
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
            slot = links[size_t(t - start)][size_t(slot)].first;
        }
        live = {{live[best].pred, live[best].index, 0.0}};
    }
    state[0] = live[0].pred;
    state[1] = live[0].index;
}

}  // namespace mid_reference

#endif
