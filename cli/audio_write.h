// Writing 16-bit PCM in any format libsndfile writes, chosen by file name.
#pragma once

#include <string>

#include "audio.h"

namespace nw {

// The libsndfile format for a file name's extension, 16-bit PCM where the
// container holds it; 0 with *cause for an extension libsndfile does not know.
int pcm_format_for(const std::string &name, int channels, int rate, std::string *cause);

// Writes audio to the open descriptor fd (left open) in `format`.
bool write_pcm(int fd, int format, const Audio &audio, std::string *cause);

}  // namespace nw
