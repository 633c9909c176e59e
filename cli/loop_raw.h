// A looping headerless stream, bare or as a C array: the whole input coded
// by the toolkit's loop encoder, so that a player jumping from the loop end
// back to the loop start's byte goes on exactly as it did the first time.
#pragma once

#include <cstdint>
#include <string>

#include "c_array.h"
#include "loop_points.h"
#include "nibwell_host.h"
#include "output.h"
#include "quality.h"
#include "source.h"

namespace nibwell_cli {

struct RawLoopResult {
    int64_t frames = 0;
    LoopPoints loop;                          // as coded: mono or planar bounds made even
    double loop_snr = 0, level_loop_snr = 0;  // dB over the loop, with and without its closing
    Quality quality = {};                     // the whole stream against the input
};

// Reads all of `src` (the loop encoder needs the samples on both sides of
// the seam), codes each channel looping over `loop` (planar halves each at
// the same bounds), and writes the bytes: bare, or with `c_array` as that C
// array with the loop's constants. Odd bounds of a mono stream or of planar
// halves round down to even, with a line in *warnings. False with *cause;
// *input_fault tells whether the input or the loop (true) or the output
// (false) is at fault.
bool encode_raw_loop(Source *src, Output *out, const nibwell_layout &layout,
                     const nibwell_encoder &encoder, const LoopPoints &loop,
                     const CArraySettings *c_array, std::vector<std::string> *warnings,
                     RawLoopResult *result, std::string *cause, bool *input_fault);

}  // namespace nibwell_cli
