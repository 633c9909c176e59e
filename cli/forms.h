// The stored forms by name, and the form an output's name implies.
#pragma once

#include <cstdint>
#include <string>

#include "nibwell_host.h"

namespace nibwell_cli {

// A headerless stream written as C source: the command's own form, coded as
// NIBWELL_FORM_RAW.
constexpr int32_t kFormCArray = 0x100;

// The toolkit's form that codes a command's form.
inline int32_t toolkit_form(int32_t form) {
    return form == kFormCArray ? NIBWELL_FORM_RAW : form;
}

// Whether a form is a headerless stream, bare or as a C array.
inline bool is_headerless(int32_t form) {
    return toolkit_form(form) == NIBWELL_FORM_RAW;
}

// NIBWELL_FORM_* for "ima-wav", "xbox-wav", "raw", "ima4-caf", "ima4-aiff",
// kFormCArray for "c-array"; 0 for another name.
int32_t form_by_name(const std::string &name);
const char *form_name(int32_t form);
// "IMA WAV", "Xbox WAV", "a headerless stream", "IMA4 CAF": for messages.
const char *form_words(int32_t form);

// Whether the form is Apple IMA4, in either container.
inline bool is_ima4(int32_t form) {
    return form == NIBWELL_FORM_IMA4_CAF || form == NIBWELL_FORM_IMA4_AIFF;
}

// The form a file name implies: .wav IMA WAV, .raw or .ima raw, .caf IMA4
// CAF, .aif, .aiff or .aifc IMA4 AIFF-C, .c or .h a C array; 0 otherwise.
int32_t form_by_extension(const std::string &path);

// The name's extension, lower case, without the dot; "" for none.
std::string extension_of(const std::string &name);

// The extension outputs of a form get when only a folder is given.
const char *form_extension(int32_t form);

}  // namespace nibwell_cli
