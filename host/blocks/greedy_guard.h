// The guard that keeps every level at or above greedy: level 0's codes wherever they cost less.
#ifndef NIBWELL_TOOLKIT_GREEDY_GUARD_H
#define NIBWELL_TOOLKIT_GREEDY_GUARD_H

#include <stdint.h>

#include "nibwell_host.h"

namespace nibwell_toolkit {

// Whether the coders of blocks and raw pieces guard an encoder: the middle
// search, which no level is exact for by construction (a search that ranks
// by a continuation can leave the nearest code where greedy would not).
inline bool guarded(const nibwell_encoder &encoder) {
    return encoder.kind == NIBWELL_MID;
}

// One channel of one block as the encoder coded it: samples[0 .. n-1]
// (n >= 2), the first stored exactly, codes[0 .. n-2] after it from step
// index `start`, ending at step index `end`.
struct coded_block {
    const int32_t *samples;
    int64_t n;
    uint8_t *codes;
    int32_t start, end;
};

// Codes the block as level 0 does (greedy from the best of the searched
// start indices, `candidates`, chosen on the block's first samples as the
// driver chooses; or from b->start when candidates is NULL, for a carried
// index) into *spare (n - 1 bytes), and where that has a strictly smaller
// squared error takes it: b->codes and *spare exchange buffers and b's
// indices follow.
void keep_greedy_block(coded_block *b, const int32_t *candidates, uint8_t **spare);

// nibwell_encode over a headerless stream, or one piece of it, from
// (predictor, step_index) in spans of the middle search's commits: each
// span's codes are replaced by greedy's from the span's start state where
// those have a strictly smaller squared error, the next span going on from
// the kept codes' end; and greedy from (predictor, step_index) over the
// whole call runs beside, its prefix taken wherever it has cost less at the
// end of a span. Returns as nibwell_encode does, but codes may hold part of
// the stream on failure.
int32_t encode_guarded_stream(const nibwell_encoder &encoder, const int32_t *samples,
                              const double *weights, int64_t count, int32_t predictor,
                              int32_t step_index, uint8_t *codes, int32_t *state_out);

}  // namespace nibwell_toolkit

#endif
