// nibwell_encode: checks an encoder description and runs it on one channel.
#include <stdlib.h>

#include "mid/mid_params.h"
#include "mid/mid_search.h"
#include "nibwell_host.h"
#include "search/policy.h"
#include "search/wide_drivers.h"

namespace {

constexpr int32_t kDefaultSurvivors = 16;
constexpr int64_t kDefaultChunk = 1024;

// Weights of 1.0 for a caller that gave none; the module always reads some.
int32_t run_wide(const nibwell_toolkit::wide_job &given, const nibwell_encoder &encoder,
                 const nibwell_toolkit::policy_choice &policy) {
    nibwell_toolkit::wide_job job = given;
    double *ones = nullptr;
    if (job.weights == nullptr && job.count > 0) {
        if (uint64_t(job.count) > SIZE_MAX / sizeof(double)) return IMA_ERR_NOMEM;
        ones = static_cast<double *>(malloc(size_t(job.count) * sizeof(double)));
        if (ones == nullptr) return IMA_ERR_NOMEM;
        for (int64_t i = 0; i < job.count; ++i) ones[i] = 1.0;
        job.weights = ones;
    }
    int32_t result = encoder.kind == NIBWELL_WIDE_FAST
                         ? nibwell_toolkit::encode_wide_fast(job)
                         : nibwell_toolkit::encode_wide_plain(job, policy, encoder.unchecked == 0);
    free(ones);
    return result;
}

}  // namespace

extern "C" int32_t nibwell_encode(const nibwell_encoder *encoder, const int32_t *samples,
                                  const double *weights, int64_t count, int32_t predictor,
                                  int32_t step_index, uint8_t *codes, int32_t *state_out,
                                  nibwell_stats *stats) {
    if (encoder == nullptr || uint32_t(step_index) > 88) return IMA_ERR_ARG;
    int32_t k = encoder->survivors == 0 ? kDefaultSurvivors : encoder->survivors;
    if (k < 1 || k > 64 || encoder->chunk < 0) return IMA_ERR_ARG;
    nibwell_toolkit::wide_job job{samples, weights, count,     predictor, step_index,
                                  k,       codes,   state_out, stats};
    switch (encoder->kind) {
        case NIBWELL_GREEDY:
            return ima_greedy(samples, count, predictor, step_index, codes, state_out);
        case NIBWELL_BEAM4:
            return ima_beam4(samples, count, predictor, step_index,
                             encoder->chunk == 0 ? kDefaultChunk : encoder->chunk, codes,
                             state_out);
        case NIBWELL_WIDE_FAST:
            return run_wide(job, *encoder, nibwell_toolkit::policy_choice{});
        case NIBWELL_WIDE: {
            nibwell_toolkit::policy_choice policy;
            if (!nibwell_toolkit::parse_policy(encoder->policy ? encoder->policy : "cheapest",
                                               &policy)) {
                return IMA_ERR_ARG;
            }
            return run_wide(job, *encoder, policy);
        }
        case NIBWELL_MID: {
            nibwell_toolkit::mid::Params params;
            if (nibwell_toolkit::mid::parse(encoder->policy, encoder->survivors, &params) !=
                IMA_OK) {
                return IMA_ERR_ARG;
            }
            return nibwell_toolkit::mid::encode(params, samples, weights, count, predictor,
                                                step_index, codes, state_out);
        }
        default:
            return IMA_ERR_ARG;
    }
}
