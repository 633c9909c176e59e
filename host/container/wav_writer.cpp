// nibwell_wav_writer: a WAV file written front to back through a callback,
// its sizes exact from the start, patched at the end, or left open.
#include <inttypes.h>
#include <stdlib.h>
#include <string.h>

#include "container/riff.h"
#include "container/wav_format.h"
#include "container/wav_header.h"
#include "container/wav_kept.h"
#include "container/wav_warnings.h"
#include "nibwell_host.h"

namespace nibwell_toolkit {
namespace {

// How the header's sizes are settled.
enum size_mode {
    kExact,    // from the length given at open
    kPatched,  // written provisionally, patched at the end
    kOpen,     // 0xFFFFFFFF, "to the end": the output cannot seek
};

constexpr int64_t kDs64Bytes = 8 + 28;  // also the JUNK chunk that reserves it
constexpr int64_t kU32Max = 0xFFFFFFFFll;
// The largest header built in one buffer: RIFF and WAVE, the ds64 or JUNK slot, an ADPCM fmt and a
// fact. A chunk added to write_header's buffer must be counted here too.
constexpr int64_t kMaxHeader = 12 + kDs64Bytes + kAdpcmFmtBytes + 12;

// A chunk's full length in the file: tag and size field, body, and the pad byte that the size
// field leaves out. A body of 5 bytes takes 14.
int64_t chunk_bytes(int64_t size) {
    return 8 + size + (size & 1);
}

}  // namespace
}  // namespace nibwell_toolkit

// Allocated zeroed, so the flags, counters and warnings need no setup; only the offsets that may
// be absent are set to -1 at open.
struct nibwell_wav_writer {
    nibwell_wav_settings s;
    nibwell_wav_output out;
    nibwell_wav_format geometry;  // encoding, channels, block_align, frames_per_block
    int32_t mode;
    bool rf64;  // the header was written as RF64 from the start
    bool failed, finished;
    // Moved on by put alone. patch leaves it as it is, so at the end it is still the length of the
    // whole file.
    int64_t pos;  // bytes written
    // Offsets of what patch_header rewrites. -1 in ds64_at means no room was reserved, and in
    // fact_at that the header has no fact chunk.
    int64_t ds64_at, fact_at, data_size_at;
    int64_t data_bytes;
    int64_t expect_data, expect_after;  // kExact: what the header counts
    nibwell_toolkit::wav_warnings warnings;
};

namespace nibwell_toolkit {
namespace {

typedef nibwell_wav_writer writer;

// A short write counts as a failure, and failed is sticky: what reached the output is then
// unknown, so nothing more is written. Zero bytes succeed without calling the output.
bool put(writer *w, const uint8_t *bytes, int64_t n) {
    if (w->failed) return false;
    if (n > 0 && w->out.write(w->out.user, bytes, n) != n) {
        w->failed = true;
        return false;
    }
    w->pos += n;
    return true;
}

// Overwrites bytes already written and leaves the output positioned inside the header, so the
// caller has to seek back to the end after the last patch.
bool patch(writer *w, int64_t at, const uint8_t *bytes, int64_t n) {
    if (w->failed || w->out.seek(w->out.user, at) != 0 ||
        w->out.write(w->out.user, bytes, n) != n) {
        w->failed = true;
        return false;
    }
    return true;
}

// Both the sizing in place_bytes and the writing in write_place ask this. If the two tested
// differently, the RIFF size counted at open would not match the file.
bool copied(const writer *w, const nibwell_wav_chunk &c) {
    return !w->s.drop_chunks && !never_kept(c.tag);
}

// Bytes of the chunks of one place that the writer would write.
int64_t place_bytes(const writer *w, const nibwell_wav_chunk *chunks, int32_t count,
                    int32_t after) {
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i)
        if ((chunks[i].after_data != 0) == (after != 0) && copied(w, chunks[i]))
            total += chunk_bytes(chunks[i].size);
    return total;
}

// Sizes must stay below 0xFFFFFFFF: they go into a 32-bit field, where that value means "to the
// end" for a data chunk. A null body is accepted only with size 0.
bool chunks_valid(const nibwell_wav_chunk *chunks, int32_t count) {
    if (count < 0 || (count > 0 && !chunks)) return false;
    for (int32_t i = 0; i < count; ++i)
        if (chunks[i].size < 0 || chunks[i].size >= kU32Max || (chunks[i].size && !chunks[i].body))
            return false;
    return true;
}

bool write_chunk(writer *w, const nibwell_wav_chunk &c) {
    uint8_t h[8];
    memcpy(h, c.tag, 4);
    put_u32(h + 4, (uint32_t)c.size);
    if (!put(w, h, 8)) return false;
    if (memcmp(c.tag, "cue ", 4) == 0 && c.size >= 4) {
        // Each point moved to the blocks of this file.
        const int64_t n = (c.size - 4) / kCuePointBytes;
        // The count in the body is not relied on: a chunk that lists 5 points but has room for 2
        // gets 2 of them converted.
        const int64_t listed = get_u32(c.body), points = listed < n ? listed : n;
        if (!put(w, c.body, 4)) return false;
        const int64_t block_frames =
            is_adpcm(w->geometry.encoding) ? w->geometry.frames_per_block : 0;
        for (int64_t i = 0; i < points; ++i) {
            uint8_t point[kCuePointBytes];
            // Converted in a copy, because the body belongs to the caller and is const.
            memcpy(point, c.body + 4 + i * kCuePointBytes, kCuePointBytes);
            cue_for_blocks(point, block_frames, w->geometry.block_align);
            if (!put(w, point, kCuePointBytes)) return false;
        }
        // Whatever follows the converted points is copied unchanged, so that the body is exactly
        // as long as the size field says.
        const int64_t rest = 4 + points * kCuePointBytes;
        if (!put(w, c.body + rest, c.size - rest)) return false;
    } else if (!put(w, c.body, c.size)) {
        return false;
    }
    const uint8_t zero = 0;
    return !(c.size & 1) || put(w, &zero, 1);
}

// Keeps the order of the caller's array and stops at the first failed write.
bool write_place(writer *w, const nibwell_wav_chunk *chunks, int32_t count, int32_t after) {
    for (int32_t i = 0; i < count; ++i)
        if ((chunks[i].after_data != 0) == (after != 0) && copied(w, chunks[i]) &&
            !write_chunk(w, chunks[i]))
            return false;
    return true;
}

// The data bytes of `frames` frames in the writer's form.
int64_t data_for(const writer *w, int64_t frames) {
    const nibwell_wav_format &g = w->geometry;
    if (g.encoding == NIBWELL_WAV_S16) return frames * g.block_align;
    // Rounded up, so that a partly filled block counts as one: at 505 frames per block, 600 frames
    // need 2 blocks.
    const int64_t spb = g.frames_per_block, blocks = (frames + spb - 1) / spb;
    if (blocks == 0) return 0;
    if (g.encoding == NIBWELL_WAV_XBOX || w->s.pad_last) return blocks * g.block_align;
    // A short last block keeps whole words of eight codes per channel.
    const int64_t last = frames - (blocks - 1) * spb, words = (last - 1 + 7) / 8;
    return (blocks - 1) * g.block_align + (int64_t)g.channels * (4 + 4 * words);
}

// Checks the settings and derives the block geometry from them. False means they cannot be
// written, which open reports as NIBWELL_ERR_ARG before anything is allocated or output.
bool resolve(const nibwell_wav_settings &s, nibwell_wav_format *g) {
    if (s.rate < 1 || s.frames < NIBWELL_WAV_UNKNOWN || (s.pad_last != 0 && s.pad_last != 1) ||
        (s.drop_chunks != 0 && s.drop_chunks != 1))
        return false;
    *g = nibwell_wav_format{};
    g->encoding = s.encoding;
    g->channels = s.channels;
    if (s.encoding == NIBWELL_WAV_S16) {
        // At 2 bytes per sample, 32767 channels give a block_align of 65534, the largest that its
        // 16-bit field can hold.
        if (s.channels < 1 || s.channels > 32767) return false;
        g->block_align = 2 * s.channels;
        g->frames_per_block = 1;
    } else if (s.encoding == NIBWELL_WAV_IMA) {
        if (s.channels < 1 || s.channels > 255) return false;
        // A block_align of 0 asks for the default for this rate and channel count.
        g->block_align =
            s.block_align ? s.block_align : nibwell_default_block_align(s.rate, s.channels);
        const int64_t spb = nibwell_ima_block_samples(g->block_align, s.channels);
        // The fmt chunk stores samples per block in 16 bits.
        if (spb == 0 || spb > 65535) return false;
        g->frames_per_block = (int32_t)spb;
    } else if (s.encoding == NIBWELL_WAV_XBOX) {
        if (s.channels < 1 || s.channels > IMA_XBOX_MAX_CHANNELS) return false;
        g->block_align = IMA_XBOX_BLOCK_BYTES * s.channels;
        g->frames_per_block = IMA_XBOX_BLOCK_SAMPLES;
    } else {
        return false;
    }
    // Bounds the byte count well below INT64_MAX, so that data_for and the sums in write_header
    // cannot overflow. A negative count means unknown and needs no bound.
    return s.frames < 0 || s.frames <= INT64_MAX / 8 / g->block_align;
}

// Includes the chunk's own 8-byte header, and must agree with what put_fmt writes, since
// write_header advances by it.
int64_t fmt_bytes(const nibwell_wav_format &g) {
    return g.encoding == NIBWELL_WAV_S16 ? 8 + 16 : kAdpcmFmtBytes;
}

void put_fmt(const writer *w, uint8_t *p) {
    const nibwell_wav_format &g = w->geometry;
    if (g.encoding == NIBWELL_WAV_S16) {
        put_tag(p, "fmt ");
        put_u32(p + 4, 16);
        // Format tag 1 is plain PCM.
        put_u16(p + 8, 1);
        put_u16(p + 10, (uint32_t)g.channels);
        put_u32(p + 12, (uint32_t)w->s.rate);
        // Multiplied in 64 bits, because a high rate with many channels passes 32 bits; the field
        // is then capped rather than wrapped.
        const uint64_t avg = (uint64_t)w->s.rate * (uint64_t)g.block_align;
        put_u32(p + 16, avg > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)avg);
        put_u16(p + 20, (uint32_t)g.block_align);
        put_u16(p + 22, 16);
        return;
    }
    wav_header_fields f{};
    f.format_tag = g.encoding == NIBWELL_WAV_XBOX ? kTagXboxAdpcm : kTagImaAdpcm;
    f.channels = (uint32_t)g.channels;
    f.rate = (uint32_t)w->s.rate;
    f.block_align = (uint32_t)g.block_align;
    f.samples_per_block = (uint32_t)g.frames_per_block;
    write_adpcm_fmt(f, p);
}

// Fills exactly kDs64Bytes: an 8-byte chunk header, three 64-bit sizes and a table length of 0.
// The sizes sit where the reader looks for them, at 0, 8 and 16 of the body.
void put_ds64(uint8_t *p, int64_t riff, int64_t data, int64_t frames) {
    put_tag(p, "ds64");
    put_u32(p + 4, 28);
    put_u64(p + 8, (uint64_t)riff);
    put_u64(p + 16, (uint64_t)data);
    put_u64(p + 24, (uint64_t)frames);
    put_u32(p + 32, 0);
}

uint32_t size_field(int64_t v) {
    return v > kU32Max ? 0xFFFFFFFFu : (uint32_t)v;
}

// RIFF, the ds64 or JUNK slot, fmt and fact; then the chunks before the data
// and the data chunk's header.
int32_t write_header(writer *w, const nibwell_wav_chunk *chunks, int32_t count) {
    const nibwell_wav_format &g = w->geometry;
    const bool adpcm = is_adpcm(g.encoding);
    const int64_t before = place_bytes(w, chunks, count, 0);
    int64_t riff = -1, data = -1, frames = w->s.frames;
    // With patching, the final size is not known yet, so the slot is reserved every time. In exact
    // mode it is added only when RF64 turns out to be needed.
    bool slot = w->mode == kPatched;
    if (w->mode == kExact) {
        data = data_for(w, frames);
        w->expect_data = data;
        w->expect_after = place_bytes(w, chunks, count, 1);
        // Everything up to the first data byte, the data chunk's own header included. 100 mono PCM
        // frames without other chunks give 12 + 24 + 8 = 44, and a RIFF size of 44 + 200 - 8 =
        // 236.
        const int64_t head = 12 + fmt_bytes(g) + (adpcm ? 12 : 0) + before + 8;
        riff = head + data + (data & 1) + w->expect_after - 8;
        // Any one value past 32 bits makes the whole file RF64. For PCM the frame count does not
        // matter, since no fact chunk holds it.
        w->rf64 = riff > kU32Max || data > kU32Max || (adpcm && frames > kU32Max);
        // The ds64 chunk itself lengthens the file, so the RIFF size grows by its 36 bytes.
        if (w->rf64) riff += kDs64Bytes, slot = true;
    }
    uint8_t h[kMaxHeader];
    int64_t n = 0;
    put_tag(h, w->rf64 ? "RF64" : "RIFF");
    // In the other modes the reader takes 0xFFFFFFFF as "to the end", so a file that is never
    // patched can still be read. In RF64 the same value refers to ds64.
    put_u32(h + 4, w->mode == kExact && !w->rf64 ? (uint32_t)riff : 0xFFFFFFFFu);
    put_tag(h + 8, "WAVE");
    n = 12;
    if (slot) {
        w->ds64_at = n;
        if (w->rf64) {
            put_ds64(h + n, riff, data, frames);
        } else {
            // Room for ds64, should the file pass 4 GiB.
            memset(h + n, 0, kDs64Bytes);
            put_tag(h + n, "JUNK");
            put_u32(h + n + 4, 28);
        }
        n += kDs64Bytes;
    }
    put_fmt(w, h + n);
    n += fmt_bytes(g);
    // In open mode the count is not known here and cannot be patched in later, so finish puts the
    // fact chunk after the data instead.
    if (adpcm && w->mode != kOpen) {
        put_tag(h + n, "fact");
        put_u32(h + n + 4, 4);
        put_u32(h + n + 8, w->mode == kExact ? size_field(frames) : 0xFFFFFFFFu);
        // Points at the frame count, past the tag and size, so that patch_header rewrites just
        // those 4 bytes.
        w->fact_at = n + 8;
        n += 12;
    }
    if (!put(w, h, n) || !write_place(w, chunks, count, 0)) return NIBWELL_ERR_IO;
    uint8_t d[8];
    put_tag(d, "data");
    put_u32(d + 4, w->mode == kExact && !w->rf64 ? (uint32_t)data : 0xFFFFFFFFu);
    // Taken from pos before the chunk header is written, so it accounts for the chunks copied
    // ahead of the data.
    w->data_size_at = w->pos + 4;
    return put(w, d, 8) ? NIBWELL_OK : NIBWELL_ERR_IO;
}

// The sizes and lengths of the finished file, written over the header's.
int32_t patch_header(writer *w, int64_t frames) {
    const bool adpcm = is_adpcm(w->geometry.encoding);
    const int64_t total = w->pos;
    // A file opened as RF64 stays RF64 even if it ended up small, since its slot already holds a
    // ds64 chunk.
    const bool big =
        w->rf64 || total - 8 > kU32Max || w->data_bytes > kU32Max || (adpcm && frames > kU32Max);
    // Happens in exact mode when the file outgrew the length given at open: no slot was reserved,
    // and inserting one would shift everything after it.
    if (big && w->ds64_at < 0) return NIBWELL_ERR_ARG;
    uint8_t b[kDs64Bytes];
    put_tag(b, big ? "RF64" : "RIFF");
    put_u32(b + 4, big ? 0xFFFFFFFFu : (uint32_t)(total - 8));
    if (!patch(w, 0, b, 8)) return NIBWELL_ERR_IO;
    if (big) {
        // Replaces the JUNK chunk with one of the same length, so no later offset moves. If the
        // file stayed small, JUNK is left in place and readers pass over it.
        put_ds64(b, total - 8, w->data_bytes, frames);
        if (!patch(w, w->ds64_at, b, kDs64Bytes)) return NIBWELL_ERR_IO;
    }
    if (w->fact_at >= 0) {
        put_u32(b, size_field(frames));
        if (!patch(w, w->fact_at, b, 4)) return NIBWELL_ERR_IO;
    }
    // The data size leaves out the pad byte and the chunks that follow, unlike the RIFF size taken
    // from total.
    put_u32(b, big ? 0xFFFFFFFFu : (uint32_t)w->data_bytes);
    if (!patch(w, w->data_size_at, b, 4)) return NIBWELL_ERR_IO;
    // Leaves the output at the end of the file, as if it had been written straight through.
    if (w->out.seek(w->out.user, total) != 0) {
        w->failed = true;
        return NIBWELL_ERR_IO;
    }
    return NIBWELL_OK;
}

}  // namespace
}  // namespace nibwell_toolkit

extern "C" int32_t nibwell_wav_writer_open(const nibwell_wav_settings *settings,
                                           const nibwell_wav_output *output,
                                           const nibwell_wav_chunk *chunks, int32_t count,
                                           nibwell_wav_writer **writer) {
    using namespace nibwell_toolkit;
    if (!writer) return NIBWELL_ERR_ARG;
    *writer = nullptr;
    nibwell_wav_format g;
    if (!settings || !output || !output->write || !resolve(*settings, &g) ||
        !chunks_valid(chunks, count))
        return NIBWELL_ERR_ARG;
    nibwell_wav_writer *w = static_cast<nibwell_wav_writer *>(calloc(1, sizeof *w));
    if (!w) return NIBWELL_ERR_NOMEM;
    w->s = *settings;
    w->out = *output;
    w->geometry = g;
    w->ds64_at = w->fact_at = -1;
    // A known length wins even when the output can seek; finish then patches the header anyway, so
    // a wrong length is corrected there.
    w->mode = settings->frames >= 0 ? kExact : output->seek ? kPatched : kOpen;
    const int32_t r = write_header(w, chunks, count);
    // By now part of the header may have reached the output. The writer is freed and the caller's
    // pointer stays null.
    if (r != NIBWELL_OK) {
        free(w);
        return r;
    }
    *writer = w;
    return NIBWELL_OK;
}

extern "C" int32_t nibwell_wav_writer_write(nibwell_wav_writer *writer, const uint8_t *data,
                                            int64_t n) {
    if (!writer || n < 0 || (n > 0 && !data) || writer->finished) return NIBWELL_ERR_ARG;
    if (!nibwell_toolkit::put(writer, data, n)) return NIBWELL_ERR_IO;
    // Counted only after the whole write succeeded. finish works out frames, blocks and the pad
    // byte from this sum, so the data may arrive in pieces of any size.
    writer->data_bytes += n;
    return NIBWELL_OK;
}

extern "C" int32_t nibwell_wav_writer_write_pcm16(nibwell_wav_writer *writer, const int16_t *pcm,
                                                  int64_t frames) {
    // The division keeps frames * block_align, which is the byte count passed on below, from
    // overflowing.
    if (!writer || writer->geometry.encoding != NIBWELL_WAV_S16 || frames < 0 ||
        frames > INT64_MAX / 2 / writer->geometry.block_align || (frames > 0 && !pcm))
        return NIBWELL_ERR_ARG;
    const int64_t samples = frames * writer->geometry.channels;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // WAV samples are little-endian, so on such a machine the samples in memory already are the
    // file's bytes.
    return nibwell_wav_writer_write(writer, reinterpret_cast<const uint8_t *>(pcm), 2 * samples);
#else
    uint8_t buf[4096];
    for (int64_t i = 0; i < samples;) {
        // 2048 samples of 2 bytes fill the buffer, and the last round takes what is left.
        const int64_t k = samples - i < 2048 ? samples - i : 2048;
        for (int64_t j = 0; j < k; ++j) nibwell_toolkit::put_u16(buf + 2 * j, (uint16_t)pcm[i + j]);
        const int32_t r = nibwell_wav_writer_write(writer, buf, 2 * k);
        if (r != NIBWELL_OK) return r;
        i += k;
    }
    return NIBWELL_OK;
#endif
}

extern "C" int32_t nibwell_wav_writer_finish(nibwell_wav_writer *w, int64_t frames,
                                             const nibwell_wav_chunk *chunks, int32_t count) {
    using namespace nibwell_toolkit;
    if (!w || w->finished || !chunks_valid(chunks, count)) return NIBWELL_ERR_ARG;
    if (w->failed) return NIBWELL_ERR_IO;
    const nibwell_wav_format &g = w->geometry;
    const bool adpcm = is_adpcm(g.encoding);
    if (adpcm) {
        const int64_t decodable = decodable_frames(g, w->data_bytes);
        // A negative count takes every frame the data can decode to. A smaller count marks the end
        // of the last block as padding; a larger one is refused.
        if (frames < 0) frames = decodable;
        if (frames > decodable) return NIBWELL_ERR_ARG;
        // A reader of a stream tells its trailing fact chunk from data by a
        // count that falls in the last block.
        const int64_t blocks = data_blocks(g, w->data_bytes);
        // With 505 frames per block and two blocks written, 506 to 1010 frames pass. With no data,
        // only 0 does.
        if (w->mode == kOpen && (blocks ? frames <= (blocks - 1) * g.frames_per_block : frames))
            return NIBWELL_ERR_ARG;
    } else {
        // For PCM the frames argument is ignored, as the data alone decides the count.
        frames = w->data_bytes / g.block_align;
    }
    // The argument errors above leave the writer open, so the caller can try again with another
    // count. From here on bytes may be written, and further calls to write or finish are refused.
    w->finished = true;
    const uint8_t zero = 0;
    // Data that runs to the end has no pad: a reader would take it for data.
    if ((w->data_bytes & 1) && w->mode != kOpen && !put(w, &zero, 1)) return NIBWELL_ERR_IO;
    const int64_t after = place_bytes(w, chunks, count, 1);
    const bool seeks = w->out.seek != nullptr;
    bool write_after = true;
    if (after > 0 && (w->mode == kOpen || (w->mode == kExact && !seeks && w->expect_after == 0))) {
        // Past data of unknown length they would be read as audio; past a
        // RIFF size already written they would be outside the file.
        int32_t n = 0;
        for (int32_t i = 0; i < count; ++i) n += chunks[i].after_data && copied(w, chunks[i]);
        w->warnings.add("%d chunks after the data dropped: the output cannot seek to count them",
                        (int)n);
        write_after = false;
    } else if (w->mode == kExact && !seeks && after != w->expect_after) {
        // The RIFF size already sent counts the chunks announced at open, so the ones given now
        // must take up the same number of bytes.
        return NIBWELL_ERR_ARG;
    }
    if (write_after && !write_place(w, chunks, count, 1)) return NIBWELL_ERR_IO;
    // These are the 12 bytes the reader holds back at the end of a stream. They must come last,
    // with nothing after them.
    if (w->mode == kOpen && adpcm) {
        uint8_t f[12];
        put_tag(f, "fact");
        put_u32(f + 4, 4);
        put_u32(f + 8, size_field(frames));
        if (!put(w, f, 12)) return NIBWELL_ERR_IO;
    }
    // Needs the final pos, so it runs after the pad byte and the trailing chunks are written.
    if (seeks && w->mode != kOpen) return patch_header(w, frames);
    // Without seek the header cannot be corrected, so data that differs from the length given at
    // open is reported as an error, although all of it has been written.
    if (w->mode == kExact && (w->data_bytes != w->expect_data || (adpcm && frames != w->s.frames)))
        return NIBWELL_ERR_ARG;
    return NIBWELL_OK;
}

extern "C" const char *nibwell_wav_writer_warning(const nibwell_wav_writer *writer, int32_t i) {
    // The text is stored in the writer, so the pointer is valid only until the writer is freed.
    return writer ? writer->warnings.line(i) : nullptr;
}

// Does not finish the file or touch the output: a writer freed without finish leaves the header as
// it was first written. Null is accepted, as free ignores it.
extern "C" void nibwell_wav_writer_free(nibwell_wav_writer *writer) {
    free(writer);
}
