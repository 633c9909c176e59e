// Beam encoder: keeps the four cheapest paths and traces back the best one at
// the end of every chunk.
#include "beam.h"

#include <cstddef>

#include "nibwell.h"
#include "tables/heap.h"
#include "tables/tables.h"

namespace nibwell {

namespace {

constexpr int kPaths = 4;
constexpr int kWindow = 3;  // sorted positions examined around the bracket
constexpr int kCandidates = kPaths * kWindow;

// Costs are non-negative; a sum that would pass INT64_MAX stays there, so a
// cost is always min(exact sum, INT64_MAX). Only samples far outside 16 bits
// can get there (each in-range sample adds at most 65535^2).
inline int64_t add_cost(int64_t cost, int64_t err2) {
    return err2 > INT64_MAX - cost ? INT64_MAX : cost + err2;
}

struct beam_path {
    int32_t predictor;
    int32_t step_index;
    int64_t cost;
};

// Encodes samples[0 .. n-1] starting from `start`, writes their codes and
// returns the cheapest path's state. trace_parent and trace_code hold 4 * n
// bytes each.
beam_path encode_chunk(const int32_t *samples, int64_t n, beam_path start, uint8_t *codes,
                       uint8_t *trace_parent, uint8_t *trace_code) {
    beam_path paths[kPaths];
    int path_count = 1;
    paths[0] = start;
    paths[0].cost = 0;

    // This sample's candidates, in creation order; no two share a key.
    int32_t cand_key[kCandidates];
    int64_t cand_cost[kCandidates];
    int32_t cand_pred[kCandidates];
    int32_t cand_step[kCandidates];
    uint8_t cand_code[kCandidates];
    uint8_t cand_parent[kCandidates];

    uint8_t *row_parent = trace_parent;
    uint8_t *row_code = trace_code;
    for (int64_t j = 0; j < n; ++j, row_parent += kPaths, row_code += kPaths) {
        const int32_t x = samples[j];
        int count = 0;
        for (int l = 0; l < path_count; ++l) {
            const int32_t p = paths[l].predictor;
            const int32_t s = paths[l].step_index;
            const int64_t c = paths[l].cost;
            // The difference is saturated only for the search, which then lands
            // where the exact difference would; errors are formed exactly.
            const int pos = bracket_position(s, saturating_diff(x, p));
            const int first = pos < 1 ? 0 : (pos > 14 ? 13 : pos - 1);
            const int32_t *delta = sorted_delta[s];
            for (int m = first; m < first + kWindow; ++m) {
                const int32_t r = clamp_sample64(int64_t{p} + delta[m]);
                const int32_t t = sorted_next_index[s][m];
                const int32_t key = state_key(r, t);
                const int64_t err = int64_t{r} - x;
                const int64_t cost = add_cost(c, err * err);
                int k = 0;
                while (k < count && cand_key[k] != key) ++k;
                if (k == count) {
                    cand_key[k] = key;
                    cand_cost[k] = cost;
                    cand_pred[k] = r;
                    cand_step[k] = t;
                    cand_code[k] = static_cast<uint8_t>(sorted_code[s][m]);
                    cand_parent[k] = static_cast<uint8_t>(l);
                    ++count;
                } else if (cost < cand_cost[k]) {
                    // Strictly cheaper only: an equal cost keeps the first arrival.
                    cand_cost[k] = cost;
                    cand_code[k] = static_cast<uint8_t>(sorted_code[s][m]);
                    cand_parent[k] = static_cast<uint8_t>(l);
                }
            }
        }

        // The four cheapest, ascending; among equal costs the earlier created
        // ranks first, and a later one never displaces it.
        int chosen[kPaths];
        int chosen_count = 0;
        for (int k = 0; k < count; ++k) {
            const int64_t cost = cand_cost[k];
            if (chosen_count == kPaths) {
                if (!(cost < cand_cost[chosen[kPaths - 1]])) continue;
                chosen_count = kPaths - 1;
            }
            int i = chosen_count;
            while (i > 0 && cand_cost[chosen[i - 1]] > cost) {
                chosen[i] = chosen[i - 1];
                --i;
            }
            chosen[i] = k;
            ++chosen_count;
        }

        for (int i = 0; i < chosen_count; ++i) {
            const int k = chosen[i];
            paths[i] = beam_path{cand_pred[k], cand_step[k], cand_cost[k]};
            row_parent[i] = cand_parent[k];
            row_code[i] = cand_code[k];
        }
        path_count = chosen_count;
    }

    int f = 0;
    for (int64_t j = n - 1; j >= 0; --j) {
        const size_t at = static_cast<size_t>(j) * kPaths + static_cast<size_t>(f);
        codes[j] = trace_code[at];
        f = trace_parent[at];
    }
    return paths[0];
}

}  // namespace

int32_t encode_beam4(const int32_t *samples, int64_t count, int32_t predictor, int32_t step_index,
                     int64_t chunk, uint8_t *codes, int32_t *state_out) {
    if (static_cast<uint32_t>(step_index) > kMaxStep || chunk < 1) return IMA_ERR_ARG;
    init_tables();

    const int64_t length = chunk > count ? (count > 0 ? count : 1) : chunk;
    // A trace size that size_t cannot hold is refused like a failed request,
    // never wrapped into a small buffer. Within it, trace offsets are size_t,
    // so no chunk length is too long for the addressing.
    if (static_cast<uint64_t>(length) > SIZE_MAX / kPaths) return IMA_ERR_NOMEM;
    const size_t bytes = static_cast<size_t>(length) * kPaths;
    uint8_t *trace_parent = static_cast<uint8_t *>(work_alloc(bytes));
    uint8_t *trace_code = static_cast<uint8_t *>(work_alloc(bytes));
    if (!trace_parent || !trace_code) {
        work_free(trace_parent);
        work_free(trace_code);
        return IMA_ERR_NOMEM;
    }

    beam_path state{predictor, step_index, 0};
    for (int64_t e = 0; e < count;) {
        const int64_t n = count - e < length ? count - e : length;
        state = encode_chunk(samples + e, n, state, codes + e, trace_parent, trace_code);
        e += n;
    }

    work_free(trace_parent);
    work_free(trace_code);
    state_out[0] = state.predictor;
    state_out[1] = state.step_index;
    return IMA_OK;
}

}  // namespace nibwell
