// The exact-landing search: a state-merging beam pruned by the reachability sets.
#include "loop/loop_land.h"

#include <stdlib.h>

#include <algorithm>

#include "ima_step.h"
#include "nibwell_host.h"

namespace nibwell_toolkit::loop {
namespace {

constexpr int32_t kStates = kMaxStepIndex + 1;

struct Node {
    double cost;
    double rank;    // cost plus the error of a short greedy continuation
    uint32_t key;   // (predictor + 32768) * 89 + step index: one per coder state
    uint32_t link;  // parent slot << 4 | code
};

inline bool before(const Node &a, const Node &b) {
    return a.rank < b.rank || (a.rank == b.rank && a.key < b.key);
}

// The squared error of coding x[0 .. n - 1] from (p, i) with the nearest
// code each sample (the lower code on a tie). It ranks states by what
// their next samples will cost: without it, a quiet stretch before a jump
// keeps only states too slow to follow the jump.
double continuation(int32_t p, int32_t i, const int32_t *x, int32_t n) {
    double sum = 0;
    for (int32_t t = 0; t < n; ++t) {
        // The magnitudes' deltas grow with the magnitude, so the nearest code
        // is the largest whose delta does not pass the difference, or the next.
        const int64_t d = int64_t(x[t]) - p;
        const uint32_t sign = d < 0 ? 8 : 0;
        const int64_t size = d < 0 ? -d : d;
        uint32_t m = 0;
        for (uint32_t b = 4; b; b >>= 1)
            if (code_delta(i, m + b) <= size) m += b;
        int64_t best_e = -1;
        uint32_t best = 0;
        for (uint32_t c = m; c <= m + 1 && c < 8; ++c) {
            const int64_t e = int64_t(x[t]) - clamp16(p + code_delta(i, sign | c));
            if (best_e < 0 || e * e < best_e) best_e = e * e, best = sign | c;
        }
        decode_code(p, i, best);
        sum += double(best_e);
    }
    return sum;
}

// The codes a state tries for sample x: those within `around` magnitudes of
// the nearest, the two largest (a jump may need them) and the smallest of
// the other sign.
uint32_t codes_near(int32_t p, int32_t i, int32_t x, int32_t around) {
    const int64_t d = int64_t(x) - p;
    const uint32_t sign = d < 0 ? 8 : 0;
    const int64_t size = d < 0 ? -d : d;
    int32_t m = 0;
    for (int32_t b = 4; b; b >>= 1)
        if (code_delta(i, uint32_t(m + b)) <= size) m += b;
    uint32_t mask = 1u << 7 | 1u << 15 | 1u << (8 - sign);
    for (int32_t c = m - around + 1; c <= m + around; ++c)
        if (c >= 0 && c < 8) mask |= 1u << (sign | uint32_t(c));
    return mask;
}

struct Work {
    Node *nodes = nullptr;     // the candidates of one sample
    Node *spare = nullptr;     // the same, by step index
    Node *kept = nullptr;      // the survivors, cheapest first
    int32_t *slots = nullptr;  // hash table: candidate number, or -1
    uint32_t *stamps = nullptr;
    uint32_t *trace = nullptr;  // count x width links
    uint32_t mask = 0;
    ~Work() {
        free(nodes);
        free(spare);
        free(kept);
        free(slots);
        free(stamps);
        free(trace);
    }
};

// Moves the survivors of w.nodes[0 .. n - 1] to w.kept, cheapest first, and
// returns how many: all if they fit, else first the per_index cheapest of
// each step index (the cheapest `width` of those if they are more), then
// the cheapest of the rest.
int32_t select(Work &w, int32_t n, int32_t width, int32_t per_index) {
    if (n <= width || per_index == 0) {
        const int32_t live = n < width ? n : width;
        if (n > width) std::nth_element(w.nodes, w.nodes + width, w.nodes + n, before);
        std::sort(w.nodes, w.nodes + live, before);
        for (int32_t j = 0; j < live; ++j) w.kept[j] = w.nodes[j];
        return live;
    }
    int32_t start[kStates + 1] = {0};
    for (int32_t j = 0; j < n; ++j) ++start[w.nodes[j].key % kStates + 1];
    for (int32_t k = 0; k < kStates; ++k) start[k + 1] += start[k];
    int32_t fill[kStates];
    for (int32_t k = 0; k < kStates; ++k) fill[k] = start[k];
    for (int32_t j = 0; j < n; ++j) w.spare[fill[w.nodes[j].key % kStates]++] = w.nodes[j];
    int32_t chosen = 0, rest = 0;
    for (int32_t k = 0; k < kStates; ++k) {
        Node *b = w.spare + start[k];
        const int32_t size = start[k + 1] - start[k];
        if (size > per_index) std::nth_element(b, b + per_index, b + size, before);
        for (int32_t j = 0; j < size; ++j) {
            if (j < per_index)
                w.kept[chosen++] = b[j];
            else
                w.nodes[rest++] = b[j];
        }
    }
    if (chosen > width) {
        std::nth_element(w.kept, w.kept + width, w.kept + chosen, before);
        chosen = width;
    } else if (chosen < width) {
        const int32_t need = width - chosen < rest ? width - chosen : rest;
        if (need < rest) std::nth_element(w.nodes, w.nodes + need, w.nodes + rest, before);
        for (int32_t j = 0; j < need; ++j) w.kept[chosen++] = w.nodes[j];
    }
    std::sort(w.kept, w.kept + chosen, before);
    return chosen;
}

}  // namespace

int32_t land(const Reach &reach, const int32_t *samples, int64_t count, int32_t predictor,
             int32_t step_index, const Beam &beam, uint8_t *codes, double *error) {
    const int32_t width = beam.width, per_index = beam.per_index;
    if (width < 1 || width > 65536 || per_index < 0 || beam.look < 0 || beam.near_codes < 0 ||
        count < 1)
        return NIBWELL_ERR_ARG;
    if (count > reach.max_r() && reach.all_from() < 0) return NIBWELL_ERR_ARG;
    if (predictor < -32768 || predictor > 32767 || uint32_t(step_index) > kMaxStepIndex)
        return NIBWELL_ERR_ARG;
    if (count > INT32_MAX || !reach.reachable(predictor, step_index, int32_t(count)))
        return NIBWELL_ERR_ARG;
    const size_t most = size_t(width) * 16;
    uint32_t table = 1;
    while (table < 2 * most) table *= 2;
    Work w;
    w.nodes = static_cast<Node *>(malloc(most * sizeof(Node)));
    w.spare = static_cast<Node *>(malloc(most * sizeof(Node)));
    w.kept = static_cast<Node *>(malloc(most * sizeof(Node)));
    w.slots = static_cast<int32_t *>(malloc(table * sizeof(int32_t)));
    w.stamps = static_cast<uint32_t *>(calloc(table, sizeof(uint32_t)));
    w.trace = static_cast<uint32_t *>(malloc(size_t(count) * size_t(width) * sizeof(uint32_t)));
    if (!w.nodes || !w.spare || !w.kept || !w.slots || !w.stamps || !w.trace)
        return NIBWELL_ERR_NOMEM;
    w.mask = table - 1;

    w.kept[0] = Node{0.0, 0.0, uint32_t(predictor + 32768) * kStates + uint32_t(step_index), 0};
    int32_t live = 1;
    for (int64_t t = 0; t < count; ++t) {
        const int32_t left = int32_t(count - 1 - t);  // codes after this one
        const double x = double(samples[t]);
        const uint32_t stamp = uint32_t(t + 1);
        int32_t n = 0;
        for (int32_t j = 0; j < live; ++j) {
            const Node &s = w.kept[j];
            const int32_t p = int32_t(s.key / kStates) - 32768, i = int32_t(s.key % kStates);
            auto expand = [&](uint32_t codes_tried) {
                bool any = false;
                for (uint32_t c = 0; c < 16; ++c) {
                    if (!(codes_tried >> c & 1)) continue;
                    const int32_t q = clamp16(p + code_delta(i, c)), k = next_step_index(i, c);
                    if (!reach.reachable(q, k, left)) continue;
                    any = true;
                    const double e = x - double(q);
                    const Node cand{s.cost + e * e, 0.0,
                                    uint32_t(q + 32768) * kStates + uint32_t(k),
                                    uint32_t(j) << 4 | c};
                    uint32_t h = (cand.key * 2654435761u) & w.mask;
                    while (w.stamps[h] == stamp && w.nodes[w.slots[h]].key != cand.key)
                        h = (h + 1) & w.mask;
                    if (w.stamps[h] != stamp) {
                        w.stamps[h] = stamp;
                        w.slots[h] = n;
                        w.nodes[n++] = cand;
                    } else if (cand.cost < w.nodes[w.slots[h]].cost) {
                        w.nodes[w.slots[h]] = cand;  // equal costs keep the earlier path
                    }
                }
                return any;
            };
            const uint32_t tried =
                beam.near_codes > 0 ? codes_near(p, i, samples[t], beam.near_codes) : 0xFFFF;
            // A member always has a member successor, if not among the near codes.
            if (!expand(tried) && tried != 0xFFFF) expand(~tried & 0xFFFF);
        }
        // Every member has a member successor, so n >= 1 here.
        const int32_t look = left < beam.look ? left : beam.look;
        for (int32_t j = 0; j < n; ++j) {
            Node &c = w.nodes[j];
            c.rank = c.cost;
            if (look > 0 && n > width)
                c.rank += continuation(int32_t(c.key / kStates) - 32768, int32_t(c.key % kStates),
                                       samples + t + 1, look);
        }
        live = select(w, n, width, per_index);
        uint32_t *links = w.trace + size_t(t) * size_t(width);
        for (int32_t j = 0; j < live; ++j) links[j] = w.kept[j].link;
    }
    // The only member of the last set is the target itself.
    *error = w.kept[0].cost;
    int32_t slot = 0;
    for (int64_t t = count - 1; t >= 0; --t) {
        const uint32_t link = w.trace[size_t(t) * size_t(width) + size_t(slot)];
        codes[t] = uint8_t(link & 15);
        slot = int32_t(link >> 4);
    }
    return NIBWELL_OK;
}

}  // namespace nibwell_toolkit::loop
