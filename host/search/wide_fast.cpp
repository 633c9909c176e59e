// Fast mode of the wide search, answered with the K cheapest of each offer.
#include <stdlib.h>

#include "search/cheapest.h"
#include "search/context.h"
#include "search/policy.h"
#include "search/wide_drivers.h"

namespace nibwell_toolkit {

namespace {

// Runs ima_wide in fast mode with one heap block that serves as its cost and selection arrays and
// as the ranking scratch. The context carries that block as owner, so answer_cheapest can rank
// each offer's costs in place and fill the selection.
struct fast_buffers {
    double costs[16 * 64];
    int64_t selection[64];
    ranked scratch[kMaxCandidates];
};

int32_t answer_cheapest(wide_context *context, int64_t n) {
    fast_buffers *buffers = static_cast<fast_buffers *>(context->owner);
    // Declines an offer with nothing to drop or too large for scratch: with k = 4, n = 4 returns 0
    // and n = 5 is ranked.
    if (n <= context->k || n > kMaxCandidates) return 0;
    select_cheapest(buffers->costs, n, context->k, buffers->selection, buffers->scratch);
    return 1;
}

}  // namespace

int32_t encode_wide_fast(const wide_job &job) {
    fast_buffers *buffers = static_cast<fast_buffers *>(malloc(sizeof(fast_buffers)));
    if (buffers == nullptr) return NIBWELL_ERR_NOMEM;
    wide_context context{answer_cheapest, buffers->costs, buffers->selection, job.k, buffers};
    int32_t result;
    {
        context_scope scope(&context);
        result = ima_wide(job.samples, job.weights, job.count, job.predictor, job.step_index, job.k,
                          1, buffers->costs, buffers->selection, select_current, job.codes,
                          job.state_out, job.stats);
    }
    free(buffers);
    return result;
}

}  // namespace nibwell_toolkit
