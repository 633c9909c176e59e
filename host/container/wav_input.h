// Buffered reading from a caller's read callback, with seek-backed skips.
#ifndef NIBWELL_TOOLKIT_WAV_INPUT_H
#define NIBWELL_TOOLKIT_WAV_INPUT_H

#include <stdint.h>

#include "nibwell_host.h"

namespace nibwell_toolkit {

// Plain data, so that it lives inside a calloc'ed reader; init() before use.
struct wav_input {
    static constexpr int64_t kBuffer = 64 * 1024;

    nibwell_wav_input io;
    uint8_t buf[kBuffer];
    int64_t begin, end;  // unread bytes are buf[begin .. end)
    int64_t at;          // input offset of buf[begin]
    bool eof;            // the callback has said 0
    bool failed;         // the callback failed, or misbehaved

    void init(const nibwell_wav_input &in);
    bool random_access() const { return io.seek && io.length > 0; }
    int64_t pos() const { return at; }
    int64_t buffered() const { return end - begin; }
    const uint8_t *data() const { return buf + begin; }

    // Makes up to n (at most kBuffer) bytes readable at data(); returns how
    // many are: fewer only at the end of the input or on failure.
    int64_t ensure(int64_t n);
    void consume(int64_t n) {
        begin += n;
        at += n;
    }
    // Copies up to n bytes to dst; fewer only at the end or on failure.
    int64_t take(uint8_t *dst, int64_t n);
    // Passes over up to n bytes; fewer only at the end or on failure.
    int64_t skip(int64_t n);
    // Random access only: the next byte read is the one at offset.
    bool seek_to(int64_t offset);

  private:
    int64_t pull(uint8_t *dst, int64_t n);
};

}  // namespace nibwell_toolkit

#endif
