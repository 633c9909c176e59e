// The per-block choice of the starting step index: a cheap pre-pass ranks
// indices across all 89, and the real encoder confirms the best few.
#ifndef NIBWELL_TOOLKIT_INDEX_SEARCH_H
#define NIBWELL_TOOLKIT_INDEX_SEARCH_H

#include <stdint.h>

#include "nibwell_host.h"

namespace nibwell_toolkit {

// Indices the real encoder tries per block, and on how many of its first
// samples: all of an Xbox block; in a long block the rest follows the winner.
constexpr int32_t kConfirmedIndices = 3;
constexpr int64_t kConfirmSamples = 128;

// Of the winning trial, the last samples the block codes again, because the
// trial's call chose them without the samples after it: none for a coder
// that looks at no later sample; for a one-survivor search, more than it
// looks ahead (at most 8 samples), which keeps its codes exactly those of one
// call over the block; for a search over several paths, whose paths need not
// have joined within the trial, a longer tail (on the corpus, tails of 32 to
// 64 moved some file's SNR by 0.01 to 0.03 dB either way, 80 by less).
constexpr int64_t kRecodedTailOnePath = 32;
constexpr int64_t kRecodedTailPaths = 80;
int64_t recoded_tail(const nibwell_encoder &encoder);

// Samples from the start of a block that the pre-pass codes: the start index
// matters most while the step adapts; on the corpus, 32 ranks within 0.05 dB
// of a whole 64-sample block at half the cost.
constexpr int64_t kPrepassSamples = 32;

// Writes the kConfirmedIndices starting indices whose successive-
// approximation coding of samples[1 .. min(n, kPrepassSamples + 1) - 1] from
// predictor samples[0] has the least squared error, best first (ties: the
// lower index), among every 8th index and the neighbours of the best of
// those. n >= 2.
void rank_start_indices(const int32_t *samples, int64_t n, int32_t *best);

// The pre-pass's squared errors from predictor samples[0] and each step
// index starts[0 .. lanes - 1] (lanes <= 89) over samples[1 .. end - 1],
// into err[0 .. lanes - 1]; samples within 16 bits. prepass_errors uses the
// vector kernel where the build has one; the plain kernel gives the same
// integers (tested), so every build ranks alike.
void prepass_errors(const int32_t *samples, int64_t end, const int32_t *starts, int32_t lanes,
                    int64_t *err);
void prepass_errors_plain(const int32_t *samples, int64_t end, const int32_t *starts, int32_t lanes,
                          int64_t *err);

// Level 0's trial of the candidates[0 .. kConfirmedIndices - 1]: greedy from
// each over samples[1 .. n - 1] after predictor samples[0], the least squared
// error winning (the lower index on a tie). Writes the winner's codes to
// codes[0 .. n - 2], its end state (predictor, step index) to state and its
// error to *err; returns its start index. 2 <= n <= kConfirmSamples + 1.
int32_t greedy_trials(const int32_t *samples, int64_t n, const int32_t *candidates, uint8_t *codes,
                      int32_t *state, int64_t *err);

// The state (predictor, step index) after codes[0 .. count - 1] decoded from
// (predictor, step_index), into state.
void decoded_state(int32_t predictor, int32_t step_index, const uint8_t *codes, int64_t count,
                   int32_t *state);

// Squared error of codes[0 .. n - 2] decoded from (samples[0], step_index)
// against samples[1 .. n - 1]; *end_index receives the step index after them.
int64_t coded_error(const int32_t *samples, int64_t n, int32_t step_index, const uint8_t *codes,
                    int32_t *end_index);

}  // namespace nibwell_toolkit

#endif
