// The classic IMA coder, kept apart from the nearest-code encoders of the module.
#include "classic/classic_coder.h"

#include "ima_step.h"

namespace nibwell_toolkit {

// Turns each sample into a sign bit and three magnitude bits. The difference is taken from the
// reconstructed p, not the previous sample, so coding errors do not pile up. The end state lets a
// later call go on.
void encode_classic(const int32_t *samples, int64_t count, int32_t predictor, int32_t step_index,
                    uint8_t *codes, int32_t *state_out) {
    int64_t p = predictor;  // wider than any start and sample, so nothing wraps
    int32_t index = step_index;
    for (int64_t t = 0; t < count; ++t) {
        int64_t diff = (int64_t)samples[t] - p;
        uint32_t code = 0;
        if (diff < 0) {
            code = 8;
            diff = -diff;
        }
        int32_t step = kStepTable[index];
        // Adds up what a decoder will move by. With step 16 and diff 21: 2, plus 16 (5 left),
        // nothing for 8, plus 4, so code 5 moves 22.
        int32_t moved = step >> 3;
        if (diff >= step) {
            code |= 4;
            diff -= step;
            moved += step;
        }
        step >>= 1;
        if (diff >= step) {
            code |= 2;
            diff -= step;
            moved += step;
        }
        step >>= 1;
        if (diff >= step) {
            code |= 1;
            moved += step;
        }
        p += (code & 8) ? -moved : moved;
        p = p < -32768 ? -32768 : (p > 32767 ? 32767 : p);
        index = next_step_index(index, code);
        codes[t] = (uint8_t)code;
    }
    state_out[0] = count > 0 ? (int32_t)p : predictor;
    state_out[1] = index;
}

}  // namespace nibwell_toolkit
