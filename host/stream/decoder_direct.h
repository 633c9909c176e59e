// The whole-buffer decoders' way into a streaming decoder: frames decoded
// straight into the caller's array, which holds every frame the decoder will
// hand out, instead of through a callback.
#ifndef NIBWELL_TOOLKIT_DECODER_DIRECT_H
#define NIBWELL_TOOLKIT_DECODER_DIRECT_H

#include <stdint.h>

#include "nibwell_host.h"

namespace nibwell_toolkit {

// Before the first write: out replaces the decoder's callback.
void decode_in_place(nibwell_stream_decoder *decoder, int16_t *out);

}  // namespace nibwell_toolkit

#endif
