// CAF with IMA4 packets: desc, chan, pakt and data chunks, and loops in a
// marker chunk, read and written.
#include "container/caf_ima4.h"

#include "blocks/ima4_packet.h"
#include "container/be_fields.h"
#include "nibwell_host.h"

namespace nibwell_toolkit {
namespace {

constexpr uint32_t kCaff = fourcc("caff");
constexpr uint32_t kFileVersion = 1;
constexpr int64_t kFileHeaderBytes = 8;
constexpr int64_t kChunkHeaderBytes = 12;  // type, then a signed 64-bit size
constexpr int64_t kDescBytes = 32;
constexpr int64_t kChanBytes = 12;
constexpr int64_t kPaktBytes = 24;  // the table's counts; constant packets need no entries
constexpr int64_t kEditCountBytes = 4;
constexpr int64_t kDataToTheEnd = -1;  // a data size that runs to the end of the file

// Channel layout tags: mono and stereo by name, others as channels in order.
constexpr uint32_t kLayoutMono = (100u << 16) | 1;
constexpr uint32_t kLayoutStereo = (101u << 16) | 2;
constexpr uint32_t kLayoutDiscreteInOrder = 147u << 16;

constexpr uint32_t kFormatIma4 = fourcc("ima4");

// The marker chunk: a SMPTE time type and a count, then markers of a type,
// a frame position (a double), an ID, a SMPTE time and a channel (0: all).
// A loop is a pair of sustain loop markers.
constexpr int64_t kMarkFieldsBytes = 8;
constexpr int64_t kMarkerBytes = 28;
static_assert(kCafHeaderBytes + kChunkHeaderBytes + kMarkFieldsBytes +
                      2 * kMarkerBytes * NIBWELL_IMA4_LOOPS_MAX ==
                  kMaxIma4HeaderBytes,
              "the largest header holds a marker chunk of every loop");
constexpr uint32_t kLoopStart = fourcc("slbg");
constexpr uint32_t kLoopEnd = fourcc("slen");
constexpr uint32_t kReleaseStart = fourcc("rlbg");
constexpr uint32_t kReleaseEnd = fourcc("rlen");
// Markers looked at, at most: loops are found among the first few.
constexpr int64_t kMarkersRead = 16 * NIBWELL_IMA4_LOOPS_MAX;
// Positions past this are no frame any file holds.
constexpr double kMaxMarkerFrame = 4611686018427387904.0;  // 2^62

struct caf_chunks {
    bool desc, pakt, data;
    double rate;
    uint32_t format, bytes_per_packet, frames_per_packet, channels;
    int64_t pakt_packets, pakt_valid, pakt_priming, pakt_remainder;
    int64_t data_offset, data_size;  // the size after the edit count, or kDataToTheEnd
    int32_t loop_count;
    nibwell_wav_marker loops[NIBWELL_IMA4_LOOPS_MAX];
    int64_t open_start[2];  // a sustain and a release loop's start, not yet ended; -1
};

uint8_t *put_chunk_header(uint8_t *p, const char (&type)[5], int64_t size) {
    put_be32(p, fourcc(type));
    put_be64(p + 4, (uint64_t)size);
    return p + kChunkHeaderBytes;
}

const char *read_desc(chunk_reader &s, int64_t body, int64_t size, caf_chunks *c) {
    if (size < kDescBytes) return "CAF desc chunk shorter than 32 bytes";
    uint8_t b[kDescBytes];
    const char *why = nullptr;
    if (!s.read_exact(body, b, kDescBytes, &why)) return why;
    c->rate = get_be_double(b);
    c->format = get_be32(b + 8);
    c->bytes_per_packet = get_be32(b + 16);
    c->frames_per_packet = get_be32(b + 20);
    c->channels = get_be32(b + 24);
    c->desc = true;
    return nullptr;
}

const char *read_pakt(chunk_reader &s, int64_t body, int64_t size, caf_chunks *c) {
    if (c->pakt) return "two CAF pakt chunks";
    if (size < kPaktBytes) return "CAF pakt chunk shorter than 24 bytes";
    uint8_t b[kPaktBytes];
    const char *why = nullptr;
    if (!s.read_exact(body, b, kPaktBytes, &why)) return why;
    c->pakt_packets = (int64_t)get_be64(b);
    c->pakt_valid = (int64_t)get_be64(b + 8);
    c->pakt_priming = (int32_t)get_be32(b + 16);
    c->pakt_remainder = (int32_t)get_be32(b + 20);
    if (c->pakt_packets < 0 || c->pakt_valid < 0 || c->pakt_priming < 0 || c->pakt_remainder < 0)
        return "CAF pakt chunk with a negative count";
    c->pakt = true;
    return nullptr;
}

// Loop markers pair in file order: a start with the next end of its kind.
// Markers of other types, and loops past the capacity, are passed over.
void take_marker(uint32_t type, double position, caf_chunks *c) {
    const int kind = type == kLoopStart || type == kLoopEnd ? 0 : 1;
    if (type != kLoopStart && type != kLoopEnd && type != kReleaseStart && type != kReleaseEnd)
        return;
    if (!(position >= 0 && position < kMaxMarkerFrame)) return;  // NaN fails too
    const int64_t frame = (int64_t)(position + 0.5);
    if (type == kLoopStart || type == kReleaseStart) {
        c->open_start[kind] = frame;
        return;
    }
    const int64_t start = c->open_start[kind];
    c->open_start[kind] = -1;
    if (start < 0 || frame <= start || c->loop_count == NIBWELL_IMA4_LOOPS_MAX) return;
    nibwell_wav_marker &m = c->loops[c->loop_count];
    m.id = (uint32_t)(c->loop_count + 1);
    m.type = 0;
    m.start = start;
    m.end = frame;
    ++c->loop_count;
}

// Markers are no part of the audio: a damaged chunk gives the loops read
// before the damage, and the file reads on.
void read_mark(chunk_reader &s, int64_t body, int64_t size, caf_chunks *c) {
    if (size < kMarkFieldsBytes) return;
    uint8_t b[kMarkerBytes];
    const char *why = nullptr;
    if (!s.read_exact(body, b, kMarkFieldsBytes, &why)) return;
    int64_t count = get_be32(b + 4);
    if (count > (size - kMarkFieldsBytes) / kMarkerBytes)
        count = (size - kMarkFieldsBytes) / kMarkerBytes;
    c->open_start[0] = c->open_start[1] = -1;
    if (count > kMarkersRead) count = kMarkersRead;
    for (int64_t k = 0; k < count && c->loop_count < NIBWELL_IMA4_LOOPS_MAX; ++k) {
        if (!s.read_exact(body + kMarkFieldsBytes + k * kMarkerBytes, b, kMarkerBytes, &why))
            return;
        take_marker(get_be32(b), get_be_double(b + 4), c);
    }
}

// Walks the chunks from `pos` to the end of the input, or for a stream to
// the data's first byte. Chunks that do not fit in the input end the walk
// (a data chunk that does not is truncated); a partial chunk header after
// the data is ignored.
const char *walk(chunk_reader &s, int64_t input_size, int64_t pos, caf_chunks *c) {
    const bool stream = input_size < 0;
    for (;;) {
        if (pos > INT64_MAX - kChunkHeaderBytes) return nullptr;  // past any file
        uint8_t h[kChunkHeaderBytes];
        const int64_t got = s.read(pos, h, kChunkHeaderBytes);
        if (got < 0) return "the stream cannot go back to a CAF chunk";
        if (got < kChunkHeaderBytes) {
            if (got == 0 || c->data) return nullptr;
            return "truncated CAF chunk header";
        }
        const uint32_t type = get_be32(h);
        const int64_t size = (int64_t)get_be64(h + 4), body = pos + kChunkHeaderBytes;
        if (!c->desc && type != fourcc("desc")) return "CAF without a desc chunk first";
        if (type == fourcc("data")) {
            if (c->data) return "two CAF data chunks";
            if (size != kDataToTheEnd && size < kEditCountBytes)
                return "CAF data chunk shorter than its edit count";
            if (size > INT64_MAX - body) return "CAF data chunk larger than any file";
            c->data = true;
            c->data_offset = body + kEditCountBytes;
            c->data_size = size == kDataToTheEnd ? kDataToTheEnd : size - kEditCountBytes;
            if (size == kDataToTheEnd || stream) return nullptr;
        } else if (size < 0) {
            return "CAF chunk of negative size";
        } else if (type == fourcc("desc")) {
            if (c->desc) return "two CAF desc chunks";
            const char *why = read_desc(s, body, size, c);
            if (why) return why;
        } else if (type == fourcc("pakt")) {
            const char *why = read_pakt(s, body, size, c);
            if (why) return why;
        } else if (type == fourcc("mark")) {
            read_mark(s, body, size, c);
        }
        if (size > INT64_MAX - body) return nullptr;
        pos = body + size;
        if (!stream && pos > input_size) return nullptr;
    }
}

// The frames a pakt states (all the packets hold without one), but never
// more than the packets hold.
void apply_pakt(const caf_chunks &c, ima4_file_info *info) {
    info->declared = c.pakt ? c.pakt_valid : kUnknownLength;
    if (info->packets == kUnknownLength) {
        info->priming = c.pakt && c.pakt_priming <= kMaxIma4Frames ? c.pakt_priming : 0;
        info->frames = c.pakt && c.pakt_valid <= kMaxIma4Frames ? c.pakt_valid : kUnknownLength;
        return;
    }
    const int64_t held = info->packets * kIma4Frames;
    info->priming = c.pakt ? (c.pakt_priming < held ? c.pakt_priming : held) : 0;
    info->frames = held - info->priming;
    if (c.pakt && c.pakt_valid < info->frames) info->frames = c.pakt_valid;
}

// The info of what the chunks say, or a reason.
const char *settle(const caf_chunks &c, int64_t input_size, ima4_file_info *out) {
    if (!c.desc) return "CAF without a desc chunk";
    if (!c.data) return "CAF without a data chunk";
    ima4_file_info info{};
    info.container = ima4_container::caf;
    info.format = c.format;
    info.channels = c.channels > 0x7FFFFFFFu ? 0 : (int32_t)c.channels;
    info.rate = whole_rate(c.rate);
    if (info.rate == 0) return "CAF sample rate not a number from 1 to 2^31 - 1";
    if (info.channels == 0) return "CAF channel count of zero or past 2^31 - 1";
    info.data_offset = c.data_offset;
    info.data_bytes = c.data_size;
    info.data_end = c.data_size == kDataToTheEnd ? kUnknownLength : c.data_offset + c.data_size;
    if (input_size >= 0) {
        const int64_t present = input_size > c.data_offset ? input_size - c.data_offset : 0;
        if (c.data_size == kDataToTheEnd || c.data_size > present) {
            info.truncated = c.data_size != kDataToTheEnd;
            info.data_bytes = present;
        }
    }
    info.declared = c.pakt ? c.pakt_valid : kUnknownLength;
    info.loop_count = c.loop_count;
    for (int32_t k = 0; k < c.loop_count; ++k) info.loops[k] = c.loops[k];
    if (c.format == kFormatIma4) {
        const char *why = settle_ima4_packets(&info, c.bytes_per_packet, c.frames_per_packet);
        if (why) return why;
        apply_pakt(c, &info);
    }
    *out = info;
    return nullptr;
}

}  // namespace

const char *read_caf(chunk_reader &source, int64_t input_size, ima4_file_info *info) {
    uint8_t h[kFileHeaderBytes];
    const char *why = nullptr;
    if (!source.read_exact(0, h, kFileHeaderBytes, &why)) return "truncated CAF header";
    if (get_be32(h) != kCaff) return "not a CAF file";
    if (get_be16(h + 4) != kFileVersion) return "CAF version other than 1";
    caf_chunks c{};
    why = walk(source, input_size, kFileHeaderBytes, &c);
    if (why) return why;
    ima4_file_info parsed;
    why = settle(c, input_size, &parsed);
    if (why) return why;
    parsed.length_may_follow = input_size < 0 && !c.pakt && c.data_size != kDataToTheEnd;
    *info = parsed;
    return nullptr;
}

const char *read_caf_tail(chunk_reader &source, ima4_file_info *info) {
    if (info->container != ima4_container::caf || info->data_end < 0) return nullptr;
    caf_chunks c{};
    c.desc = c.data = true;  // seen before the data; only a pakt matters here
    const char *why = walk(source, kUnknownLength, info->data_end, &c);
    if (why) return why;
    if (!c.pakt || info->format != kFormatIma4) {
        info->length_may_follow = 0;
        return nullptr;
    }
    ima4_file_info settled = *info;
    apply_pakt(c, &settled);
    settled.length_may_follow = 0;
    *info = settled;
    return nullptr;
}

int64_t caf_marker_chunk_bytes(int32_t loops) {
    return loops > 0 ? kChunkHeaderBytes + kMarkFieldsBytes + 2 * loops * kMarkerBytes : 0;
}

int32_t write_caf_header(int32_t channels, int32_t rate, int64_t frames,
                         const nibwell_wav_marker *loops, int32_t loop_count, uint8_t *out) {
    if (channels < 1 || channels > kIma4MaxChannels || rate < 1) return NIBWELL_ERR_ARG;
    if (frames < kUnknownLength) return NIBWELL_ERR_ARG;
    const int64_t packets = frames >= 0 ? ima4_packets(frames) : 0;
    const int64_t packet_bytes = (int64_t)kIma4PacketBytes * channels;
    if (packets > (INT64_MAX - kCafHeaderBytes) / packet_bytes) return NIBWELL_ERR_ARG;
    uint8_t *p = out;
    put_be32(p, kCaff);
    put_be16(p + 4, kFileVersion);
    put_be16(p + 6, 0);
    p = put_chunk_header(p + kFileHeaderBytes, "desc", kDescBytes);
    put_be_double(p, (double)rate);
    put_be32(p + 8, kFormatIma4);
    put_be32(p + 12, 0);  // no format flags
    put_be32(p + 16, (uint32_t)packet_bytes);
    put_be32(p + 20, kIma4Frames);
    put_be32(p + 24, (uint32_t)channels);
    put_be32(p + 28, 0);  // bits per channel: none for a compressed format
    p = put_chunk_header(p + kDescBytes, "chan", kChanBytes);
    put_be32(p, channels == 1   ? kLayoutMono
                : channels == 2 ? kLayoutStereo
                                : kLayoutDiscreteInOrder | (uint32_t)channels);
    put_be32(p + 4, 0);  // no channel bitmap
    put_be32(p + 8, 0);  // no channel descriptions
    p += kChanBytes;
    if (loop_count > 0) {
        p = put_chunk_header(p, "mark", kMarkFieldsBytes + 2 * loop_count * kMarkerBytes);
        put_be32(p, 0);  // no SMPTE time
        put_be32(p + 4, (uint32_t)(2 * loop_count));
        p += kMarkFieldsBytes;
        for (int32_t k = 0; k < 2 * loop_count; ++k) {
            const nibwell_wav_marker &m = loops[k / 2];
            put_be32(p, k % 2 ? kLoopEnd : kLoopStart);
            put_be_double(p + 4, (double)(k % 2 ? m.end : m.start));
            put_be32(p + 12, (uint32_t)(k + 1));
            memset(p + 16, 0, 12);  // SMPTE time (unused) and channel 0: all
            p += kMarkerBytes;
        }
    }
    if (frames >= 0) {
        p = put_chunk_header(p, "pakt", kPaktBytes);
        put_be64(p, (uint64_t)packets);
        put_be64(p + 8, (uint64_t)frames);
        put_be32(p + 16, 0);  // no priming frames
        put_be32(p + 20, (uint32_t)(packets * kIma4Frames - frames));
    } else {
        // Where the exact header's pakt goes; a reader skips it.
        p = put_chunk_header(p, "free", kPaktBytes);
        memset(p, 0, kPaktBytes);
    }
    p += kPaktBytes;
    p = put_chunk_header(p, "data",
                         frames >= 0 ? kEditCountBytes + packets * packet_bytes : kDataToTheEnd);
    put_be32(p, 0);  // edit count
    return NIBWELL_OK;
}

}  // namespace nibwell_toolkit
