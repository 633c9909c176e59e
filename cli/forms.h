// The stored forms by name, and the form an output's name implies.
#pragma once

#include <cstdint>
#include <string>

namespace nibwell_cli {

// NIBWELL_FORM_* for "ima-wav", "xbox-wav", "raw"; 0 for another name.
int32_t form_by_name(const std::string &name);
const char *form_name(int32_t form);
// "IMA WAV", "Xbox WAV", "a headerless stream": for messages.
const char *form_words(int32_t form);

// The form a file name implies: .wav IMA WAV, .raw or .ima raw; 0 otherwise.
int32_t form_by_extension(const std::string &path);

// The name's extension, lower case, without the dot; "" for none.
std::string extension_of(const std::string &name);

// The extension outputs of a form get when only a folder is given.
const char *form_extension(int32_t form);

}  // namespace nibwell_cli
