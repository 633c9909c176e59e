// AIFF-C with IMA4 packets: FVER, COMM and SSND chunks, and loops in MARK
// and INST, read and written.
#include "container/aiff_ima4.h"

#include "blocks/ima4_packet.h"
#include "container/be_fields.h"
#include "nibwell_host.h"

namespace nibwell_toolkit {
namespace {

constexpr int64_t kFormHeaderBytes = 12;  // FORM, its size, the form type
constexpr int64_t kChunkHeaderBytes = 8;
constexpr int64_t kAiffCommBytes = 18;            // channels, frames, sample size, rate
constexpr int64_t kAifcCommBytes = 22;            // and the compression type
constexpr int64_t kSsndFieldsBytes = 8;           // offset and block size, before the data
constexpr uint32_t kFverTimestamp = 0xA2805140u;  // the only AIFF-C version

// FORM sizes of a file written to a stream without its length: FFmpeg
// writes 0, and we write 0xFFFFFFFE; a data chunk past the end of such a
// file is no sign of truncation.
constexpr uint32_t kStreamedFormSize = 0xFFFFFFFEu;
bool streamed_form_size(uint32_t size) {
    return size == 0 || size >= kStreamedFormSize;
}

// Apple counts packets, not frames, in COMM's frame field of an ima4 file.
constexpr uint32_t kCompressionIma4 = fourcc("ima4");
constexpr int32_t kDecodedSampleBits = 16;

// MARK's markers (an ID, a position in frames, a name) and INST's two loops
// (a play mode, then the IDs of the markers at its start and its end).
constexpr int64_t kMarkerFieldsBytes = 6;  // before the name
constexpr int32_t kMarkersKept = 64;
constexpr int64_t kInstBytes = 20;
constexpr int64_t kInstLoopsAt = 8;
constexpr int32_t kPlayForward = 1;
constexpr int32_t kPlayForwardBackward = 2;
constexpr int32_t kBaseNote = 60;  // middle C, as a sample meant to play at its own pitch

struct aiff_marker {
    int32_t id;
    uint32_t position;
};

struct aiff_chunks {
    bool comm, ssnd, inst;
    uint32_t channels, count, compression;
    double rate;
    int64_t data_offset, data_size;  // kUnknownLength: to the end of the input
    bool to_the_end_claimed;         // the SSND size is past the end, in a file of stated length
    int32_t marker_count;
    aiff_marker markers[kMarkersKept];
    uint8_t inst_loops[kAiffMaxLoops][6];  // play mode, start ID, end ID
};

// Markers and loops are no part of the audio: a damaged chunk keeps what
// was read before the damage, and the file reads on.
void read_mark(chunk_reader &s, int64_t body, int64_t size, aiff_chunks *c) {
    uint8_t b[kMarkerFieldsBytes + 1];
    const char *why = nullptr;
    if (size < 2 || !s.read_exact(body, b, 2, &why)) return;
    const uint32_t count = get_be16(b);
    int64_t at = body + 2;
    const int64_t end = body + size;
    for (uint32_t k = 0; k < count && c->marker_count < kMarkersKept; ++k) {
        if (at + kMarkerFieldsBytes + 1 > end || !s.read_exact(at, b, kMarkerFieldsBytes + 1, &why))
            return;
        c->markers[c->marker_count++] = aiff_marker{(int32_t)(int16_t)get_be16(b), get_be32(b + 2)};
        const int64_t name = 1 + b[kMarkerFieldsBytes];  // a count and its text, padded to even
        at += kMarkerFieldsBytes + name + (name & 1);
    }
}

void read_inst(chunk_reader &s, int64_t body, int64_t size, aiff_chunks *c) {
    uint8_t b[kInstBytes];
    const char *why = nullptr;
    if (size < kInstBytes || !s.read_exact(body, b, kInstBytes, &why)) return;
    memcpy(c->inst_loops, b + kInstLoopsAt, sizeof c->inst_loops);
    c->inst = true;
}

bool marker_position(const aiff_chunks &c, int32_t id, int64_t *position) {
    for (int32_t k = 0; k < c.marker_count; ++k) {
        if (c.markers[k].id == id) {
            *position = c.markers[k].position;
            return true;
        }
    }
    return false;
}

// INST's loops whose play mode loops and whose markers are in MARK.
void settle_loops(const aiff_chunks &c, ima4_file_info *info) {
    info->loop_count = 0;
    if (!c.inst) return;
    for (int32_t k = 0; k < kAiffMaxLoops; ++k) {
        const uint8_t *l = c.inst_loops[k];
        const int32_t mode = (int32_t)(int16_t)get_be16(l);
        int64_t start, end;
        if ((mode != kPlayForward && mode != kPlayForwardBackward) ||
            !marker_position(c, (int32_t)(int16_t)get_be16(l + 2), &start) ||
            !marker_position(c, (int32_t)(int16_t)get_be16(l + 4), &end) || end <= start)
            continue;
        nibwell_wav_marker &m = info->loops[info->loop_count++];
        m.id = (uint32_t)(k + 1);
        m.type = mode == kPlayForward ? 0 : 1;
        m.start = start;
        m.end = end;
    }
}

const char *read_comm(chunk_reader &s, int64_t body, int64_t size, bool aifc, aiff_chunks *c) {
    if (c->comm) return "two AIFF COMM chunks";
    const int64_t need = aifc ? kAifcCommBytes : kAiffCommBytes;
    if (size < need) return "AIFF COMM chunk too short";
    uint8_t b[kAifcCommBytes];
    const char *why = nullptr;
    if (!s.read_exact(body, b, need, &why)) return why;
    c->channels = get_be16(b);
    c->count = get_be32(b + 2);
    c->rate = get_be_extended(b + 8);
    c->compression = aifc ? get_be32(b + 18) : fourcc("NONE");
    c->comm = true;
    return nullptr;
}

// The sound data's place: an SSND size of 0 or of a stream's FORM, or one
// past the end of the FORM, runs to the end of the input.
const char *read_ssnd(chunk_reader &s, int64_t body, uint32_t size, int64_t form_end, bool streamed,
                      aiff_chunks *c) {
    if (c->ssnd) return "two AIFF SSND chunks";
    uint8_t b[kSsndFieldsBytes];
    const char *why = nullptr;
    if (!s.read_exact(body, b, kSsndFieldsBytes, &why)) return why;
    const int64_t offset = get_be32(b);
    const bool stated = size != 0 && size < kStreamedFormSize;
    if (stated && (size < kSsndFieldsBytes || offset > size - kSsndFieldsBytes))
        return "AIFF SSND offset past its chunk";
    c->data_offset = body + kSsndFieldsBytes + offset;
    const bool past = form_end >= 0 && body + (int64_t)size > form_end;
    if (!stated || past) {
        c->data_size = kUnknownLength;
        c->to_the_end_claimed = past && !streamed;
    } else {
        c->data_size = size - kSsndFieldsBytes - offset;
    }
    c->ssnd = true;
    return nullptr;
}

}  // namespace

const char *read_aiff(chunk_reader &source, int64_t input_size, ima4_file_info *info) {
    uint8_t h[kFormHeaderBytes];
    const char *why = nullptr;
    if (!source.read_exact(0, h, kFormHeaderBytes, &why)) return "truncated AIFF header";
    if (get_be32(h) != fourcc("FORM")) return "not an AIFF file";
    const bool aifc = get_be32(h + 8) == fourcc("AIFC");
    if (!aifc && get_be32(h + 8) != fourcc("AIFF")) return "FORM of another type than AIFF";
    const uint32_t form_size = get_be32(h + 4);
    const bool stream = input_size < 0, streamed = streamed_form_size(form_size);
    int64_t form_end = 8 + (int64_t)form_size;
    if (streamed || (!stream && form_end > input_size)) form_end = stream ? -1 : input_size;

    aiff_chunks c{};
    for (int64_t pos = kFormHeaderBytes; form_end < 0 || pos + kChunkHeaderBytes <= form_end;) {
        uint8_t ch[kChunkHeaderBytes];
        const int64_t got = source.read(pos, ch, kChunkHeaderBytes);
        if (got < 0) return "the stream cannot go back to an AIFF chunk";
        if (got < kChunkHeaderBytes) break;
        const uint32_t id = get_be32(ch), size = get_be32(ch + 4);
        const int64_t body = pos + kChunkHeaderBytes;
        why = nullptr;
        if (id == fourcc("COMM")) {
            why = read_comm(source, body, size, aifc, &c);
        } else if (id == fourcc("SSND")) {
            why = read_ssnd(source, body, size, form_end, streamed, &c);
            if (!why && (stream || c.data_size == kUnknownLength)) break;
        } else if (id == fourcc("MARK")) {
            read_mark(source, body, size, &c);
        } else if (id == fourcc("INST")) {
            read_inst(source, body, size, &c);
        }
        if (why) return why;
        pos = body + size + (size & 1);
    }
    if (!c.comm) {
        return c.ssnd && stream ? "AIFF COMM after the sound data, which a stream cannot go back to"
                                : "AIFF without a COMM chunk";
    }
    if (!c.ssnd) return "AIFF without an SSND chunk";

    ima4_file_info parsed{};
    parsed.container = ima4_container::aiff;
    parsed.format = c.compression;
    parsed.channels = (int32_t)c.channels;
    parsed.rate = whole_rate(c.rate);
    if (parsed.channels == 0) return "AIFF with zero channels";
    if (parsed.rate == 0) return "AIFF sample rate not a number from 1 to 2^31 - 1";
    parsed.data_offset = c.data_offset;
    parsed.data_bytes = c.data_size;
    parsed.data_end = c.data_size == kUnknownLength ? kUnknownLength : c.data_offset + c.data_size;
    if (!stream) {
        const int64_t present = input_size > c.data_offset ? input_size - c.data_offset : 0;
        if (c.data_size == kUnknownLength || c.data_size > present) {
            parsed.truncated = c.to_the_end_claimed || c.data_size > present;
            parsed.data_bytes = present;
        }
    }
    parsed.declared = kUnknownLength;
    settle_loops(c, &parsed);
    if (c.compression == kCompressionIma4) {
        why =
            settle_ima4_packets(&parsed, (int64_t)kIma4PacketBytes * parsed.channels, kIma4Frames);
        if (why) return why;
        // The length is the packets present: writers disagree on the count
        // (libsndfile's stereo files state half their packets).
        parsed.declared = c.count;
        parsed.frames =
            parsed.packets == kUnknownLength ? kUnknownLength : parsed.packets * kIma4Frames;
    }
    *info = parsed;
    return nullptr;
}

int64_t aiff_loop_chunks_bytes(int32_t loops) {
    if (loops <= 0) return 0;
    const int64_t kept = loops < kAiffMaxLoops ? loops : kAiffMaxLoops;
    // Two markers a loop, each with an empty name (its count and a pad byte).
    return kChunkHeaderBytes + 2 + 2 * kept * (kMarkerFieldsBytes + 2) + kChunkHeaderBytes +
           kInstBytes;
}

int32_t write_aiff_header(int32_t channels, int32_t rate, int64_t frames,
                          const nibwell_wav_marker *loops, int32_t loop_count, uint8_t *out) {
    if (channels < 1 || channels > kIma4MaxChannels || rate < 1) return NIBWELL_ERR_ARG;
    if (frames < kUnknownLength) return NIBWELL_ERR_ARG;
    const int64_t packets = frames >= 0 ? ima4_packets(frames) : 0;
    if (packets > 0xFFFFFFFFll / kIma4PacketBytes) return NIBWELL_ERR_ARG;
    const int64_t data = packets * kIma4PacketBytes * channels;
    const int64_t loop_bytes = aiff_loop_chunks_bytes(loop_count);
    const int64_t form_size = kAiffHeaderBytes + loop_bytes - 8 + data;
    if (form_size > 0xFFFFFFFFll) return NIBWELL_ERR_ARG;
    uint8_t *p = out;
    put_be32(p, fourcc("FORM"));
    put_be32(p + 4, frames >= 0 ? (uint32_t)form_size : kStreamedFormSize);
    put_be32(p + 8, fourcc("AIFC"));
    p += kFormHeaderBytes;
    put_be32(p, fourcc("FVER"));
    put_be32(p + 4, 4);
    put_be32(p + 8, kFverTimestamp);
    p += 12;
    put_be32(p, fourcc("COMM"));
    put_be32(p + 4, kAifcCommBytes + 2);
    put_be16(p + 8, (uint32_t)channels);
    put_be32(p + 10, (uint32_t)packets);  // 0 while the length is unknown
    put_be16(p + 14, kDecodedSampleBits);
    put_be_extended(p + 16, (uint32_t)rate);
    put_be32(p + 26, kCompressionIma4);
    put_be16(p + 30, 0);  // an empty compression name, padded to even
    p += 32;
    if (loop_count > 0) {
        const int32_t kept = loop_count < kAiffMaxLoops ? loop_count : kAiffMaxLoops;
        put_be32(p, fourcc("MARK"));
        put_be32(p + 4, (uint32_t)(2 + 2 * kept * (kMarkerFieldsBytes + 2)));
        put_be16(p + 8, (uint32_t)(2 * kept));
        p += kChunkHeaderBytes + 2;
        for (int32_t k = 0; k < 2 * kept; ++k) {
            const nibwell_wav_marker &m = loops[k / 2];
            put_be16(p, (uint32_t)(k + 1));
            put_be32(p + 2, (uint32_t)(k % 2 ? m.end : m.start));
            put_be16(p + 6, 0);  // no name
            p += kMarkerFieldsBytes + 2;
        }
        put_be32(p, fourcc("INST"));
        put_be32(p + 4, kInstBytes);
        uint8_t *inst = p + kChunkHeaderBytes;
        memset(inst, 0, kInstBytes);
        inst[0] = kBaseNote;
        inst[3] = 127;  // the whole key range
        inst[4] = 1;    // and velocity range
        inst[5] = 127;
        for (int32_t k = 0; k < kept; ++k) {
            uint8_t *l = inst + kInstLoopsAt + 6 * k;
            put_be16(l, loops[k].type == 1 ? kPlayForwardBackward : kPlayForward);
            put_be16(l + 2, (uint32_t)(2 * k + 1));
            put_be16(l + 4, (uint32_t)(2 * k + 2));
        }
        p = inst + kInstBytes;
    }
    put_be32(p, fourcc("SSND"));
    put_be32(p + 4, frames >= 0 ? (uint32_t)(kSsndFieldsBytes + data) : kStreamedFormSize);
    put_be32(p + 8, 0);   // no offset
    put_be32(p + 12, 0);  // no block alignment
    return NIBWELL_OK;
}

}  // namespace nibwell_toolkit
