// Decoding of the stored forms a piece at a time: IMA blocks, each from its
// own header; headerless bytes, each channel going on from its state; runs
// of Xbox blocks by the module, its counters kept across runs.
#ifndef NIBWELL_TOOLKIT_BLOCK_DECODE_H
#define NIBWELL_TOOLKIT_BLOCK_DECODE_H

#include <stdint.h>

#include "nibwell_host.h"

namespace nibwell_toolkit {

// Frames an IMA block of `bytes` bytes (full, or a short last one) holds:
// its whole words of every channel; 0 below a header for every channel.
int64_t ima_block_frames(int64_t bytes, int32_t channels);

// The first n frames (at most what the block holds) of an IMA block of
// `channels` channels into out, interleaved.
void decode_ima_block(const uint8_t *block, int32_t channels, int64_t n, int16_t *out);

// A channel of a headerless stream between two bytes.
struct raw_state {
    int32_t predictor;
    int32_t step_index;
};

// Decodes n bytes (two frames a byte for one channel, one for two) in the
// nibble order from state[0 .. channels - 1], which follows them, and writes
// the first `frames` of their frames into out, interleaved (fewer when the
// bytes hold fewer). Returns the frames written.
int64_t decode_raw_bytes(raw_state *state, int32_t channels, int32_t nibbles, const uint8_t *data,
                         int64_t n, int64_t frames, int16_t *out);

// Xbox blocks decoded a run at a time by the module. Each run after the
// first begins with the block before it, so that the module sees every seam
// between two blocks and counts its discontinuities; what that repeated
// block adds to the other counters is taken off again.
constexpr int64_t kXboxRunBlocks = 64;

struct xbox_runs {
    int32_t channels;
    bool have_last;
    uint8_t *stage;        // (kXboxRunBlocks + 1) blocks: the last one seen, then the run
    int16_t *planar;       // (kXboxRunBlocks + 1) * 64 samples per channel
    ima_xbox_stats stats;  // of the blocks decoded so far; trailing bytes are the caller's
};

// NIBWELL_OK or NIBWELL_ERR_NOMEM; release frees what init allocated.
int32_t xbox_runs_init(xbox_runs *x, int32_t channels);
void xbox_runs_release(xbox_runs *x);

// Decodes `blocks` (1 .. kXboxRunBlocks) whole blocks, counting them, and
// writes the first `frames` frames (0 .. 64 * blocks) into out, interleaved.
void xbox_decode_run(xbox_runs *x, const uint8_t *data, int64_t blocks, int64_t frames,
                     int16_t *out);

}  // namespace nibwell_toolkit

#endif
