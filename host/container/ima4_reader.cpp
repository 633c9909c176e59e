// nibwell_ima4_reader: the CAF and AIFF-C readers on a caller's input, which
// may be a stream that reads only forward, and the packets handed out as
// they come.
#include <stdlib.h>
#include <string.h>

#include "blocks/ima4_packet.h"
#include "container/be_fields.h"
#include "container/ima4_file.h"
#include "nibwell_host.h"

struct nibwell_ima4_reader {
    nibwell_wav_input in;
    bool seekable;
    bool failed;      // a read or seek of the input failed
    int64_t pos;      // the input's offset of the next byte read
    int64_t data_at;  // the offset of the next byte of data handed out
    bool data_done;   // the data's end has been reached
    bool finished;
    nibwell_toolkit::ima4_file_info info;
    nibwell_ima4_format format;
};

namespace nibwell_toolkit {
namespace {

typedef nibwell_ima4_reader reader;

constexpr int64_t kSkipPiece = 4096;

// Up to n bytes at the input's position, fewer only at its end; -1 on failure.
int64_t read_on(reader *r, uint8_t *buf, int64_t n) {
    int64_t done = 0;
    while (done < n) {
        const int64_t got = r->in.read(r->in.user, buf + done, n - done);
        if (got < 0) {
            r->failed = true;
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    r->pos += done;
    return done;
}

// To `offset`: by seeking where the input can, else forward by reading.
// False at a failure, or when a stream would have to go back.
bool go_to(reader *r, int64_t offset) {
    if (offset == r->pos) return true;
    if (r->seekable) {
        if (r->in.seek(r->in.user, offset) != 0) {
            r->failed = true;
            return false;
        }
        r->pos = offset;
        return true;
    }
    if (offset < r->pos) return false;
    uint8_t skip[kSkipPiece];
    while (r->pos < offset) {
        const int64_t n = offset - r->pos < kSkipPiece ? offset - r->pos : kSkipPiece;
        const int64_t got = read_on(r, skip, n);
        if (got < 0) return false;
        if (got < n) return true;  // the input ends before it: reads give nothing
    }
    return true;
}

int64_t source_read(void *user, int64_t offset, uint8_t *buf, int64_t n) {
    reader *r = static_cast<reader *>(user);
    if (!go_to(r, offset)) return -1;
    if (r->pos != offset) return 0;
    return read_on(r, buf, n);
}

byte_source source_of(reader *r) {
    return byte_source{source_read, r};
}

// The public format of what the readers found.
void settle_format(reader *r) {
    const ima4_file_info &i = r->info;
    nibwell_ima4_format &f = r->format;
    f.form = ima4_form_of(i.container);
    f.ima4 = i.format == fourcc("ima4");
    for (int32_t k = 0; k < 4; ++k) f.format[k] = (char)(i.format >> (24 - 8 * k));
    f.channels = i.channels;
    f.rate = i.rate;
    f.truncated = i.truncated;
    f.data_offset = i.data_offset;
    f.packets = f.ima4 ? i.packets : -1;
    f.priming = f.ima4 ? i.priming : 0;
    f.frames = f.ima4 ? i.frames : -1;
    f.declared = i.declared;
}

// The data's end, for a stream: the packets it held, and the length they
// give where no pakt says otherwise.
void count_streamed(reader *r) {
    ima4_file_info &i = r->info;
    if (i.packets != kUnknownLength || i.format != fourcc("ima4")) return;
    const int64_t bytes = r->data_at - i.data_offset;
    i.packets = bytes / ((int64_t)kIma4PacketBytes * i.channels);
    i.data_bytes = i.packets * kIma4PacketBytes * i.channels;
    const int64_t held = i.packets * kIma4Frames;
    if (i.priming > held) i.priming = held;
    if (i.frames == kUnknownLength || i.frames > held - i.priming) i.frames = held - i.priming;
}

}  // namespace
}  // namespace nibwell_toolkit

extern "C" int32_t nibwell_ima4_reader_open(const nibwell_wav_input *input,
                                            nibwell_ima4_reader **out, const char **reason) {
    using namespace nibwell_toolkit;
    if (reason) *reason = nullptr;
    if (!out) return NIBWELL_ERR_ARG;
    *out = nullptr;
    if (!input || !input->read || input->length < 0) return NIBWELL_ERR_ARG;
    reader *r = static_cast<reader *>(calloc(1, sizeof(reader)));
    if (!r) return NIBWELL_ERR_NOMEM;
    r->in = *input;
    r->seekable = input->seek && input->length > 0;
    const char *why =
        read_ima4_file(source_of(r), r->seekable ? input->length : kUnknownLength, &r->info);
    if (!why && !go_to(r, r->info.data_offset) && !r->failed)
        why = "the stream cannot go back to the sound data";
    if (why || r->failed) {
        const int32_t result = r->failed ? NIBWELL_ERR_IO : NIBWELL_ERR_FORMAT;
        if (reason && !r->failed) *reason = why;
        free(r);
        return result;
    }
    r->data_at = r->info.data_offset;
    settle_format(r);
    *out = r;
    return NIBWELL_OK;
}

extern "C" void nibwell_ima4_reader_free(nibwell_ima4_reader *r) {
    free(r);
}

extern "C" const nibwell_ima4_format *nibwell_ima4_reader_format(const nibwell_ima4_reader *r) {
    return r ? &r->format : nullptr;
}

extern "C" int64_t nibwell_ima4_reader_read(nibwell_ima4_reader *r, uint8_t *buf, int64_t n) {
    using namespace nibwell_toolkit;
    if (!r || n < 0 || (n > 0 && !buf)) return NIBWELL_ERR_ARG;
    if (r->failed) return NIBWELL_ERR_IO;
    if (r->data_done || n == 0) return 0;
    const ima4_file_info &i = r->info;
    if (i.data_bytes != kUnknownLength) {
        const int64_t left = i.data_offset + i.data_bytes - r->data_at;
        if (left < n) n = left;
    }
    int64_t got = 0;
    if (n > 0) {
        if (!go_to(r, r->data_at)) return NIBWELL_ERR_IO;
        got = r->pos == r->data_at ? read_on(r, buf, n) : 0;  // else the input ended before
        if (got < 0) return NIBWELL_ERR_IO;
    }
    r->data_at += got;
    if (got < n || got == 0) {
        r->data_done = true;
        count_streamed(r);
        settle_format(r);
    }
    return got;
}

extern "C" int32_t nibwell_ima4_reader_finish(nibwell_ima4_reader *r) {
    using namespace nibwell_toolkit;
    if (!r) return NIBWELL_ERR_ARG;
    if (r->failed) return NIBWELL_ERR_IO;
    if (r->finished) return NIBWELL_OK;
    const ima4_file_info &i = r->info;
    if (r->seekable && i.data_bytes != kUnknownLength && !r->data_done) {
        r->data_at = i.data_offset + i.data_bytes;
        r->data_done = true;
    }
    uint8_t skip[kSkipPiece];
    while (!r->data_done) {
        const int64_t got = nibwell_ima4_reader_read(r, skip, sizeof skip);
        if (got < 0) return (int32_t)got;
    }
    if (r->info.length_may_follow) {
        const char *why = read_ima4_tail(source_of(r), &r->info);
        if (r->failed) return NIBWELL_ERR_IO;
        if (why) return NIBWELL_ERR_FORMAT;
        settle_format(r);
    }
    r->finished = true;
    return NIBWELL_OK;
}

extern "C" int32_t nibwell_ima4_reader_loops(const nibwell_ima4_reader *r, nibwell_wav_marker *out,
                                             int32_t capacity) {
    if (!r) return 0;
    int32_t n = 0;
    for (int32_t k = 0; k < r->info.loop_count; ++k) {
        nibwell_wav_marker m = r->info.loops[k];
        // Frames from the first one played.
        if (m.start < r->info.priming) continue;
        m.start -= r->info.priming;
        m.end -= r->info.priming;
        if (out && n < capacity) out[n] = m;
        ++n;
    }
    return n;
}
