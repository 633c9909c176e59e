// The stored forms by name, and the form an output's name implies.
#pragma once

#include <cstdint>
#include <string>

#include "nibwell_host.h"

namespace nibwell_cli {

// NIBWELL_FORM_* for "ima-wav", "xbox-wav", "raw", "ima4-caf", "ima4-aiff";
// 0 for another name.
int32_t form_by_name(const std::string &name);
const char *form_name(int32_t form);
// "IMA WAV", "Xbox WAV", "a headerless stream", "IMA4 CAF": for messages.
const char *form_words(int32_t form);

// Whether the form is Apple IMA4, in either container.
inline bool is_ima4(int32_t form) {
    return form == NIBWELL_FORM_IMA4_CAF || form == NIBWELL_FORM_IMA4_AIFF;
}

// The form a file name implies: .wav IMA WAV, .raw or .ima raw, .caf IMA4
// CAF, .aif, .aiff or .aifc IMA4 AIFF-C; 0 otherwise.
int32_t form_by_extension(const std::string &path);

// The name's extension, lower case, without the dot; "" for none.
std::string extension_of(const std::string &name);

// The extension outputs of a form get when only a folder is given.
const char *form_extension(int32_t form);

}  // namespace nibwell_cli
