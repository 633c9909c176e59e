// The containers of Apple IMA4 packets, CAF and AIFF-C: what the toolkit
// reads of one, from a source of its bytes, and the headers it writes.
//
// Readers ask the source for a few bytes at a time (chunk headers and the
// small fixed chunks) and skip every other byte by its offset, so a file of
// any length is read in constant memory and nothing is allocated. Writers
// produce a header of fixed size that precedes the packets; for an output
// that can seek, the header of unknown length goes first and the exact one
// is written over it at the end.
#ifndef NIBWELL_TOOLKIT_IMA4_FILE_H
#define NIBWELL_TOOLKIT_IMA4_FILE_H

#include <stdint.h>

#include "nibwell_host.h"

namespace nibwell_toolkit {

enum class ima4_container { none, caf, aiff };

inline bool is_ima4_form(int32_t form) {
    return form == NIBWELL_FORM_IMA4_CAF || form == NIBWELL_FORM_IMA4_AIFF;
}
inline ima4_container ima4_container_of(int32_t form) {
    return form == NIBWELL_FORM_IMA4_CAF    ? ima4_container::caf
           : form == NIBWELL_FORM_IMA4_AIFF ? ima4_container::aiff
                                            : ima4_container::none;
}
inline int32_t ima4_form_of(ima4_container c) {
    return c == ima4_container::caf ? NIBWELL_FORM_IMA4_CAF
                                    : (c == ima4_container::aiff ? NIBWELL_FORM_IMA4_AIFF : 0);
}

// The bytes of a file. read copies up to n (1 .. kSourceReadMax) bytes from
// `offset` into buf and returns how many: fewer than n only at the end of
// the input; -1 when the offset cannot be reached, which the reader reports
// as a failure. A stream can serve the readers: each read starts at or
// after the end of the one before (the readers keep what they re-read), and
// nothing at or after the first packet is read before the readers return.
constexpr int64_t kSourceReadMax = 64;
struct byte_source {
    int64_t (*read)(void *user, int64_t offset, uint8_t *buf, int64_t n);
    void *user;
};

// A file held in memory, as a byte_source's user.
struct memory_bytes {
    const uint8_t *data;
    int64_t size;
};
int64_t read_memory(void *user, int64_t offset, uint8_t *buf, int64_t n);

constexpr int64_t kUnknownLength = -1;

// Counts the readers give are at most these, so that frames and samples of
// any channel count are exact in 64 bits.
constexpr int64_t kMaxIma4Packets = INT64_MAX / (64 * 8 * 64);
constexpr int64_t kMaxIma4Frames = kMaxIma4Packets * 64;

// What a CAF or AIFF-C file holds, as the readers leave it.
struct ima4_file_info {
    ima4_container container;
    uint32_t format;  // CAF's format ID, AIFF-C's compression type ('NONE' for AIFF)
    int32_t channels;
    int32_t rate;         // rounded to the nearest whole rate
    int64_t data_offset;  // of the first packet's first byte
    // Bytes of whole packets (a partial one at the end is left out), or
    // kUnknownLength for data that runs to the end of a stream.
    int64_t data_bytes;
    int64_t packets;            // data_bytes / (34 * channels), or kUnknownLength
    int64_t priming;            // frames decoded but not played at the start (CAF's pakt)
    int64_t frames;             // frames played after them, or kUnknownLength
    int64_t declared;           // the length the header states: pakt's valid frames,
                                // COMM's packet count; kUnknownLength when none
    int64_t data_end;           // offset after the data chunk, or kUnknownLength when
                                // it runs to the end
    int32_t truncated;          // 1: the data chunk states more bytes than there are
    int32_t length_may_follow;  // 1: a stream's CAF with no pakt before its
                                // data, which may have one after it
    // Loops in frames of the decoded packets (priming included), end
    // exclusive: CAF's loop markers, AIFF-C's INST loops through MARK.
    int32_t loop_count;
    nibwell_wav_marker loops[NIBWELL_IMA4_LOOPS_MAX];
};

// Which container the first 12 bytes of a file are (none when neither).
ima4_container detect_ima4_container(const uint8_t *head, int64_t n);

// Reads a CAF or AIFF-C file's chunks. `input_size` is the file's length,
// or kUnknownLength for a stream: then the reader goes no further than the
// first packet (the caller reads the packets next), and for CAF a chunk
// after the data can be read afterwards by read_ima4_tail. Returns nullptr
// with *info filled, or a static one-line reason with *info untouched. A
// file whose audio is not IMA4 is read (format says what it is) as far as
// its geometry, which is then not checked.
const char *read_ima4_file(const byte_source &source, int64_t input_size, ima4_file_info *info);

// For a stream whose CAF data chunk has a stated size: reads the chunks
// after it, from the end of the data, and takes the length from a pakt
// there. Returns nullptr or a reason (info untouched on failure).
const char *read_ima4_tail(const byte_source &source, ima4_file_info *info);

// For the readers: a source that keeps its last read, so that a reader may
// read a few bytes again (the first 12 to tell the container, then its own
// header) without asking a stream to go back.
class chunk_reader {
  public:
    explicit chunk_reader(const byte_source &source) : source_(source) {}
    // As byte_source::read.
    int64_t read(int64_t offset, uint8_t *buf, int64_t n);
    // Exactly n bytes, or false with the reason in *why.
    bool read_exact(int64_t offset, uint8_t *buf, int64_t n, const char **why);

  private:
    byte_source source_;
    int64_t kept_offset_ = 0, kept_ = 0;
    uint8_t kept_bytes_[kSourceReadMax];
};

// For the readers: a stated rate as a whole rate 1 .. 2^31 - 1, or 0 when
// it is not a number in that range.
int32_t whole_rate(double rate);

// For the readers: checks the IMA4 geometry of info->format, channels and
// the packet size the file states, and counts the whole packets of
// info->data_bytes (trimming a partial one). Returns nullptr or a reason.
const char *settle_ima4_packets(ima4_file_info *info, int64_t bytes_per_packet,
                                int64_t frames_per_packet);

// Header sizes without loops: the same for a known and an unknown length.
constexpr int64_t kCafHeaderBytes = 128;
constexpr int64_t kAiffHeaderBytes = 72;

// AIFF-C's INST chunk holds a sustain and a release loop.
constexpr int32_t kAiffMaxLoops = 2;

// The largest header: CAF's, with a marker chunk of two 28-byte markers for
// every loop after its 12-byte chunk header and 8 bytes of fields.
constexpr int64_t kMaxIma4HeaderBytes = kCafHeaderBytes + 20 + 56 * NIBWELL_IMA4_LOOPS_MAX;

// The header's size with `loops` loops (those the container holds).
int64_t ima4_header_bytes(ima4_container container, int32_t loops);

// Bytes of a whole file of `frames` frames (header and packets), or -1 when
// the container cannot hold that length or those channels.
int64_t ima4_file_bytes(ima4_container container, int32_t channels, int64_t frames);

// Writes the header before the packets (kCafHeaderBytes or
// kAiffHeaderBytes). With frames >= 0 it is the exact one. With
// kUnknownLength it says "to the end of the file": CAF's data size of -1,
// with a free chunk where the pakt goes; AIFF-C's FORM and SSND sizes of
// 0xFFFFFFFE and a packet count of 0, which FFmpeg and libsndfile read to
// the end. Loops (0 .. NIBWELL_IMA4_LOOPS_MAX; AIFF-C keeps the first two)
// go before the data: CAF's marker chunk, AIFF-C's MARK and INST. out holds
// ima4_header_bytes. Returns NIBWELL_OK, or NIBWELL_ERR_ARG for channels
// outside 1 .. 8, a rate below 1, a length the container cannot hold, or a
// loop that is empty or past the container's positions.
int32_t write_ima4_header(ima4_container container, int32_t channels, int32_t rate, int64_t frames,
                          const nibwell_wav_marker *loops, int32_t loop_count, uint8_t *out);
inline int32_t write_ima4_header(ima4_container container, int32_t channels, int32_t rate,
                                 int64_t frames, uint8_t *out) {
    return write_ima4_header(container, channels, rate, frames, nullptr, 0, out);
}

}  // namespace nibwell_toolkit

#endif
