// The stored forms by name, and the form an output's name implies.
#pragma once

#include <cstdint>
#include <string>

namespace nibwell_cli {

// A headerless stream written as C source: the command's own form, coded as
// NIBWELL_FORM_RAW.
constexpr int32_t kFormCArray = 0x100;

// The toolkit's form that codes a command's form.
inline int32_t toolkit_form(int32_t form) {
    return form == kFormCArray ? 3 /* NIBWELL_FORM_RAW */ : form;
}

// Whether a form is a headerless stream, bare or as a C array.
inline bool is_headerless(int32_t form) {
    return toolkit_form(form) == 3;
}

// NIBWELL_FORM_* for "ima-wav", "xbox-wav", "raw", kFormCArray for
// "c-array"; 0 for another name.
int32_t form_by_name(const std::string &name);
const char *form_name(int32_t form);
// "IMA WAV", "Xbox WAV", "a headerless stream": for messages.
const char *form_words(int32_t form);

// The form a file name implies: .wav IMA WAV, .raw or .ima raw, .c or .h a
// C array; 0 otherwise.
int32_t form_by_extension(const std::string &path);

// The name's extension, lower case, without the dot; "" for none.
std::string extension_of(const std::string &name);

// The extension outputs of a form get when only a folder is given.
const char *form_extension(int32_t form);

}  // namespace nibwell_cli
