// Whole files in memory, read with one error vocabulary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nw {

// Reads the whole file; false with *cause (strerror-like) on failure.
bool read_file(const std::string &path, std::vector<uint8_t> *bytes, std::string *cause);

// True when the bytes start like a RIFF/WAVE file.
bool looks_like_riff(const std::vector<uint8_t> &bytes);

}  // namespace nw
