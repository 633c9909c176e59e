// Seamless loops: one channel coded so that its state at the loop end is that at its start.
#pragma once

#include <stdint.h>

#include "loop/loop_land.h"
#include "loop/loop_reach.h"
#include "nibwell_host.h"

namespace nibwell_toolkit::loop {

// A player decodes to the loop end, jumps back to the loop start's place in
// the data and goes on with the state it has: the second pass equals the
// first when the state after sample loop_end - 1 is the state after sample
// loop_start - 1 (for loop_start 0, the stream's start state).
//
// Two ways to close a loop; each changes the level's codes in a short
// stretch only:
//  - across the seam, for a loop that starts inside the stream: the loop's
//    last `landing` samples and its first `landing`, in the order a player
//    hears them on the jump back, are searched together, from the level's
//    state before them to its state after them, so that the jump is coded
//    as well as any other passage; the state the search has at the seam is
//    then reached by re-choosing the `landing` samples before the loop. The
//    first pass enters the loop as every later one does. With a free start,
//    a loop from sample 0 closes this way too, the seam's state becoming
//    the stream's start state.
//  - at the end: the loop's last `landing` samples land on the state the
//    level has at the loop start. For a loop from sample 0 with the start
//    state given, this is the only way (every pass must begin where the
//    stream does), and it pays for a loop end loud where the start state is
//    quiet; it is also the fallback when the samples before the loop are
//    too few to reach the seam's state.
// A seam that still costs more than kRetryLoss of the level's loop error is
// searched again with 4 and then 16 times the landing, the cheapest closing
// kept: a big jump in the signal settles over more than 128 samples, and
// the level's state 128 samples in is then a poor place to rejoin it.
// Beam width barely matters there (16 times wider moved the worst loop of
// the corpus from 6.02 to 5.56 dB); the longer stretches took the mean loss
// of loops inside the corpus files from 0.273 to 0.261 dB, a quarter on the
// mono ones.
// Coding the loop from its own fixed point (the state X it ends in when
// coded from X, which one or two passes find, as a stretch of coding
// forgets its start) and steering only the samples before it was measured
// too: the seam search codes the jump better, without two more encodes of
// the loop.

// The shortest loop closed for every signal and state.
constexpr int64_t kMinLoop = kReachAll;

// Samples the landing search re-chooses on each side, unless the room is shorter.
constexpr int64_t kLanding = 128;

enum Method : int32_t { kAtEnd = 1, kAcrossSeam = 2 };

// 0.05 dB of the loop's SNR: a seam costing more is searched again, longer.
constexpr double kRetryLoss = 1.0116;

struct Options {
    int32_t methods = kAtEnd | kAcrossSeam;  // the ways allowed, seam first
    bool free_start = false;                 // a loop from 0 may choose the start state
    int64_t landing = kLanding;              // at least kMinLoop
    Beam beam;                               // how the landing search ranks and keeps
    // A seam closing whose loop error passes the level's by this factor is
    // tried again with 4 and 16 times the landing (0: never).
    double retry_loss = kRetryLoss;
};

// A run of samples whose codes may differ from the level's.
struct Stretch {
    int64_t start, length;
};

struct Report {
    int32_t loop_state[2];   // at the loop start, and reached by the loop end
    int32_t start_state[2];  // the stream's: the one given, or the one chosen
    int32_t method;          // kAtEnd or kAcrossSeam
    Stretch changed[3];      // in stream order; unused ones have length 0
    // Squared errors of the loop's samples (as every pass decodes them) and
    // of samples 0 .. loop_end - 1, then the level's own for the same samples
    // with no loop.
    double loop_error, error;
    double level_loop_error, level_error;
    const char *reason;  // on NIBWELL_ERR_ARG, why; otherwise NULL
};

// Codes one channel of count samples from (predictor, step_index) with the
// encoder, looping over [loop_start, loop_end). The codes are the encoder's
// for samples 0 .. loop_end - 1 (one call) outside the report's changed
// stretches; after the loop end they are the encoder's from the loop
// state. state_out receives the final state, as nibwell_encode's. Needs
// 0 <= loop_start, loop_start + kMinLoop <= loop_end <= count, a predictor
// in 16 bits and a step index in 0 .. 88; any loop so placed closes.
// Returns NIBWELL_OK; NIBWELL_ERR_ARG (report->reason says why) for bad
// bounds, state or options, or what nibwell_encode returns for the
// encoder; NIBWELL_ERR_NOMEM. Codes, state and report are written only on
// NIBWELL_OK (report->reason on NIBWELL_ERR_ARG too). report may be NULL.
// Thread-safe.
int32_t encode_channel(const nibwell_encoder &encoder, const int32_t *samples, int64_t count,
                       int32_t predictor, int32_t step_index, int64_t loop_start, int64_t loop_end,
                       uint8_t *codes, int32_t *state_out, Report *report,
                       const Options &options = Options());

}  // namespace nibwell_toolkit::loop
