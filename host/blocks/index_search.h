// The per-block choice of the starting step index: a cheap pre-pass ranks
// indices across all 89, and the real encoder confirms the best few.
#ifndef NIBWELL_TOOLKIT_INDEX_SEARCH_H
#define NIBWELL_TOOLKIT_INDEX_SEARCH_H

#include <stdint.h>

namespace nibwell_toolkit {

// Indices the real encoder tries per block, and on how many of its first
// samples: all of an Xbox block; in a long block the rest follows the winner.
constexpr int32_t kConfirmedIndices = 3;
constexpr int64_t kConfirmSamples = 128;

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

// Squared error of codes[0 .. n - 2] decoded from (samples[0], step_index)
// against samples[1 .. n - 1]; *end_index receives the step index after them.
int64_t coded_error(const int32_t *samples, int64_t n, int32_t step_index, const uint8_t *codes,
                    int32_t *end_index);

}  // namespace nibwell_toolkit

#endif
