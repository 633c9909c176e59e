// What an IMA4 output keeps of a WAV input's chunks: the loops of its smpl
// chunks, as many as the container holds, and a warning for the rest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nibwell_host.h"

namespace nibwell_cli {

// The loops to write into an IMA4 file of `form` and to honour in its
// packets; *warnings receives a line for each thing left out or at risk.
std::vector<nibwell_wav_marker> ima4_loops_of(const std::vector<nibwell_wav_chunk> &chunks,
                                              int32_t form, std::vector<std::string> *warnings);

}  // namespace nibwell_cli
