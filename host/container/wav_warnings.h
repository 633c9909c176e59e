// One-line warnings of the WAV reader and writer, held in a fixed space.
#ifndef NIBWELL_TOOLKIT_WAV_WARNINGS_H
#define NIBWELL_TOOLKIT_WAV_WARNINGS_H

#include <stdint.h>

namespace nibwell_toolkit {

// Plain data, zero-initialised. The first kKept lines are kept; the one after
// them counts the rest.
struct wav_warnings {
    static constexpr int32_t kKept = 8;
    static constexpr int32_t kLine = 120;

    char lines[kKept + 1][kLine];
    int32_t count;  // lines added, kept or not

    void add(const char *format, ...) __attribute__((format(printf, 2, 3)));
    const char *line(int32_t i) const;
};

// A chunk tag as text, anything but printable ASCII as '?'.
struct tag_text {
    explicit tag_text(const char *tag);
    char text[5];
};

}  // namespace nibwell_toolkit

#endif
