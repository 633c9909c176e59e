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

// What one attempt at a sample chose.
struct choice {
    const int32_t *chosen;  // candidate positions, in survivor order
    int n;
    bool selection;     // K of more than K states were chosen
    bool by_threshold;  // ... by the library, which the host may be asked to redo
    double h;           // the K-th lowest cost, where by_threshold
};

// The per-sample loop of one call. Two survivor sets and two candidate sets
// alternate: the previous sample's stay intact while the current one is
// filled, so that a re-selection can expand it again.
class search {
  public:
    search(const search_call &call, int32_t predictor, int32_t step_index) : call_(call) {
        cur_->predictor[0] = predictor;
        cur_->step_index[0] = step_index;
        cur_->cost[0] = 0.0;
        cur_->count = 1;
        *prev_ = *cur_;
    }

    int32_t run(uint8_t *codes, int32_t *state_out) {
        for (int64_t t = 0; t < call_.count; ++t) {
            const int32_t rc = sample(t);
            if (rc != IMA_OK) return rc;
        }
        const int32_t rc = settle_final_tie();
        if (rc != IMA_OK) return rc;
        trace_back(codes, state_out);
        return IMA_OK;
    }

  private:
    size_t row(int64_t t) const { return static_cast<size_t>(t) * static_cast<size_t>(call_.k); }
    candidate_set &current_set() { return call_.ws->sets[parity_]; }
    candidate_set &previous_set() { return call_.ws->sets[parity_ ^ 1]; }

    // Sample t: choose, redo while a tie mark asks the host to order t - 1,
    // then commit.
    int32_t sample(int64_t t) {
        if (call_.stats) ++call_.stats->samples;
        choice c{};
        bool known_tie = false;
        for (;;) {
            const int32_t rc = known_tie ? redo_tie(t, c) : choose(t, c);
            if (rc != IMA_OK) return rc;
            if (!prev_by_threshold_ || !tie_marked(current_set(), c)) break;
            const int32_t again = reselect_previous(t);
            if (again != IMA_OK) return again;
            // The same survivors in another order give the same states at the
            // same costs, so a boundary tied at the first attempt is tied
            // again. Not with NaN among the costs, where the threshold test
            // depends on the candidates' order.
            known_tie =
                c.selection && !c.by_threshold && costs_are_numbers(*cur_, call_.weights[t]);
        }
        if (call_.stats && c.selection) ++call_.stats->selections;
        commit(t, c);
        return IMA_OK;
    }

    // Expands sample t and picks the forced, the unambiguous or the host's choice.
    int32_t choose(int64_t t, choice &c) {
        candidate_set &set = current_set();
        const int32_t x = call_.samples[t];
        const double w = call_.weights[t];
        boundary_costs boundary{false, 0.0, 0.0, 0};
        if (!call_.fast || !expand_pruned(*call_.ws, *cur_, x, w, call_.k, set, &boundary))
            expand_full(*call_.ws, *cur_, x, w, set);
        if (set.from_full && set.count <= call_.k) return take_all(set, c);
        c.h = 0.0;
        if (!call_.fast) return ask_host(t, c);
        double e;
        if (boundary.known) {
            c.h = boundary.h;
            e = boundary.e;
        } else {
            threshold_costs(*call_.ws, set, call_.k, &c.h, &e);
        }
        if (boundary.known && c.h < e) return take_known_boundary(boundary, c);
        if (!(c.h == e)) return take_below_threshold(set, c);
        return ask_host(t, c);
    }

    // The repeat of a sample whose first attempt went to the host at a tied
    // boundary: a pruned set would only be refilled in full for the host.
    int32_t redo_tie(int64_t t, choice &c) {
        candidate_set &set = current_set();
        expand_full(*call_.ws, *cur_, call_.samples[t], call_.weights[t], set);
        if (set.count <= call_.k) return take_all(set, c);
        return ask_host(t, c);
    }

    // K or fewer states: all of them survive, in key order.
    int32_t take_all(candidate_set &set, choice &c) {
        sort_by_key(*call_.ws, set);
        for (int j = 0; j < set.count; ++j) own_[j] = set.key_order[j];
        c.chosen = own_;
        c.n = set.count;
        c.selection = false;
        c.by_threshold = false;
        return IMA_OK;
    }

    // select_by_threshold's take, known from the expansion: every position
    // but the one dearer than h.
    int32_t take_known_boundary(const boundary_costs &boundary, choice &c) {
        for (int j = 0; j < call_.k; ++j) own_[j] = j + (j >= boundary.above_h);
        return taken_by_library(c);
    }

    int32_t take_below_threshold(const candidate_set &set, choice &c) {
        const int32_t rc = select_by_threshold(set, call_.k, c.h, own_);
        if (rc != IMA_OK) return rc;
        return taken_by_library(c);
    }

    int32_t taken_by_library(choice &c) {
        c.chosen = own_;
        c.n = call_.k;
        c.selection = true;
        c.by_threshold = true;
        return IMA_OK;
    }

    // Plain mode, or a tie at the boundary: the host decides, and sees every candidate.
    int32_t ask_host(int64_t t, choice &c) {
        candidate_set &set = current_set();
        if (!set.from_full) expand_full(*call_.ws, *cur_, call_.samples[t], call_.weights[t], set);
        const int32_t rc =
            select_by_host(*call_.ws, set, call_.k, call_.costs_out, call_.selection_in,
                           call_.select, false, 0.0, call_.stats);
        if (rc != IMA_OK) return rc;
        c.chosen = call_.ws->selected;
        c.n = call_.k;
        c.selection = true;
        c.by_threshold = false;
        return IMA_OK;
    }

    // A tie mark on a chosen candidate means that survivor order at t - 1
    // decided a merge here.
    static bool tie_marked(const candidate_set &set, const choice &c) {
        // Tie marks are rare: a small set is first checked whole, in one pass
        // over its bytes, before the chosen are looked up.
        if (set.count <= 2 * kMaxSurvivors) {
            uint8_t marks = 0;
            for (int i = 0; i < set.count; ++i) marks |= set.tie[i];
            if (marks == 0) return false;
        }
        bool tied = false;
        for (int j = 0; j < c.n; ++j) tied |= set.tie[c.chosen[j]] != 0;
        return tied;
    }

    // The library ordered t - 1 itself: the host orders it instead, within
    // its K-th cost, and the survivors of t are replaced by the host's order.
    int32_t reselect_previous(int64_t t) {
        candidate_set &other = previous_set();
        expand_full(*call_.ws, *prev_, call_.samples[t - 1], call_.weights[t - 1], other);
        const int32_t rc =
            select_by_host(*call_.ws, other, call_.k, call_.costs_out, call_.selection_in,
                           call_.select, true, prev_h_, call_.stats);
        if (rc != IMA_OK) return rc;
        commit_survivors(other, call_.ws->selected, call_.k, *cur_, call_.parent_bytes + row(t - 1),
                         call_.code_bytes + row(t - 1));
        prev_by_threshold_ = false;
        if (call_.stats) ++call_.stats->reselections;
        return IMA_OK;
    }

    // The survivors just expanded become the previous set; the new ones are
    // committed over the older set.
    void commit(int64_t t, const choice &c) {
        commit_survivors(current_set(), c.chosen, c.n, *prev_, call_.parent_bytes + row(t),
                         call_.code_bytes + row(t));
        survivor_set *older = cur_;
        cur_ = prev_;
        prev_ = older;
        parity_ ^= 1;
        prev_by_threshold_ = c.by_threshold;
        prev_h_ = c.h;
    }

    // A shared lowest final cost is decided by survivor order, so the last
    // sample's order must be the host's.
    int32_t settle_final_tie() {
        if (!prev_by_threshold_) return IMA_OK;
        double lowest = cur_->cost[0];
        bool shared = false;
        for (int i = 1; i < cur_->count; ++i) {
            if (lowest > cur_->cost[i]) {
                lowest = cur_->cost[i];
                shared = false;
            } else if (cur_->cost[i] == lowest) {
                shared = true;
            }
        }
        if (!shared) return IMA_OK;
        const int64_t last = call_.count - 1;
        candidate_set &set = previous_set();
        expand_full(*call_.ws, *prev_, call_.samples[last], call_.weights[last], set);
        const int32_t rc =
            select_by_host(*call_.ws, set, call_.k, call_.costs_out, call_.selection_in,
                           call_.select, true, prev_h_, call_.stats);
        if (rc != IMA_OK) return rc;
        commit_survivors(set, call_.ws->selected, call_.k, *cur_, call_.parent_bytes + row(last),
                         call_.code_bytes + row(last));
        return IMA_OK;
    }

    // The first survivor of lowest cost, traced back through the rows.
    void trace_back(uint8_t *codes, int32_t *state_out) const {
        int best = 0;
        for (int i = 1; i < cur_->count; ++i)
            if (cur_->cost[best] > cur_->cost[i]) best = i;
        state_out[0] = cur_->predictor[best];
        state_out[1] = cur_->step_index[best];
        const int64_t n = call_.count > 0 ? call_.count : 0;  // count - 1 could overflow
        for (int64_t t = n - 1; t >= 0; --t) {
            NIBWELL_ASSERT(best >= 0 && best < call_.k);
            const size_t at = row(t) + static_cast<size_t>(best);
            codes[t] = call_.code_bytes[at];
            best = call_.parent_bytes[at];
        }
    }

    const search_call &call_;
    survivor_set sets_[2];
    survivor_set *cur_ = &sets_[0], *prev_ = &sets_[1];
    int parity_ = 0;
    int32_t own_[kMaxSurvivors];  // survivors chosen by the library itself
    bool prev_by_threshold_ = false;
    double prev_h_ = 0.0;
};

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
    const int32_t rc = search(call, predictor, step_index).run(codes, state_out);
    work_free(code_rows);
    work_free(parents);
    work_free(ws);
    return rc;
}

}  // namespace nibwell
