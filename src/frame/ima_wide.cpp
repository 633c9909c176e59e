// Export: ima_wide.
#include "nibwell.h"
#include "wide/wide.h"

// Hands its arguments to encode_wide in the declared order; several neighbours share a type
// (predictor, step_index, survivors and prune are all int32_t), so a swap in either list would
// still compile.
extern "C" NIBWELL_API int32_t ima_wide(const int32_t *samples, const double *weights,
                                        int64_t count, int32_t predictor, int32_t step_index,
                                        int32_t survivors, int32_t prune, double *costs_out,
                                        const int64_t *selection_in, ima_select_fn select,
                                        uint8_t *codes, int32_t *state_out, ima_wide_stats *stats) {
    return nibwell::encode_wide(samples, weights, count, predictor, step_index, survivors, prune,
                                costs_out, selection_in, select, codes, state_out, stats);
}
