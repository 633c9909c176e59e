// The container-neutral side of IMA4 files: telling CAF from AIFF-C, the
// helpers both readers share, and whole-file sizes.
#include "container/ima4_file.h"

#include <math.h>
#include <string.h>

#include "blocks/ima4_packet.h"
#include "container/aiff_ima4.h"
#include "container/be_fields.h"
#include "container/caf_ima4.h"
#include "nibwell_host.h"

namespace nibwell_toolkit {

// Serves a byte_source from a memory_bytes. An offset at or past the end gives 0 bytes, while a
// negative one is a failure. Subtracting offset from size, where offset is already known to be
// smaller, keeps the clamp from overflowing as offset + n could.
int64_t read_memory(void *user, int64_t offset, uint8_t *buf, int64_t n) {
    const memory_bytes *m = static_cast<const memory_bytes *>(user);
    if (offset < 0) return -1;
    if (offset >= m->size) return 0;
    const int64_t k = m->size - offset < n ? m->size - offset : n;
    memcpy(buf, m->data + offset, (size_t)k);
    return k;
}

// Joins kept bytes with new ones. With bytes 0 to 11 kept, a read of 12 at offset 8 copies 4 from
// the kept bytes and asks the source for 8 more at offset 12, so a stream only moves forward. An
// offset outside the kept range goes to the source whole.
int64_t chunk_reader::read(int64_t offset, uint8_t *buf, int64_t n) {
    if (n < 1 || n > kSourceReadMax || offset < 0) return -1;
    int64_t done = 0;
    if (offset >= kept_offset_ && offset < kept_offset_ + kept_) {
        done = kept_offset_ + kept_ - offset < n ? kept_offset_ + kept_ - offset : n;
        memcpy(buf, kept_bytes_ + (offset - kept_offset_), (size_t)done);
    }
    if (done == n) return n;  // what is kept stays: its end is where the source is
    const int64_t got = source_.read(source_.user, offset + done, buf + done, n - done);
    // A failed read leaves the kept bytes as they were, though buf may already hold part of the
    // answer.
    if (got < 0) return -1;
    done += got;
    // buf now holds everything from offset to where the source stands, so it replaces what was
    // kept. The limit on n at the top makes it fit.
    memcpy(kept_bytes_, buf, (size_t)done);
    kept_offset_ = offset;
    kept_ = done;
    return done;
}

bool chunk_reader::read_exact(int64_t offset, uint8_t *buf, int64_t n, const char **why) {
    const int64_t got = read(offset, buf, n);
    if (got == n) return true;
    *why = got < 0 ? "the stream cannot go back to a chunk"
                   : "a chunk cut short by the end of the file";
    return false;
}

int32_t whole_rate(double rate) {
    if (!(rate >= 0.5 && rate < 2147483647.5)) return 0;  // NaN fails too
    return (int32_t)lround(rate);
}

// info->channels must be at least 1 on entry, as bytes_per_packet, once matched to it, is the
// divisor below. A refusal leaves info unchanged.
const char *settle_ima4_packets(ima4_file_info *info, int64_t bytes_per_packet,
                                int64_t frames_per_packet) {
    if (info->channels > kIma4MaxChannels) return "IMA4 with more than 8 channels";
    if (bytes_per_packet != (int64_t)kIma4PacketBytes * info->channels ||
        frames_per_packet != kIma4Frames)
        return "IMA4 packets of other than 34 bytes and 64 frames per channel";
    // A stream's size that no file can have runs to the end, like -1.
    if (info->data_bytes == kUnknownLength ||
        info->data_bytes / bytes_per_packet > kMaxIma4Packets) {
        info->data_bytes = info->packets = kUnknownLength;
        return nullptr;
    }
    // Division drops a partial packet: 150 bytes of stereo at 68 a packet give 2 packets, and
    // data_bytes becomes 136.
    info->packets = info->data_bytes / bytes_per_packet;
    info->data_bytes = info->packets * bytes_per_packet;
    return nullptr;
}

// Each length test comes before the bytes it covers are read, so a file shorter than 12 bytes is
// answered without reading past n. AIFF and AIFC both give aiff, as the compression is looked at
// later.
ima4_container detect_ima4_container(const uint8_t *head, int64_t n) {
    if (n >= 8 && get_be32(head) == fourcc("caff")) return ima4_container::caf;
    if (n >= 12 && get_be32(head) == fourcc("FORM") &&
        (get_be32(head + 8) == fourcc("AIFC") || get_be32(head + 8) == fourcc("AIFF")))
        return ima4_container::aiff;
    return ima4_container::none;
}

// The same chunk_reader goes on to the container's reader, which can then read the first 12 bytes
// again without sending a stream back.
const char *read_ima4_file(const byte_source &source, int64_t input_size, ima4_file_info *info) {
    chunk_reader r(source);
    uint8_t head[12];
    const int64_t got = r.read(0, head, sizeof head);
    if (got < 0) return "the stream cannot go back to its start";
    switch (detect_ima4_container(head, got)) {
        case ima4_container::caf:
            return read_caf(r, input_size, info);
        case ima4_container::aiff:
            return read_aiff(r, input_size, info);
        default:
            return "neither a CAF nor an AIFF file";
    }
}

// Goes straight to CAF, the one container whose length may follow its data. The new chunk_reader
// keeps nothing from the first pass, so its first read goes to the source.
const char *read_ima4_tail(const byte_source &source, ima4_file_info *info) {
    chunk_reader r(source);
    return read_caf_tail(r, info);
}

// Counts the header without loops: two mono packets in a CAF take 128 + 68 = 196 bytes.
int64_t ima4_file_bytes(ima4_container container, int32_t channels, int64_t frames) {
    if (channels < 1 || channels > kIma4MaxChannels || frames < 0) return -1;
    const int64_t packet_bytes = (int64_t)kIma4PacketBytes * channels;
    const int64_t packets = ima4_packets(frames);
    if (container == ima4_container::caf) {
        // Dividing the limit rather than multiplying the packets finds an overflow before it can
        // happen.
        if (packets > (INT64_MAX - kCafHeaderBytes) / packet_bytes) return -1;
        return kCafHeaderBytes + packets * packet_bytes;
    }
    if (container == ima4_container::aiff) {
        if (packets > 0xFFFFFFFFll / packet_bytes) return -1;
        const int64_t size = kAiffHeaderBytes + packets * packet_bytes;
        // FORM's 32-bit size leaves out its own 8-byte chunk header, so the limit applies to size
        // - 8.
        return size - 8 > 0xFFFFFFFFll ? -1 : size;
    }
    return -1;
}

int64_t ima4_header_bytes(ima4_container container, int32_t loops) {
    if (loops < 0 || loops > NIBWELL_IMA4_LOOPS_MAX) return -1;
    if (container == ima4_container::caf) return kCafHeaderBytes + caf_marker_chunk_bytes(loops);
    if (container == ima4_container::aiff) return kAiffHeaderBytes + aiff_loop_chunks_bytes(loops);
    return -1;
}

// Checks the loops before either container's writer runs, so a bad loop is refused with out
// untouched. Channels, rate and length are left to those writers.
int32_t write_ima4_header(ima4_container container, int32_t channels, int32_t rate, int64_t frames,
                          const nibwell_wav_marker *loops, int32_t loop_count, uint8_t *out) {
    if (loop_count < 0 || loop_count > NIBWELL_IMA4_LOOPS_MAX || (loop_count > 0 && !loops))
        return NIBWELL_ERR_ARG;
    for (int32_t k = 0; k < loop_count; ++k) {
        if (loops[k].start < 0 || loops[k].end <= loops[k].start) return NIBWELL_ERR_ARG;
        // Only the first two loops are held to AIFF-C's 32-bit positions, since later ones are not
        // written. A third loop ending past 4294967295 is therefore accepted.
        if (container == ima4_container::aiff && k < kAiffMaxLoops && loops[k].end > 0xFFFFFFFFll)
            return NIBWELL_ERR_ARG;
    }
    if (container == ima4_container::caf)
        return write_caf_header(channels, rate, frames, loops, loop_count, out);
    if (container == ima4_container::aiff)
        return write_aiff_header(channels, rate, frames, loops, loop_count, out);
    return NIBWELL_ERR_ARG;
}

}  // namespace nibwell_toolkit
