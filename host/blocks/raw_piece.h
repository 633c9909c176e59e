// One channel of a headerless stream coded a piece at a time, each piece
// going on from the state the last one ended in, and pieces packed into the
// stream's bytes in either nibble order.
#ifndef NIBWELL_TOOLKIT_RAW_PIECE_H
#define NIBWELL_TOOLKIT_RAW_PIECE_H

#include <stdint.h>

#include "nibwell_host.h"

namespace nibwell_toolkit {

// What a channel of the stream carries from one piece to the next.
struct raw_carry {
    int32_t predictor;
    int32_t step_index;
};

// The state each channel starts from: the layout's ((0, 0) unless given).
raw_carry raw_start(const nibwell_layout &layout);

// Frames per piece for the encoder: NIBWELL_STREAM_RAW_PIECE, or for beam4
// a whole number of its chunks (even for one channel), so that pieces give
// the codes of one call wherever the encoder commits at fixed places.
int64_t raw_piece_frames(const nibwell_encoder &encoder, int32_t channels);

// Codes samples[0 .. n - 1] from *carry into codes and moves *carry to the
// end state. weights as nibwell_encode takes them. Returns its result.
int32_t code_raw_piece(const nibwell_encoder &encoder, const int32_t *samples,
                       const double *weights, int64_t n, raw_carry *carry, uint8_t *codes);

// Packs n frames of codes (channel 0's in first, channel 1's in second, NULL
// for one channel) in the nibble order into out: (n + 1) / 2 bytes for one
// channel (an odd last byte's other half 0), n for two.
void pack_raw_piece(int32_t channels, int32_t nibbles, const uint8_t *first, const uint8_t *second,
                    int64_t n, uint8_t *out);

}  // namespace nibwell_toolkit

#endif
