// Wide search driver: expansion, selection and commit per sample, then traceback.
//
// Design. Up to K survivors (paths, each ending in a coder state with a cost)
// are carried from sample to sample. Each sample extends every survivor by all
// sixteen codes into a candidate set, merging arrivals at the same coder state
// through a hash index so that each state keeps its cheapest arrival (the
// earliest among equals, with a tie mark when equals came from two parents).
// When K or fewer states result they all survive, in key order; otherwise the
// host is shown the candidates' costs in key order and names the K survivors
// and their order. Each committed survivor leaves one parent byte and one code
// byte in the sample's traceback row; after the last sample the first
// survivor of lowest cost is traced back through the rows.
//
// Two candidate sets alternate between samples, so the previous sample's set
// is still intact while the current one is filled.
//
// Fast mode. A sample is expanded only around each survivor's bracket codes,
// within a bound that keeps at least the K + 1 cheapest states exact; when
// the K-th and (K+1)-th lowest costs differ the library takes the K cheapest
// itself, in candidate order, and only a tie at that boundary goes to the
// host. Survivor order matters only where equal-cost arrivals from two
// parents merge (a tie mark) and at a shared lowest final cost; there, if the
// library had ordered the previous sample, that sample is offered to the host
// again (bounded by its K-th cost, so a host taking the K cheapest passes),
// its answer replaces the library's order, and the current sample is redone.
// For a host that answers the K cheapest whenever unambiguous, the codes then
// equal those of plain mode.
#include "wide.h"

#include <cstdint>
#include <cstring>

#include "full_expansion.h"
#include "key_sort.h"
#include "pruned.h"
#include "select_host.h"
#include "tables/heap.h"
#include "threshold.h"
#include "workspace.h"

namespace nibwell {

namespace {

struct search_call {
    const int32_t *samples;
    const double *weights;
    int64_t count;
    int k;
    bool fast;
    double *costs_out;
    const int64_t *selection_in;
    ima_select_fn select;
    ima_wide_stats *stats;
    search_workspace *ws;
    uint8_t *parent_bytes;
    uint8_t *code_bytes;
};

// Whether every cost of a sample expanded from these survivors is a number
// or an infinity: a finite weight and finite parent costs never give NaN.
bool costs_are_numbers(const survivor_set &survivors, double w) {
    bool finite = w - w == 0.0;
    for (int i = 0; i < survivors.count; ++i)
        finite &= survivors.cost[i] - survivors.cost[i] == 0.0;
    return finite;
}

int32_t run_search(const search_call &call, int32_t predictor, int32_t step_index, uint8_t *codes,
                   int32_t *state_out) {
    search_workspace &ws = *call.ws;
    const int k = call.k;
    const bool fast = call.fast;
    survivor_set sets[2];
    survivor_set *cur = &sets[0], *prev = &sets[1];
    cur->predictor[0] = predictor;
    cur->step_index[0] = step_index;
    cur->cost[0] = 0.0;
    cur->count = 1;
    *prev = *cur;
    int parity = 0;
    int32_t own[kMaxSurvivors];  // survivors chosen by the library itself
    bool prev_by_threshold = false;
    double prev_h = 0.0;
    auto row = [k](int64_t t) { return static_cast<size_t>(t) * static_cast<size_t>(k); };

    for (int64_t t = 0; t < call.count; ++t) {
        candidate_set &set = ws.sets[parity];
        candidate_set &other = ws.sets[parity ^ 1];
        const int32_t x = call.samples[t];
        const double w = call.weights[t];
        if (call.stats) ++call.stats->samples;

        const int32_t *chosen;
        int n;
        bool selection, by_threshold;
        double h = 0.0;
        // A repeat after a re-selection expands the same survivors in another
        // order: the same states at the same costs, so a boundary tied at the
        // first attempt is tied again, and a pruned set would only be
        // refilled in full for the host. Not with NaN among the costs, where
        // the threshold test depends on the candidates' order.
        bool known_tie = false;
        for (;;) {
            boundary_costs boundary{false, 0.0, 0.0, 0};
            if (known_tie || !fast || !expand_pruned(ws, *cur, x, w, k, set, &boundary))
                expand_full(ws, *cur, x, w, set);
            by_threshold = false;
            if (set.from_full && set.count <= k) {
                sort_by_key(ws, set);
                for (int j = 0; j < set.count; ++j) own[j] = set.key_order[j];
                chosen = own;
                n = set.count;
                selection = false;
            } else {
                double e = h;  // h and e of the first attempt, when known_tie
                if (boundary.known) {
                    h = boundary.h;
                    e = boundary.e;
                } else if (fast && !known_tie) {
                    threshold_costs(ws, set, k, &h, &e);
                }
                if (boundary.known && h < e) {
                    // select_by_threshold's take, known from the expansion:
                    // every position but the one dearer than h.
                    for (int j = 0; j < k; ++j) own[j] = j + (j >= boundary.above_h);
                    chosen = own;
                    by_threshold = true;
                } else if (fast && !(h == e)) {
                    const int32_t rc = select_by_threshold(set, k, h, own);
                    if (rc != IMA_OK) return rc;
                    chosen = own;
                    by_threshold = true;
                } else {
                    // Plain mode, or a tie at the boundary: the host decides,
                    // and sees every candidate.
                    if (!set.from_full) expand_full(ws, *cur, x, w, set);
                    const int32_t rc = select_by_host(ws, set, k, call.costs_out, call.selection_in,
                                                      call.select, false, 0.0, call.stats);
                    if (rc != IMA_OK) return rc;
                    chosen = ws.selected;
                }
                n = k;
                selection = true;
            }

            // A tie mark means survivor order at t - 1 decided a merge here;
            // if the library ordered t - 1 itself, let the host order it and
            // repeat this sample from the host's order.
            bool tied = false;
            if (prev_by_threshold) {
                // Tie marks are rare: a small set is first checked whole, in
                // one pass over its bytes, before the chosen are looked up.
                bool any = true;
                if (set.count <= 2 * kMaxSurvivors) {
                    uint8_t marks = 0;
                    for (int c = 0; c < set.count; ++c) marks |= set.tie[c];
                    any = marks != 0;
                }
                if (any)
                    for (int j = 0; j < n; ++j) tied |= set.tie[chosen[j]] != 0;
            }
            if (!tied) break;
            expand_full(ws, *prev, call.samples[t - 1], call.weights[t - 1], other);
            const int32_t rc = select_by_host(ws, other, k, call.costs_out, call.selection_in,
                                              call.select, true, prev_h, call.stats);
            if (rc != IMA_OK) return rc;
            commit_survivors(other, ws.selected, k, *cur, call.parent_bytes + row(t - 1),
                             call.code_bytes + row(t - 1));
            known_tie = selection && !by_threshold && costs_are_numbers(*cur, w);
            prev_by_threshold = false;
            if (call.stats) ++call.stats->reselections;
        }
        if (call.stats && selection) ++call.stats->selections;

        // The survivors just expanded become the previous set; the new ones
        // are committed over the older set.
        commit_survivors(set, chosen, n, *prev, call.parent_bytes + row(t),
                         call.code_bytes + row(t));
        survivor_set *older = cur;
        cur = prev;
        prev = older;
        parity ^= 1;
        prev_by_threshold = by_threshold;
        prev_h = h;
    }

    if (prev_by_threshold) {
        // A shared lowest final cost is decided by survivor order, so the
        // last sample's order must be the host's.
        double lowest = cur->cost[0];
        bool shared = false;
        for (int i = 1; i < cur->count; ++i) {
            if (lowest > cur->cost[i]) {
                lowest = cur->cost[i];
                shared = false;
            } else if (cur->cost[i] == lowest) {
                shared = true;
            }
        }
        if (shared) {
            const int64_t last = call.count - 1;
            candidate_set &set = ws.sets[parity ^ 1];
            expand_full(ws, *prev, call.samples[last], call.weights[last], set);
            const int32_t rc = select_by_host(ws, set, k, call.costs_out, call.selection_in,
                                              call.select, true, prev_h, call.stats);
            if (rc != IMA_OK) return rc;
            commit_survivors(set, ws.selected, k, *cur, call.parent_bytes + row(last),
                             call.code_bytes + row(last));
        }
    }

    int best = 0;
    for (int i = 1; i < cur->count; ++i)
        if (cur->cost[best] > cur->cost[i]) best = i;
    state_out[0] = cur->predictor[best];
    state_out[1] = cur->step_index[best];
    const int64_t n = call.count > 0 ? call.count : 0;
    for (int64_t t = n - 1; t >= 0; --t) {
        const size_t at = row(t) + static_cast<size_t>(best);
        codes[t] = call.code_bytes[at];
        best = call.parent_bytes[at];
    }
    return IMA_OK;
}

}  // namespace

int32_t encode_wide(const int32_t *samples, const double *weights, int64_t count, int32_t predictor,
                    int32_t step_index, int32_t survivors, int32_t prune, double *costs_out,
                    const int64_t *selection_in, ima_select_fn select, uint8_t *codes,
                    int32_t *state_out, ima_wide_stats *stats) {
    if (static_cast<uint32_t>(step_index) > kMaxStep || survivors < 1 || survivors > kMaxSurvivors)
        return IMA_ERR_ARG;
    init_tables();

    // K * max(count, 1) bytes per traceback array. A size that does not fit
    // in size_t is a refused request, never a wrapped one.
    const uint64_t rows = count > 0 ? static_cast<uint64_t>(count) : 1;
    const uint64_t k = static_cast<uint64_t>(survivors);
    const bool fits = rows <= SIZE_MAX / k;
    const size_t row_bytes = fits ? static_cast<size_t>(rows * k) : 0;

    void *ws = work_alloc(sizeof(search_workspace));
    void *parents = ws && fits ? work_alloc(row_bytes) : nullptr;
    void *code_rows = parents ? work_alloc(row_bytes) : nullptr;
    if (!code_rows) {
        work_free(parents);
        work_free(ws);
        return IMA_ERR_NOMEM;
    }
    search_workspace *w = static_cast<search_workspace *>(ws);
    std::memset(w->index.stamp, 0, sizeof w->index.stamp);
    w->index.generation = 0;

    const search_call call{samples,
                           weights,
                           count,
                           survivors,
                           prune != 0,
                           costs_out,
                           selection_in,
                           select,
                           stats,
                           w,
                           static_cast<uint8_t *>(parents),
                           static_cast<uint8_t *>(code_rows)};
    const int32_t rc = run_search(call, predictor, step_index, codes, state_out);
    work_free(code_rows);
    work_free(parents);
    work_free(ws);
    return rc;
}

}  // namespace nibwell
