// nibwell_decode: one channel's codes decoded from any state.
#include "ima_step.h"
#include "nibwell_host.h"

// Steps a predictor and step index through one code per byte, writing a sample after each, and
// hands back the final pair so that a later call can continue.
extern "C" int32_t nibwell_decode(const uint8_t *codes, int64_t count, int32_t predictor,
                                  int32_t step_index, int16_t *out, int32_t *state_out) {
    using namespace nibwell_toolkit;
    // The unsigned cast makes a negative step index large, so one comparison rejects both ends.
    if (predictor < -32768 || predictor > 32767 || uint32_t(step_index) > kMaxStepIndex)
        return NIBWELL_ERR_ARG;
    int32_t p = predictor, i = step_index;
    for (int64_t t = 0; t < count; ++t) {
        decode_code(p, i, codes[t] & 15u);
        out[t] = (int16_t)p;
    }
    state_out[0] = p;
    state_out[1] = i;
    return NIBWELL_OK;
}
