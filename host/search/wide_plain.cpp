// Plain mode of the wide search, each offer answered by a survivor policy.
#include <stdlib.h>

#include "search/context.h"
#include "search/policy.h"
#include "search/wide.h"

namespace nibwell {

namespace {

struct plain_state {
    double costs[16 * 64];
    int64_t selection[64];
    policy_choice policy;
    const wide_job *job;
    policy_scratch scratch;
};

int32_t answer_policy(wide_context *context, int64_t n) {
    plain_state *state = static_cast<plain_state *>(context->owner);
    if (n <= context->k || n > kMaxCandidates) return 0;
    const wide_job &job = *state->job;
    offer candidates{n,  context->k,  nullptr,     nullptr,  state->costs,
                     -1, job.samples, job.weights, job.count};
    state->policy.entry->choose(state->policy.param, candidates, state->selection, &state->scratch);
    return 1;
}

}  // namespace

int32_t encode_wide_plain(const wide_job &job, const policy_choice &policy, bool) {
    if (policy.entry->needs_states) return IMA_ERR_ARG;
    plain_state *state = static_cast<plain_state *>(malloc(sizeof(plain_state)));
    if (state == nullptr) return IMA_ERR_NOMEM;
    state->policy = policy;
    state->job = &job;
    wide_context context{answer_policy, state->costs, state->selection, job.k, state};
    int32_t result;
    {
        context_scope scope(&context);
        result = ima_wide(job.samples, job.weights, job.count, job.predictor, job.step_index, job.k,
                          0, state->costs, state->selection, select_current, job.codes,
                          job.state_out, job.stats);
    }
    free(state);
    return result;
}

}  // namespace nibwell
