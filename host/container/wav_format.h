// The fmt chunk read into a nibwell_wav_format, and the frames data holds.
#ifndef NIBWELL_TOOLKIT_WAV_FORMAT_H
#define NIBWELL_TOOLKIT_WAV_FORMAT_H

#include <stdint.h>

#include "nibwell_host.h"

namespace nibwell_toolkit {

// What of a fmt chunk's body the reader keeps: WAVE_FORMAT_EXTENSIBLE's
// subformat ends at byte 40, and nothing after it is read.
constexpr int64_t kFmtKept = 40;

// Fills the fields of *f that the fmt chunk gives. `body` holds the first
// min(size, kFmtKept) bytes of a body of `size` bytes. Returns nullptr, or a
// static reason the file cannot be read.
const char *read_fmt(const uint8_t *body, int64_t size, nibwell_wav_format *f);

// Frames that `bytes` bytes of data decode to, and the blocks (whole and
// short) they hold. A short IMA block keeps whole words of every channel.
int64_t decodable_frames(const nibwell_wav_format &f, int64_t bytes);
int64_t data_blocks(const nibwell_wav_format &f, int64_t bytes);

inline bool is_adpcm(int32_t encoding) {
    return encoding == NIBWELL_WAV_IMA || encoding == NIBWELL_WAV_XBOX;
}
inline bool is_pcm(int32_t encoding) {
    return encoding >= NIBWELL_WAV_U8 && encoding <= NIBWELL_WAV_F64;
}

}  // namespace nibwell_toolkit

#endif
