// wav_warnings: formatting and numbering of the kept lines.
#include "container/wav_warnings.h"

#include <stdarg.h>
#include <stdio.h>

namespace nibwell_toolkit {

void wav_warnings::add(const char *format, ...) {
    if (count < kKept) {
        va_list args;
        va_start(args, format);
        vsnprintf(lines[count], kLine, format, args);
        va_end(args);
    }
    if (count < INT32_MAX) ++count;
    // Rewritten on each add past the eighth: after ten, this line reads "and 2 more warnings".
    if (count > kKept) snprintf(lines[kKept], kLine, "and %d more warnings", (int)(count - kKept));
}

const char *wav_warnings::line(int32_t i) const {
    // Index kKept is valid only once a ninth warning has come, so a caller can count i up from 0
    // until it gets null.
    if (i < 0 || i >= count || i > kKept) return nullptr;
    return lines[i];
}

tag_text::tag_text(const char *tag) {
    for (int k = 0; k < 4; ++k) {
        const unsigned char c = (unsigned char)tag[k];
        text[k] = c >= 0x20 && c < 0x7F ? (char)c : '?';
    }
    text[4] = '\0';
}

}  // namespace nibwell_toolkit
