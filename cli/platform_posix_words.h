// The system's error numbers in the command's own words, for POSIX systems.
#pragma once

#include <string>

namespace nibwell_cli {

// "no space left on device", "permission denied", ...: lower case, no stop.
std::string posix_words(int err);

}  // namespace nibwell_cli
