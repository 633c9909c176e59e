// The chunk bodies that carry one loop in WAV (cue , smpl), AIFF-C (MARK, INST) and CAF (mark).
#include <string.h>

#include "container/be_fields.h"
#include "container/riff.h"
#include "nibwell_host.h"

namespace nibwell_toolkit {
namespace {

constexpr int64_t kCueBytes = 4 + 24;
constexpr int64_t kSmplBytes = 36 + 24;
constexpr int64_t kMarkerName = 10;  // a count byte, 8 letters, the pad to an even length
constexpr int64_t kMarkBytes = 2 + 2 * (2 + 4 + kMarkerName);
constexpr int64_t kInstBytes = 20;
constexpr int64_t kCafMarker = 28;
constexpr int64_t kCafMarkBytes = 8 + 2 * kCafMarker;
constexpr uint32_t kCuePoint = 1;                     // the WAV loop's cue point
constexpr uint32_t kBeginMarker = 1, kEndMarker = 2;  // the AIFF and CAF loop's markers
constexpr uint32_t kUnityNote = 60;                   // middle C: played at its own rate
constexpr uint32_t kForward = 1;                      // AIFF's play mode for a forward loop

int64_t body_bytes(int32_t kind) {
    switch (kind) {
        case NIBWELL_LOOP_WAV_CUE:
            return kCueBytes;
        case NIBWELL_LOOP_WAV_SMPL:
            return kSmplBytes;
        case NIBWELL_LOOP_AIFF_MARK:
            return kMarkBytes;
        case NIBWELL_LOOP_AIFF_INST:
            return kInstBytes;
        case NIBWELL_LOOP_CAF_MARK:
            return kCafMarkBytes;
        default:
            return 0;
    }
}

void write_cue(uint32_t start, uint8_t *b) {
    put_u32(b, 1);
    put_u32(b + 4, kCuePoint);
    put_u32(b + 8, start);
    put_tag(b + 12, "data");
    put_u32(b + 16, 0);  // chunk start and block start: the WAV writer's for its blocks
    put_u32(b + 20, 0);
    put_u32(b + 24, start);
}

void write_smpl(int32_t rate, uint32_t start, uint32_t last, uint8_t *b) {
    memset(b, 0, size_t(kSmplBytes));
    put_u32(b + 8, uint32_t((1000000000.0 / rate) + 0.5));  // nanoseconds a sample
    put_u32(b + 12, kUnityNote);
    put_u32(b + 28, 1);  // one loop, no sampler data
    uint8_t *loop = b + 36;
    put_u32(loop, kCuePoint);
    put_u32(loop + 4, 0);  // forward
    put_u32(loop + 8, start);
    put_u32(loop + 12, last);  // the last frame played, not the one after it
    // Fraction 0, and a play count of 0: loop until the note is released.
}

uint8_t *write_marker(uint8_t *p, uint32_t id, uint32_t frame, const char (&name)[9]) {
    put_be16(p, id);
    put_be32(p + 2, frame);
    p[6] = 8;
    memcpy(p + 7, name, 8);
    p[15] = 0;
    return p + 6 + kMarkerName;
}

void write_mark(uint32_t start, uint32_t end, uint8_t *b) {
    put_be16(b, 2);
    // AIFF markers sit between frames: marker 2 at the loop end is just
    // after the last frame played.
    write_marker(write_marker(b + 2, kBeginMarker, start, "beg loop"), kEndMarker, end, "end loop");
}

void write_inst(uint8_t *b) {
    memset(b, 0, size_t(kInstBytes));
    b[0] = uint8_t(kUnityNote);
    b[3] = 127;  // high note; low note 0
    b[4] = 1;    // low velocity
    b[5] = 127;  // high velocity; gain 0 dB
    put_be16(b + 8, kForward);
    put_be16(b + 10, kBeginMarker);
    put_be16(b + 12, kEndMarker);
    // No release loop: play mode 0 and markers 0.
}

void write_caf_marker(uint8_t *p, const char (&type)[5], int64_t frame, uint32_t id) {
    memset(p, 0, size_t(kCafMarker));
    put_be32(p, fourcc(type));
    put_be_double(p + 4, double(frame));  // exact: frames are below 2^53
    put_be32(p + 12, id);
    // No SMPTE time (the chunk's time type is none) and channel 0: all of them.
}

void write_caf_mark(int64_t start, int64_t end, uint8_t *b) {
    put_be32(b, 0);  // SMPTE time type: none
    put_be32(b + 4, 2);
    write_caf_marker(b + 8, "slbg", start, kBeginMarker);
    write_caf_marker(b + 8 + kCafMarker, "slen", end, kEndMarker);
}

}  // namespace
}  // namespace nibwell_toolkit

extern "C" int64_t nibwell_loop_chunk(int32_t kind, int32_t rate, int64_t loop_start,
                                      int64_t loop_end, uint8_t *body, int64_t capacity) {
    namespace tk = nibwell_toolkit;
    const int64_t bytes = tk::body_bytes(kind);
    const bool narrow = kind != NIBWELL_LOOP_CAF_MARK;
    if (!bytes || rate < 1 || loop_start < 0 || loop_end <= loop_start ||
        (narrow && loop_end > 0xFFFFFFFFll) || loop_end > (int64_t(1) << 53) || capacity < 0 ||
        (capacity > 0 && !body))
        return NIBWELL_ERR_ARG;
    if (capacity < bytes) return bytes;
    const uint32_t start = uint32_t(loop_start), end = uint32_t(loop_end);
    switch (kind) {
        case NIBWELL_LOOP_WAV_CUE:
            tk::write_cue(start, body);
            break;
        case NIBWELL_LOOP_WAV_SMPL:
            tk::write_smpl(rate, start, end - 1, body);
            break;
        case NIBWELL_LOOP_AIFF_MARK:
            tk::write_mark(start, end, body);
            break;
        case NIBWELL_LOOP_AIFF_INST:
            tk::write_inst(body);
            break;
        default:
            tk::write_caf_mark(loop_start, loop_end, body);
            break;
    }
    return bytes;
}
