// nibwell_wav_reader: a WAV file read front to back through a callback.
//
// The chunks before the data are read strictly (a file that cannot be
// trusted is refused with a reason); the data is handed out as it arrives;
// the chunks after it are read leniently, since the audio is all there by
// then: what is malformed past the data becomes a warning. A size of
// 0xFFFFFFFF means "to the end", and 0 too where the RIFF size is unset.
// An ADPCM data chunk that runs to the end of a stream keeps its last 12
// bytes back until the end is seen, since they may be the fact chunk a
// streaming writer puts there.
#include <inttypes.h>
#include <stdlib.h>
#include <string.h>

#include "container/riff.h"
#include "container/wav_format.h"
#include "container/wav_input.h"
#include "container/wav_kept.h"
#include "container/wav_warnings.h"
#include "nibwell_host.h"

using nibwell_toolkit::wav_input;

struct nibwell_wav_reader {
    wav_input in;
    nibwell_wav_format format;
    nibwell_toolkit::wav_kept kept;
    nibwell_toolkit::wav_warnings warnings;
    uint8_t stage[wav_input::kBuffer];  // bytes of whole frames for read_pcm16

    int64_t riff_end;   // -1: to the end of the input
    int64_t data_end;   // -1: to the end of the input, not yet seen
    bool hold_tail;     // keep back a possible trailing fact chunk
    bool done;          // the data's end is reached and what follows it read
    bool trailer_read;  // the chunks after the data are read (ahead, with seek)
    bool cut;           // the data chunk is shorter than it declares
    int32_t error;      // sticky: NIBWELL_OK or NIBWELL_ERR_IO

    bool have_fmt, have_fact, have_ds64;
    uint8_t fmt[nibwell_toolkit::kFmtKept];
    int64_t fmt_size, fact_size;
    int64_t fmt_after_at;  // of a fmt chunk found after the data, or -1
    uint32_t fact;
    uint64_t ds64_riff, ds64_data, ds64_frames;
};

namespace nibwell_toolkit {
namespace {

typedef nibwell_wav_reader reader;

constexpr int64_t kTrailingFact = 12;  // "fact", its size 4, the frames
constexpr int64_t kDs64Kept = 28;      // the three sizes and the table's length
constexpr uint64_t kSaneSize = uint64_t(1) << 62;

// How a chunk body ended.
enum body_end { kWhole, kCut, kFailed };

body_end skip_body(reader *r, int64_t n) {
    if (r->in.skip(n) == n) return kWhole;
    return r->in.failed ? kFailed : kCut;
}

body_end take_body(reader *r, uint8_t *dst, int64_t kept, int64_t size) {
    if (r->in.take(dst, kept) != kept) return r->in.failed ? kFailed : kCut;
    return skip_body(r, size - kept);
}

// The frames per block and bytes per block that cue points are counted in.
void cue_geometry(const nibwell_wav_format &f, int64_t *frames, int64_t *bytes) {
    *frames = f.frames_per_block > 0 ? f.frames_per_block : 1;
    *bytes = f.block_align > 0 ? f.block_align : 1;
}

// Keeps a chunk that is not the reader's own, or drops it past the caps.
body_end keep_body(reader *r, const char *tag, int64_t size, int32_t after) {
    if (!r->kept.fits(size)) {
        r->warnings.add(
            "chunk '%s' of %" PRId64 " bytes dropped: past the %d MiB and %d chunks kept",
            tag_text(tag).text, size, NIBWELL_WAV_KEEP_BYTES >> 20, NIBWELL_WAV_KEEP_CHUNKS);
        return skip_body(r, size);
    }
    // The pool grows only as bytes arrive, never by a size the file claims.
    wav_kept &k = r->kept;
    int64_t done = 0;
    bool room = k.room_for_chunk();
    while (room && done < size) {
        const int64_t piece = size - done < wav_input::kBuffer ? size - done : wav_input::kBuffer;
        const int64_t got = r->in.ensure(piece);
        if (got == 0) break;
        room = k.room_for_bytes(k.used + done + got);
        if (!room) break;
        memcpy(k.pool + k.used + done, r->in.data(), (size_t)got);
        r->in.consume(got);
        done += got;
    }
    if (!room) {
        r->warnings.add("chunk '%s' of %" PRId64 " bytes dropped: out of memory",
                        tag_text(tag).text, size);
        return skip_body(r, size - done);
    }
    if (done < size) return r->in.failed ? kFailed : kCut;
    k.add(tag, after, size);
    return kWhole;
}

const char *io_or(reader *r, const char *reason) {
    if (r->in.failed) r->error = NIBWELL_ERR_IO;
    return reason;
}

// One chunk before the data: its body read, kept or passed over.
const char *header_chunk(reader *r, const char *tag, int64_t size) {
    body_end e;
    if (memcmp(tag, "fmt ", 4) == 0) {
        if (r->have_fmt) return "two fmt chunks";
        r->have_fmt = true;
        r->fmt_size = size;
        e = take_body(r, r->fmt, size < kFmtKept ? size : kFmtKept, size);
    } else if (memcmp(tag, "fact", 4) == 0 && !r->have_fact) {
        r->have_fact = true;
        r->fact_size = size;
        uint8_t b[4] = {0, 0, 0, 0};
        e = take_body(r, b, size < 4 ? size : 4, size);
        r->fact = get_u32(b);
    } else if (memcmp(tag, "ds64", 4) == 0 && r->format.rf64 && !r->have_ds64) {
        if (size < kDs64Kept) return "ds64 chunk shorter than 28 bytes";
        uint8_t b[kDs64Kept];
        e = take_body(r, b, kDs64Kept, size);
        r->have_ds64 = true;
        r->ds64_riff = get_u64(b);
        r->ds64_data = get_u64(b + 8);
        r->ds64_frames = get_u64(b + 16);
    } else if (never_kept(tag)) {
        e = skip_body(r, size);
    } else {
        e = keep_body(r, tag, size, 0);
    }
    if (e == kWhole) return nullptr;
    return io_or(r, "a chunk's size is past the end of the file");
}

// The chunks before the data, up to the data's first byte; *data_size
// receives the data chunk's size field.
const char *walk_header(reader *r, uint32_t *data_size) {
    wav_input &in = r->in;
    if (in.ensure(12) < 12) return io_or(r, "truncated RIFF header");
    const uint8_t *h = in.data();
    const bool riff = same_tag(h, "RIFF");
    r->format.rf64 = same_tag(h, "RF64") || same_tag(h, "BW64");
    if (!(riff || r->format.rf64) || !same_tag(h + 8, "WAVE")) return "not a RIFF/WAVE file";
    const uint32_t size = get_u32(h + 4);
    if (riff && size != 0 && size < 4) return "RIFF size too small";
    r->riff_end = size < 4 || size == 0xFFFFFFFFu ? -1 : 8 + (int64_t)size;
    in.consume(12);
    for (;;) {
        if (r->riff_end >= 0 && in.pos() >= r->riff_end) {
            r->warnings.add("the RIFF size (%" PRId64 " bytes) ends before the data chunk",
                            r->riff_end - 8);
            r->riff_end = -1;
        }
        const int64_t got = in.ensure(8);
        if (got < 8) return io_or(r, got == 0 ? "no data chunk" : "truncated chunk header");
        char tag[4];
        memcpy(tag, in.data(), 4);
        const uint32_t chunk_size = get_u32(in.data() + 4);
        in.consume(8);
        if (memcmp(tag, "data", 4) == 0) {
            *data_size = chunk_size;
            return nullptr;
        }
        const char *why = header_chunk(r, tag, chunk_size);
        if (why) return why;
        // Chunks of odd size are followed by a pad byte.
        if (chunk_size & 1) in.skip(1);
    }
}

// The chunks after the data, up to `limit` (-1: the end of the input).
void walk_trailer(reader *r, int64_t limit) {
    wav_input &in = r->in;
    for (;;) {
        int64_t room = limit < 0 ? 8 : limit - in.pos();
        if (room <= 0) break;
        const int64_t got = in.ensure(room < 8 ? room : 8);
        if (got < 8) {
            if (got > 0) {
                r->warnings.add("%" PRId64 " bytes after the last chunk are not a chunk: ignored",
                                got);
                in.consume(got);
            }
            if (got == 0 && limit >= 0 && !in.failed && !r->cut)
                r->warnings.add("the RIFF size declares %" PRId64 " bytes, %" PRId64 " present",
                                limit - 8, in.pos() - 8);
            break;
        }
        char tag[4];
        memcpy(tag, in.data(), 4);
        const int64_t size = get_u32(in.data() + 4);
        const bool known_fmt = in.pos() == r->fmt_after_at;
        in.consume(8);
        body_end e;
        if (memcmp(tag, "fact", 4) == 0 && !r->have_fact && size >= 4) {
            uint8_t b[4];
            e = take_body(r, b, 4, size);
            if (e == kWhole) r->have_fact = true, r->fact_size = size, r->fact = get_u32(b);
        } else if (memcmp(tag, "fmt ", 4) == 0 && !r->have_fmt) {
            e = take_body(r, r->fmt, size < kFmtKept ? size : kFmtKept, size);
            if (e == kWhole) r->have_fmt = true, r->fmt_size = size;
        } else if (never_kept(tag)) {
            if (!known_fmt && (memcmp(tag, "data", 4) == 0 || memcmp(tag, "fmt ", 4) == 0))
                r->warnings.add("a second '%s' chunk after the data: ignored", tag_text(tag).text);
            e = skip_body(r, size);
        } else {
            const int32_t before = r->kept.count;
            e = keep_body(r, tag, size, 1);
            if (e == kWhole && r->kept.count > before && memcmp(tag, "cue ", 4) == 0 &&
                r->have_fmt) {
                int64_t bf, bb;
                cue_geometry(r->format, &bf, &bb);
                nibwell_wav_chunk &c = r->kept.chunks[r->kept.count - 1];
                cue_to_frames(r->kept.pool + r->kept.offsets[r->kept.count - 1], c.size, bf, bb);
            }
        }
        if (e == kFailed) break;
        if (e == kCut) {
            r->warnings.add("chunk '%s' after the data declares %" PRId64
                            " bytes: cut short, dropped",
                            tag_text(tag).text, size);
            break;
        }
        if (size & 1) in.skip(1);
    }
    if (in.failed) r->error = NIBWELL_ERR_IO;
}

// Whether the last 12 bytes of `total` bytes of data are a fact chunk that
// counts frames within the last block of the data before it.
bool trailing_fact(const reader *r, const uint8_t *tail, int64_t total) {
    if (total < kTrailingFact || !same_tag(tail, "fact") || get_u32(tail + 4) != 4) return false;
    const int64_t bytes = total - kTrailingFact, frames = get_u32(tail + 8);
    const int64_t blocks = data_blocks(r->format, bytes);
    if (blocks == 0) return frames == 0;
    return frames > (blocks - 1) * r->format.frames_per_block &&
           frames <= decodable_frames(r->format, bytes);
}

void settle_frames(reader *r) {
    nibwell_wav_format &f = r->format;
    if (!is_adpcm(f.encoding)) {
        f.frames = f.present / f.block_align;
        return;
    }
    const int64_t decodable = decodable_frames(f, f.present);
    int64_t counted = -1;
    if (r->have_fact && r->fact_size >= 4) counted = r->fact;
    if (f.rf64 && r->have_ds64 && r->ds64_frames < kSaneSize &&
        (counted < 0 || counted == 0xFFFFFFFFll))
        counted = (int64_t)r->ds64_frames;
    f.frames = counted >= 0 && counted < decodable ? counted : decodable;
    if (counted > decodable && !r->cut)
        r->warnings.add("the fact chunk counts %" PRId64 " frames, the data holds %" PRId64,
                        counted, decodable);
}

// The data ends at in.pos(): its length settled, and what follows it read.
void read_after_data(reader *r) {
    nibwell_wav_format &f = r->format;
    f.present = r->in.pos() - f.data_offset;
    if (f.declared >= 0 && f.present < f.declared) {
        r->cut = true;
        r->warnings.add("the data chunk declares %" PRId64 " bytes, %" PRId64
                        " present: read to the end",
                        f.declared, f.present);
    }
    if (!r->cut && !r->in.failed) {
        // Data that runs to the end (and a streaming writer's fact after it)
        // has no pad byte.
        if ((f.present & 1) && f.declared >= 0) r->in.skip(1);
        walk_trailer(r, r->riff_end >= r->in.pos() ? r->riff_end : -1);
    }
    if (r->in.failed) r->error = NIBWELL_ERR_IO;
    settle_frames(r);
    r->trailer_read = true;
}

void reach_end(reader *r) {
    if (!r->trailer_read) read_after_data(r);
    r->done = true;
}

// With seek and length: the data's extent, a trailing fact and the chunks
// after the data, read before the data is, so that the format is final.
void look_ahead(reader *r) {
    wav_input &in = r->in;
    nibwell_wav_format &f = r->format;
    const int64_t length = in.io.length;
    int64_t end = r->data_end < 0 || r->data_end > length ? length : r->data_end;
    if (end < f.data_offset) end = f.data_offset;
    if (r->data_end < 0 && is_adpcm(f.encoding) && end - f.data_offset >= kTrailingFact) {
        uint8_t tail[kTrailingFact];
        if (in.seek_to(end - kTrailingFact) && in.take(tail, kTrailingFact) == kTrailingFact &&
            trailing_fact(r, tail, end - f.data_offset))
            end -= kTrailingFact;
    }
    if (in.seek_to(end)) read_after_data(r);
    if (!in.failed) in.seek_to(f.data_offset);
    r->data_end = f.data_offset + f.present;
    if (in.failed) r->error = NIBWELL_ERR_IO;
}

// With seek and length, a fmt chunk may follow a data chunk of known size.
void find_fmt_after_data(reader *r) {
    wav_input &in = r->in;
    const int64_t pad = (r->data_end - r->format.data_offset) & 1;
    if (r->data_end < 0 || r->data_end + pad >= in.io.length || !in.seek_to(r->data_end + pad))
        return;
    for (;;) {
        if (in.ensure(8) < 8) break;
        const bool fmt = same_tag(in.data(), "fmt ");
        const int64_t size = get_u32(in.data() + 4);
        if (fmt) r->fmt_after_at = in.pos();
        in.consume(8);
        if (fmt) {
            if (take_body(r, r->fmt, size < kFmtKept ? size : kFmtKept, size) == kWhole)
                r->have_fmt = true, r->fmt_size = size;
            break;
        }
        if (skip_body(r, size + (size & 1)) != kWhole) break;
    }
    if (!in.failed) in.seek_to(r->format.data_offset);
    if (in.failed) r->error = NIBWELL_ERR_IO;
}

const char *open_reader(reader *r) {
    nibwell_wav_format &f = r->format;
    f.present = f.frames = f.header_frames = -1;
    r->fmt_after_at = -1;
    uint32_t size = 0;
    const char *why = walk_header(r, &size);
    if (why) return why;
    f.data_offset = r->in.pos();
    if (f.rf64) {
        if (!r->have_ds64) return "RF64 file without its ds64 chunk";
        if (r->ds64_riff >= 4 && r->ds64_riff < kSaneSize) r->riff_end = 8 + (int64_t)r->ds64_riff;
    }
    uint64_t declared = size;
    bool to_end = !f.rf64 && size == 0xFFFFFFFFu;
    if (f.rf64 && size == 0xFFFFFFFFu) {
        declared = r->ds64_data;
        to_end = declared >= kSaneSize;
    }
    // Under a real RIFF size, 0 is an empty data chunk (others may follow);
    // only a stream's unset sizes make it "to the end".
    if (declared == 0 && r->riff_end < 0) to_end = true;
    f.declared = to_end ? -1 : (int64_t)declared;
    if (!to_end) {
        r->data_end = f.data_offset + (int64_t)declared;
    } else {
        r->data_end = r->riff_end > f.data_offset ? r->riff_end : -1;
    }
    if (!r->have_fmt) {
        if (!r->in.random_access())
            return "no fmt chunk before the data (needed there when the input cannot seek)";
        find_fmt_after_data(r);
        if (r->error) return "cannot read the file";
        if (!r->have_fmt) return "no fmt chunk";
    }
    why = read_fmt(r->fmt, r->fmt_size, &f);
    if (why) return why;
    if (is_adpcm(f.encoding) && r->have_fact && r->fact_size < 4)
        return "fact chunk shorter than 4 bytes";
    int64_t bf, bb;
    cue_geometry(f, &bf, &bb);
    for (int32_t i = 0; i < r->kept.count; ++i) {
        nibwell_wav_chunk &c = r->kept.chunks[i];
        if (memcmp(c.tag, "cue ", 4) == 0)
            cue_to_frames(r->kept.pool + r->kept.offsets[i], c.size, bf, bb);
    }
    if (is_adpcm(f.encoding) && r->have_fact) {
        f.header_frames = r->fact;
    } else if (f.declared >= 0) {
        f.header_frames = decodable_frames(f, f.declared);
    }
    if (r->in.random_access()) {
        look_ahead(r);
        if (r->error) return "cannot read the file";
    } else {
        r->hold_tail = r->data_end < 0 && is_adpcm(f.encoding);
    }
    return nullptr;
}

// Up to n data bytes into dst; fewer only at the data's end.
int64_t read_data(reader *r, uint8_t *dst, int64_t n) {
    wav_input &in = r->in;
    int64_t out = 0;
    while (out < n && !r->done && !r->error) {
        if (r->hold_tail) {
            // Deliver only what is followed by 12 more bytes, until the end
            // shows whether those are the data's or a fact chunk.
            const int64_t want = n - out + kTrailingFact;
            const int64_t got = in.ensure(want < wav_input::kBuffer ? want : wav_input::kBuffer);
            if (in.failed) break;
            if (got == (want < wav_input::kBuffer ? want : wav_input::kBuffer)) {
                const int64_t k = got - kTrailingFact;
                memcpy(dst + out, in.data(), (size_t)k);
                in.consume(k);
                out += k;
                continue;
            }
            int64_t end = in.pos() + got;
            if (got >= kTrailingFact &&
                trailing_fact(r, in.data() + got - kTrailingFact, end - r->format.data_offset))
                end -= kTrailingFact;
            r->data_end = end;
            r->hold_tail = false;
            continue;
        }
        int64_t want = n - out;
        if (r->data_end >= 0 && r->data_end - in.pos() < want) want = r->data_end - in.pos();
        const int64_t got = in.take(dst + out, want);
        out += got;
        if (in.failed) break;
        if (got < want || (r->data_end >= 0 && in.pos() == r->data_end)) reach_end(r);
    }
    if (in.failed) r->error = NIBWELL_ERR_IO;
    return out;
}

}  // namespace
}  // namespace nibwell_toolkit

extern "C" int32_t nibwell_wav_reader_open(const nibwell_wav_input *input,
                                           nibwell_wav_reader **reader, const char **reason) {
    using namespace nibwell_toolkit;
    if (reason) *reason = nullptr;
    if (!reader) return NIBWELL_ERR_ARG;
    *reader = nullptr;
    if (!input || !input->read || input->length < 0) return NIBWELL_ERR_ARG;
    nibwell_wav_reader *r = static_cast<nibwell_wav_reader *>(calloc(1, sizeof *r));
    if (!r) {
        if (reason) *reason = "out of memory";
        return NIBWELL_ERR_NOMEM;
    }
    r->in.init(*input);
    const char *why = open_reader(r);
    if (why) {
        const int32_t code = r->error ? r->error : NIBWELL_ERR_FORMAT;
        if (reason) *reason = code == NIBWELL_ERR_IO ? "the input could not be read" : why;
        nibwell_wav_reader_free(r);
        return code;
    }
    *reader = r;
    return NIBWELL_OK;
}

extern "C" void nibwell_wav_reader_free(nibwell_wav_reader *reader) {
    if (!reader) return;
    reader->kept.release();
    free(reader);
}

extern "C" const nibwell_wav_format *nibwell_wav_reader_format(const nibwell_wav_reader *reader) {
    return reader ? &reader->format : nullptr;
}

extern "C" int64_t nibwell_wav_reader_read(nibwell_wav_reader *reader, uint8_t *buf, int64_t n) {
    if (!reader || n < 0 || (n > 0 && !buf)) return NIBWELL_ERR_ARG;
    if (reader->error) return reader->error;
    const int64_t got = nibwell_toolkit::read_data(reader, buf, n);
    if (got == 0 && reader->error) return reader->error;
    return got;
}

extern "C" int64_t nibwell_wav_reader_read_pcm16(nibwell_wav_reader *reader, int16_t *out,
                                                 int64_t frames, int64_t *clipped) {
    using namespace nibwell_toolkit;
    if (!reader || frames < 0 || (frames > 0 && !out)) return NIBWELL_ERR_ARG;
    const nibwell_wav_format &f = reader->format;
    if (!is_pcm(f.encoding)) return NIBWELL_ERR_ARG;
    if (reader->error) return reader->error;
    const int64_t frame_bytes = f.block_align;
    const int64_t per_stage = wav_input::kBuffer / frame_bytes;
    int64_t done = 0;
    while (done < frames && !reader->done) {
        const int64_t want = frames - done < per_stage ? frames - done : per_stage;
        const int64_t got = read_data(reader, reader->stage, want * frame_bytes);
        const int64_t whole = got / frame_bytes;
        nibwell_wav_to_int16(f.encoding, reader->stage, whole * f.channels, out + done * f.channels,
                             clipped);
        done += whole;
        if (got < want * frame_bytes) break;
    }
    if (done == 0 && reader->error) return reader->error;
    return done;
}

extern "C" int32_t nibwell_wav_reader_finish(nibwell_wav_reader *reader) {
    if (!reader) return NIBWELL_ERR_ARG;
    while (!reader->done && !reader->error) {
        if (reader->in.random_access() && reader->data_end >= 0) {
            // Everything after the data is already read.
            reader->in.seek_to(reader->data_end);
            reader->done = true;
            break;
        }
        nibwell_toolkit::read_data(reader, reader->stage, wav_input::kBuffer);
    }
    if (reader->in.failed) reader->error = NIBWELL_ERR_IO;
    return reader->error;
}

extern "C" int32_t nibwell_wav_reader_chunks(const nibwell_wav_reader *reader,
                                             const nibwell_wav_chunk **chunks) {
    if (chunks) *chunks = reader ? reader->kept.chunks : nullptr;
    return reader ? reader->kept.count : 0;
}

extern "C" const char *nibwell_wav_reader_warning(const nibwell_wav_reader *reader, int32_t i) {
    return reader ? reader->warnings.line(i) : nullptr;
}
