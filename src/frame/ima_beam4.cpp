// Export: ima_beam4.
#include "encode/beam.h"
#include "nibwell.h"

// Gives C callers an unmangled entry to the beam encoder, checking nothing itself and returning
// encode_beam4's result unchanged.
extern "C" NIBWELL_API int32_t ima_beam4(const int32_t *samples, int64_t count, int32_t predictor,
                                         int32_t step_index, int64_t chunk, uint8_t *codes,
                                         int32_t *state_out) {
    return nibwell::encode_beam4(samples, count, predictor, step_index, chunk, codes, state_out);
}
