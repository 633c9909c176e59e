// One channel of one block coded: the start index searched (or carried) and
// the block's samples encoded from it. The only place a block channel is
// coded, for every block form and every caller.
#ifndef NIBWELL_TOOLKIT_BLOCK_CHANNEL_H
#define NIBWELL_TOOLKIT_BLOCK_CHANNEL_H

#include <stdint.h>

#include "nibwell_host.h"

namespace nibwell_toolkit {

// A thread's buffers for block channels of up to `capacity` samples: the
// gathered samples, two code buffers that the search swaps, and weights of
// 1.0 for the encoders that read weights (NULL for the others).
struct block_scratch {
    int32_t *samples;
    uint8_t *codes;
    uint8_t *trial;
    double *ones;
    int64_t capacity;
};

// Whether the encoder reads weights: greedy, classic and beam4 do not.
bool reads_weights(const nibwell_encoder &encoder);

// Allocates s's buffers (NIBWELL_OK or NIBWELL_ERR_NOMEM, s cleared then);
// release frees them and clears s.
int32_t scratch_alloc(block_scratch *s, int64_t capacity, bool weighted);
void scratch_release(block_scratch *s);

// Codes s->samples[0 .. n - 1] (n >= 1, at most the capacity) as one block
// channel: the first sample is stored exactly, the rest coded after it from
// `step_index`, or from the best of the searched indices when step_index is
// below 0. On NIBWELL_OK s->codes holds the n - 1 codes (the buffers may have
// been swapped), *start the step index they start from and *end the one they
// end in. Otherwise returns nibwell_encode's result code.
int32_t code_block_channel(const nibwell_encoder &encoder, block_scratch *s, int64_t n,
                           int32_t step_index, int32_t *start, int32_t *end);

}  // namespace nibwell_toolkit

#endif
