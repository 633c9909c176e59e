// The chunks a WAV reader keeps, in file order, under the caps of
// NIBWELL_WAV_KEEP_BYTES and NIBWELL_WAV_KEEP_CHUNKS.
#ifndef NIBWELL_TOOLKIT_WAV_KEPT_H
#define NIBWELL_TOOLKIT_WAV_KEPT_H

#include <stdint.h>

#include "nibwell_host.h"

namespace nibwell_toolkit {

// Plain data, zero-initialised; release() frees it.
struct wav_kept {
    nibwell_wav_chunk *chunks;  // bodies point into pool
    int64_t *offsets;           // of each body in pool
    int32_t count, capacity;
    uint8_t *pool;
    int64_t used, pool_capacity;

    // Whether a chunk of `size` bytes fits the caps.
    bool fits(int64_t size) const;
    // Room for one more chunk, and for the pool to hold `bytes` in all;
    // false when out of memory.
    bool room_for_chunk();
    bool room_for_bytes(int64_t bytes);
    // Adds the chunk whose `size` bytes the caller has put at pool + used.
    void add(const char *tag, int32_t after_data, int64_t size);
    void release();
};

// The chunks a reader never keeps and a writer never copies: the ones that
// describe the audio or fill space.
bool never_kept(const char *tag);

// Rewrites a `cue ` body read from data of the given blocks (frames and bytes
// per block; 1 and the frame's bytes for PCM) to hold its points in frames.
void cue_to_frames(uint8_t *body, int64_t size, int64_t block_frames, int64_t block_bytes);

// One point of a `cue ` body held in frames, rewritten for output blocks of
// the given geometry (block_frames 0: PCM, the frame in dwSampleOffset).
void cue_for_blocks(uint8_t point[24], int64_t block_frames, int64_t block_bytes);

constexpr int64_t kCuePointBytes = 24;

}  // namespace nibwell_toolkit

#endif
