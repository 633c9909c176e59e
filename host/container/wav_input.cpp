// wav_input: the reader's only contact with its callbacks.
#include "container/wav_input.h"

#include <string.h>

namespace nibwell_toolkit {

void wav_input::init(const nibwell_wav_input &in) {
    io = in;
    begin = end = at = 0;
    eof = failed = false;
}

// One callback read of at most n bytes into dst; 0 at the end or on failure.
int64_t wav_input::pull(uint8_t *dst, int64_t n) {
    if (eof || failed || n <= 0) return 0;
    const int64_t got = io.read(io.user, dst, n);
    if (got == 0) {
        eof = true;
    } else if (got < 0 || got > n) {
        // A callback that claims more than it was given room for has written
        // past the buffer or lies; either way nothing after it can be trusted.
        failed = true;
        return 0;
    }
    return got;
}

int64_t wav_input::ensure(int64_t n) {
    if (n > kBuffer) n = kBuffer;
    if (end - begin >= n) return n;
    if (begin > 0) {
        memmove(buf, buf + begin, (size_t)(end - begin));
        end -= begin;
        begin = 0;
    }
    while (end < n) {
        const int64_t got = pull(buf + end, kBuffer - end);
        if (got == 0) break;
        end += got;
    }
    return end < n ? end : n;
}

int64_t wav_input::take(uint8_t *dst, int64_t n) {
    int64_t done = 0;
    while (done < n) {
        if (begin < end) {
            const int64_t k = end - begin < n - done ? end - begin : n - done;
            memcpy(dst + done, buf + begin, (size_t)k);
            consume(k);
            done += k;
        } else if (n - done >= kBuffer) {
            // Large reads go straight to the caller's memory.
            const int64_t got = pull(dst + done, n - done);
            if (got == 0) break;
            at += got;
            done += got;
        } else if (ensure(n - done) == 0) {
            break;
        }
    }
    return done;
}

int64_t wav_input::skip(int64_t n) {
    if (n <= 0) return 0;
    if (random_access() && n > end - begin) {
        const int64_t from = at;
        const int64_t to = n > io.length - at ? (io.length > at ? io.length : at) : at + n;
        if (!seek_to(to)) return 0;
        return to - from;
    }
    int64_t done = 0;
    while (done < n) {
        if (begin == end && ensure(1) == 0) break;
        const int64_t k = end - begin < n - done ? end - begin : n - done;
        consume(k);
        done += k;
    }
    return done;
}

bool wav_input::seek_to(int64_t offset) {
    if (failed || !random_access() || offset < 0) return false;
    if (io.seek(io.user, offset) != 0) {
        failed = true;
        return false;
    }
    begin = end = 0;
    at = offset;
    eof = false;
    return true;
}

}  // namespace nibwell_toolkit
