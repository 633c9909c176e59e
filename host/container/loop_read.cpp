// Loops read back from WAV smpl, AIFF-C MARK and INST, and CAF mark bodies.
#include <math.h>

#include "container/be_fields.h"
#include "container/riff.h"
#include "nibwell_host.h"

namespace nibwell_toolkit {
namespace {

// A `smpl` body has 36 bytes of fixed fields and then 24 bytes a loop, so read_smpl accepts
// nothing shorter than 60 bytes.
constexpr int64_t kSmplLoops = 36, kSmplLoop = 24;
constexpr int64_t kInstBytes = 20, kInstSustain = 8;
constexpr int64_t kCafHeader = 8, kCafMarker = 28;
constexpr uint32_t kNoLoop = 0;                   // AIFF's play mode of an unused loop
constexpr double kMaxFrame = 9007199254740992.0;  // 2^53: frames a double holds exactly

// Last step of the three readers. An empty or reversed range gives 0 and leaves both outputs
// untouched.
int32_t found(int64_t start, int64_t end, int64_t *loop_start, int64_t *loop_end) {
    if (start < 0 || end <= start) return 0;
    *loop_start = start;
    *loop_end = end;
    return 1;
}

int32_t read_smpl(const uint8_t *b, int64_t size, int64_t *s, int64_t *e) {
    // The size test comes first, since a short body may not reach the loop count at byte 28. Only
    // the first loop is read, whatever the count.
    if (size < kSmplLoops + kSmplLoop || get_u32(b + 28) < 1) return 0;
    const uint8_t *loop = b + kSmplLoops;
    // smpl's end is the last frame played.
    return found(get_u32(loop + 8), int64_t(get_u32(loop + 12)) + 1, s, e);
}

// The frame of marker `id` in a MARK body, or -1.
int64_t marker_frame(const uint8_t *b, int64_t size, uint32_t id) {
    if (size < 2) return -1;
    const uint32_t count = get_be16(b);
    int64_t at = 2;
    for (uint32_t k = 0; k < count; ++k) {
        // The id, the frame and the name's count byte take 7 bytes, and all of them are read
        // before the name's length is known.
        if (size - at < 7) return -1;
        const uint32_t this_id = get_be16(b + at), frame = get_be32(b + at + 2);
        const int64_t name = 1 + int64_t(b[at + 6]);  // a Pascal string, padded to even
        // For a name of 8 letters, name is 9 and one pad byte makes it 10, so the marker takes 16
        // bytes, as write_marker lays it out.
        at += 6 + name + (name & 1);
        // A marker whose name runs past the body ends the search, even if its id matches.
        if (at > size) return -1;
        if (this_id == id) return frame;
    }
    return -1;
}

int32_t read_aiff(const uint8_t *inst, int64_t size, const uint8_t *mark, int64_t mark_size,
                  int64_t *s, int64_t *e) {
    // The sustain loop holds its play mode at byte 8 and its begin and end marker ids at 10 and
    // 12. The ids mean nothing without the MARK body.
    if (size < kInstBytes || get_be16(inst + kInstSustain) == kNoLoop) return 0;
    const int64_t start = marker_frame(mark, mark_size, get_be16(inst + kInstSustain + 2));
    const int64_t end = marker_frame(mark, mark_size, get_be16(inst + kInstSustain + 4));
    return start < 0 || end < 0 ? 0 : found(start, end, s, e);
}

int64_t caf_frame(const uint8_t *p) {
    const double v = get_be_double(p);
    // NaN fails the first comparison, so the cast sees only whole numbers from 0 to 2^53; 1.5
    // gives -1.
    return v >= 0 && v <= kMaxFrame && v == floor(v) ? int64_t(v) : -1;
}

int32_t read_caf(const uint8_t *b, int64_t size, int64_t *s, int64_t *e) {
    if (size < kCafHeader) return 0;
    const int64_t count = get_be32(b + 4);
    int64_t start = -1, end = -1;
    // The count comes from the file, so the size bounds it too: a body of 64 bytes yields at most
    // two markers.
    for (int64_t k = 0; k < count && kCafHeader + (k + 1) * kCafMarker <= size; ++k) {
        const uint8_t *m = b + kCafHeader + k * kCafMarker;
        const uint32_t type = get_be32(m);
        // The first usable marker of each type wins. One with a bad position leaves -1, so a later
        // one can still supply the frame.
        if (type == fourcc("slbg") && start < 0) start = caf_frame(m + 4);
        if (type == fourcc("slen") && end < 0) end = caf_frame(m + 4);
    }
    return start < 0 || end < 0 ? 0 : found(start, end, s, e);
}

}  // namespace
}  // namespace nibwell_toolkit

// Returns 1 with the loop stored, 0 when the body holds no usable loop, or NIBWELL_ERR_ARG.
// `other` is the MARK body and matters only for INST.
extern "C" int32_t nibwell_loop_read(int32_t kind, const uint8_t *body, int64_t size,
                                     const uint8_t *other, int64_t other_size, int64_t *loop_start,
                                     int64_t *loop_end) {
    namespace tk = nibwell_toolkit;
    if (!loop_start || !loop_end || size < 0 || (size > 0 && !body)) return NIBWELL_ERR_ARG;
    switch (kind) {
        case NIBWELL_LOOP_WAV_SMPL:
            return tk::read_smpl(body, size, loop_start, loop_end);
        case NIBWELL_LOOP_AIFF_INST:
            if (other_size < 0 || (other_size > 0 && !other)) return NIBWELL_ERR_ARG;
            return tk::read_aiff(body, size, other, other_size, loop_start, loop_end);
        case NIBWELL_LOOP_CAF_MARK:
            return tk::read_caf(body, size, loop_start, loop_end);
        default:
            return NIBWELL_ERR_ARG;
    }
}
