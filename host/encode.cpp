// nibwell_encode: checks an encoder and runs it on one channel.
#include <stdlib.h>

#include "classic/classic_coder.h"
#include "encoder/encoder_rules.h"
#include "mid/mid_params.h"
#include "mid/mid_search.h"
#include "nibwell_host.h"
#include "search/policy.h"
#include "search/wide_drivers.h"

namespace {

// Weights of 1.0 for a caller that gave none; the module always reads some.
int32_t run_wide(const nibwell_toolkit::wide_job &given, const nibwell_encoder &encoder,
                 const nibwell_toolkit::policy_choice &policy) {
    // A copy, because the given job is const and its weights pointer may have to be replaced.
    nibwell_toolkit::wide_job job = given;
    double *ones = nullptr;
    if (job.weights == nullptr && job.count > 0) {
        // Refuses a count whose byte size would wrap in size_t: with a 32-bit size_t and 8-byte
        // doubles, the largest count let through is 536870911.
        if (uint64_t(job.count) > SIZE_MAX / sizeof(double)) return NIBWELL_ERR_NOMEM;
        ones = static_cast<double *>(malloc(size_t(job.count) * sizeof(double)));
        if (ones == nullptr) return NIBWELL_ERR_NOMEM;
        for (int64_t i = 0; i < job.count; ++i) ones[i] = 1.0;
        job.weights = ones;
    }
    int32_t result = encoder.kind == NIBWELL_WIDE_FAST
                         ? nibwell_toolkit::encode_wide_fast(job)
                         : nibwell_toolkit::encode_wide_plain(job, policy, encoder.unchecked == 0);
    // Frees just the array made here. When the caller brought weights, ones is still null and free
    // does nothing.
    free(ones);
    return result;
}

}  // namespace

extern "C" int32_t nibwell_encode(const nibwell_encoder *encoder, const int32_t *samples,
                                  const double *weights, int64_t count, int32_t predictor,
                                  int32_t step_index, uint8_t *codes, int32_t *state_out,
                                  nibwell_stats *stats) {
    using namespace nibwell_toolkit;
    // The null test has to come first, since check_encoder takes a reference. The unsigned cast
    // covers both ends of the index range: -1 becomes 4294967295 and fails the same comparison as
    // 89.
    if (encoder == nullptr || uint32_t(step_index) > 88 ||
        check_encoder(*encoder, nullptr) != NIBWELL_OK)
        return NIBWELL_ERR_ARG;
    const nibwell_encoder &e = *encoder;
    // Only the two wide kinds use this k, through the job. The mid search is handed the raw
    // survivors value, 0 included.
    const int32_t k = e.survivors == 0 ? kDefaultWideK : e.survivors;
    wide_job job{samples, weights, count, predictor, step_index, k, codes, state_out, stats};
    switch (e.kind) {
        case NIBWELL_GREEDY:
            return ima_greedy(samples, count, predictor, step_index, codes, state_out);
        case NIBWELL_CLASSIC:
            encode_classic(samples, count, predictor, step_index, codes, state_out);
            return NIBWELL_OK;
        case NIBWELL_BEAM4:
            return ima_beam4(samples, count, predictor, step_index,
                             e.chunk == 0 ? kDefaultChunk : e.chunk, codes, state_out);
        case NIBWELL_WIDE_FAST:
            // The default policy merely fills the parameter here, as run_wide hands its policy to
            // encode_wide_plain alone.
            return run_wide(job, e, policy_choice{});
        case NIBWELL_WIDE: {
            policy_choice policy;
            parse_policy(e.policy ? e.policy : "cheapest", &policy);  // checked above
            return run_wide(job, e, policy);
        }
        default:  // NIBWELL_MID, the only other kind the check lets through
            return mid::encode(mid::params_of(e.survivors, e.mid), samples, weights, count,
                               predictor, step_index, codes, state_out);
    }
}
