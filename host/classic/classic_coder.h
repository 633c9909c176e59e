// The classic IMA coder: each code's bits by successive approximation.
#ifndef NIBWELL_TOOLKIT_CLASSIC_CODER_H
#define NIBWELL_TOOLKIT_CLASSIC_CODER_H

#include <stdint.h>

namespace nibwell_toolkit {

// Codes count samples from (predictor, step_index 0 .. 88) as the IMA
// reference algorithm does, and as Python's audioop.lin2adpcm does on
// 16-bit samples: the sign, then bits 4, 2 and 1 of the magnitude by
// comparing what is left of the difference with the step, half of it and a
// quarter of it. The predictor follows the decoder's reconstruction, so any
// decoder reproduces it. Samples and the start may be any 32-bit value.
void encode_classic(const int32_t *samples, int64_t count, int32_t predictor, int32_t step_index,
                    uint8_t *codes, int32_t *state_out);

}  // namespace nibwell_toolkit

#endif
