// Export: ima_greedy.
#include "encode/greedy.h"
#include "nibwell.h"

// Forwards to encode_greedy with C linkage; that call refuses a step index outside 0 .. 88 before
// writing any output.
extern "C" NIBWELL_API int32_t ima_greedy(const int32_t *samples, int64_t count, int32_t predictor,
                                          int32_t step_index, uint8_t *codes, int32_t *state_out) {
    return nibwell::encode_greedy(samples, count, predictor, step_index, codes, state_out);
}
