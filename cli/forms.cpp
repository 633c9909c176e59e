// Names and extensions of the stored forms.
#include "forms.h"

#include "c_array.h"
#include "nibwell_host.h"
#include "platform.h"
#include "source.h"

namespace nibwell_cli {

// Translates between form codes, the names given on the command line, words for messages and file
// extensions. The lookups from text return 0 when nothing matches, while those from a code fall
// back to PCM wording or ".wav" for a code they don't list. A form added to one switch but not the
// others would therefore be mislabelled without an error.
int32_t form_by_name(const std::string &name) {
    if (name == "ima-wav") return NIBWELL_FORM_IMA_WAV;
    if (name == "xbox-wav") return NIBWELL_FORM_XBOX_WAV;
    if (name == "raw") return NIBWELL_FORM_RAW;
    if (name == "c-array") return kFormCArray;
    if (name == "ima4-caf") return NIBWELL_FORM_IMA4_CAF;
    if (name == "ima4-aiff") return NIBWELL_FORM_IMA4_AIFF;
    return 0;
}

const char *form_name(int32_t form) {
    switch (form) {
        case NIBWELL_FORM_IMA_WAV:
            return "ima-wav";
        case NIBWELL_FORM_XBOX_WAV:
            return "xbox-wav";
        case NIBWELL_FORM_RAW:
            return "raw";
        case kFormCArray:
            return "c-array";
        case NIBWELL_FORM_IMA4_CAF:
            return "ima4-caf";
        case NIBWELL_FORM_IMA4_AIFF:
            return "ima4-aiff";
        default:
            return "pcm";
    }
}

const char *form_words(int32_t form) {
    switch (form) {
        case NIBWELL_FORM_IMA_WAV:
            return "IMA WAV";
        case NIBWELL_FORM_XBOX_WAV:
            return "Xbox WAV";
        case NIBWELL_FORM_RAW:
            return "a headerless stream";
        case kFormCArray:
            return "a C array";
        case NIBWELL_FORM_IMA4_CAF:
            return "IMA4 CAF";
        case NIBWELL_FORM_IMA4_AIFF:
            return "IMA4 AIFF-C";
        default:
            return "PCM";
    }
}

std::string extension_of(const std::string &name) {
    size_t slash = name.find_last_of(kPathSeparators);
    size_t dot = name.find_last_of('.');
    // A dot before the last separator belongs to a folder: "takes.v2/voice" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = name.substr(dot + 1);
    // Only ASCII letters are folded, whatever the locale, so "WAV" compares equal to "wav".
    for (char &c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

// No name implies Xbox WAV: ".wav" gives IMA WAV, so the Xbox form has to be chosen by
// form_by_name.
int32_t form_by_extension(const std::string &path) {
    // These two tests see the whole path and come first, so a name they accept never reaches the
    // comparisons below.
    if (is_raw_name(path)) return NIBWELL_FORM_RAW;
    if (is_c_array_name(path)) return kFormCArray;
    const std::string ext = extension_of(path);
    if (ext == "wav") return NIBWELL_FORM_IMA_WAV;
    if (ext == "caf") return NIBWELL_FORM_IMA4_CAF;
    if (ext == "aif" || ext == "aiff" || ext == "aifc") return NIBWELL_FORM_IMA4_AIFF;
    return 0;
}

const char *form_extension(int32_t form) {
    switch (form) {
        case NIBWELL_FORM_RAW:
            return ".raw";
        case kFormCArray:
            return ".c";
        case NIBWELL_FORM_IMA4_CAF:
            return ".caf";
        case NIBWELL_FORM_IMA4_AIFF:
            return ".aifc";
        // Covers both WAV forms as well as PCM.
        default:
            return ".wav";
    }
}

}  // namespace nibwell_cli
