// Plain mode of the wide search: each offer matched to the mirror's candidates and answered by a
// policy.
#include <stdlib.h>
#include <string.h>

#include "nibwell_host.h"
#include "search/context.h"
#include "search/mirror.h"
#include "search/policy.h"
#include "search/wide_drivers.h"

namespace nibwell_toolkit {

namespace {

// Runs ima_wide in plain mode while a search_mirror follows the same search. For each offer,
// answer_policy moves the mirror to its next choice, compares the two, lets the policy pick among
// the mirror's candidates and commits the pick to the mirror. A disagreement sets mismatch, which
// encode_wide_plain turns into NIBWELL_ERR_MIRROR once the module returns. The mirror has to be
// started before that call and released before the state that holds it is freed.
thread_local const mirror_faults *faults = nullptr;

struct plain_state {
    double costs[16 * kMaxSurvivors];
    int64_t selection[kMaxSurvivors];
    policy_choice policy;
    bool checked;
    bool mismatch;
    search_mirror mirror;
    policy_scratch scratch;
};

// Compares bytes, not values: 0.0 and -0.0 differ here, and a NaN equals the same NaN, where ==
// would say the opposite.
bool same_bits(const double *a, const double *b, int64_t n) {
    return memcmp(a, b, size_t(n) * sizeof(double)) == 0;
}

int32_t answer_policy(wide_context *context, int64_t n) {
    plain_state *state = static_cast<plain_state *>(context->owner);
    if (!state->mirror.next_choice()) {
        state->mismatch = true;
        return 0;
    }
    const offer candidates = state->mirror.offered();
    if (faults != nullptr && faults->offer != nullptr)
        faults->offer(candidates.t, &n, state->costs);
    // n must match even unchecked: the policy indexes the mirror's candidates.
    if (n != candidates.n || (state->checked && !same_bits(state->costs, candidates.cost, n))) {
        state->mismatch = true;
        return 0;
    }
    state->policy.entry->choose(state->policy.param, candidates, state->selection, &state->scratch);
    // The mirror takes the very selection the module is given; otherwise its next candidates would
    // grow from other survivors.
    state->mirror.commit(state->selection);
    return 1;
}

}  // namespace

void set_mirror_faults(const mirror_faults *hooks) {
    faults = hooks;
}

int32_t encode_wide_plain(const wide_job &job, const policy_choice &policy, bool checked) {
    plain_state *state = static_cast<plain_state *>(malloc(sizeof(plain_state)));
    if (state == nullptr) return NIBWELL_ERR_NOMEM;
    // malloc runs no constructor, so these fields are set by hand before answer_policy can read
    // them; mismatch must begin false.
    state->policy = policy;
    state->checked = checked;
    state->mismatch = false;
    // Checked, the module writes into a buffer of ours: its codes reach the
    // caller only once the mirror has traced the same ones.
    const int64_t count = job.count < 0 ? 0 : job.count;
    uint8_t *codes = job.codes;
    if (checked && count > 0) {
        codes = static_cast<uint8_t *>(malloc(size_t(count)));
        if (codes == nullptr) {
            free(state);
            return NIBWELL_ERR_NOMEM;
        }
    }
    if (!state->mirror.start(job.samples, job.weights, count, job.predictor, job.step_index, job.k,
                             checked)) {
        if (codes != job.codes) free(codes);
        free(state);
        return NIBWELL_ERR_NOMEM;
    }
    wide_context context{answer_policy, state->costs, state->selection, job.k, state};
    int32_t final_state[2];
    int32_t result;
    {
        context_scope scope(&context);
        result =
            ima_wide(job.samples, job.weights, job.count, job.predictor, job.step_index, job.k, 0,
                     state->costs, state->selection, select_current, codes, final_state, job.stats);
    }
    // Tested first, so that a mismatch wins over whatever code ima_wide returned after the refused
    // offer.
    if (state->mismatch) {
        result = NIBWELL_ERR_MIRROR;
    } else if (result == NIBWELL_OK && checked) {
        if (faults != nullptr && faults->result != nullptr)
            faults->result(count, codes, final_state);
        if (!state->mirror.finish() || !state->mirror.result_matches(codes, final_state)) {
            result = NIBWELL_ERR_MIRROR;
        }
    }
    // The final state went to a local array, so job.state_out changes only on success.
    if (result == NIBWELL_OK) {
        if (codes != job.codes) memcpy(job.codes, codes, size_t(count));
        job.state_out[0] = final_state[0];
        job.state_out[1] = final_state[1];
    }
    state->mirror.release();
    if (codes != job.codes) free(codes);
    free(state);
    return result;
}

}  // namespace nibwell_toolkit
