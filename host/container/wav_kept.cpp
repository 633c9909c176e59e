// wav_kept: one growing pool of chunk bodies, and the `cue ` chunk's points
// moved between the block geometries of an input and an output.
#include "container/wav_kept.h"

#include <stdlib.h>
#include <string.h>

#include "container/riff.h"

namespace nibwell_toolkit {
namespace {

// Fields of a cue point, by their byte offset.
constexpr int kCueName = 0, kCuePosition = 4, kCueChunk = 8, kCueChunkStart = 12,
              kCueBlockStart = 16, kCueSampleOffset = 20;

uint32_t clamp_u32(int64_t v) {
    return v < 0 ? 0 : v > 0xFFFFFFFFll ? 0xFFFFFFFFu : (uint32_t)v;
}

// The number of points that can be read: the stored count or what the size has room for, whichever
// is less. A body of 28 bytes that claims 5 points gives 1.
int64_t cue_points(int64_t size, const uint8_t *body) {
    if (size < 4) return 0;
    const int64_t room = (size - 4) / kCuePointBytes;
    const int64_t n = get_u32(body);
    return n < room ? n : room;
}

}  // namespace

// Compares four bytes, so the tag needs no terminator. Case counts, which is why both spellings of
// junk are listed.
bool never_kept(const char *tag) {
    static const char *const kOwn[] = {"fmt ", "data", "fact", "ds64", "JUNK",
                                       "junk", "PAD ", "FLLR", "PEAK"};
    for (const char *own : kOwn)
        if (memcmp(tag, own, 4) == 0) return true;
    return false;
}

bool wav_kept::fits(int64_t size) const {
    // The size is compared with what is left of the cap, because used + size could overflow for a
    // huge size.
    return count < NIBWELL_WAV_KEEP_CHUNKS && size >= 0 && size <= NIBWELL_WAV_KEEP_BYTES - used;
}

bool wav_kept::room_for_chunk() {
    if (count < capacity) return true;
    const int32_t grown = capacity ? 2 * capacity : 8;
    nibwell_wav_chunk *c = static_cast<nibwell_wav_chunk *>(
        realloc(chunks, (size_t)grown * sizeof(nibwell_wav_chunk)));
    // Each pointer is stored as soon as its realloc succeeds, since the old block is gone by then.
    // If only one array grows, capacity stays as it was and a later call resizes both again.
    if (c) chunks = c;
    int64_t *o = static_cast<int64_t *>(realloc(offsets, (size_t)grown * sizeof(int64_t)));
    if (o) offsets = o;
    if (!c || !o) return false;
    capacity = grown;
    return true;
}

bool wav_kept::room_for_bytes(int64_t bytes) {
    if (bytes <= pool_capacity) return true;
    // Doubles from 4096 until the request fits: 10000 bytes in an empty pool give 16384.
    int64_t grown = pool_capacity ? 2 * pool_capacity : 4096;
    while (grown < bytes) grown *= 2;
    uint8_t *p = static_cast<uint8_t *>(realloc(pool, (size_t)grown));
    if (!p) return false;
    pool = p;
    pool_capacity = grown;
    // realloc may have moved the pool, so each body pointer is rebuilt from its offset. A body
    // pointer copied out before this call may dangle.
    for (int32_t i = 0; i < count; ++i) chunks[i].body = pool + offsets[i];
    return true;
}

// Checks nothing itself: fits, room_for_chunk and room_for_bytes(used + size) must have succeeded,
// and the bytes must be in place, before this call.
void wav_kept::add(const char *tag, int32_t after_data, int64_t size) {
    nibwell_wav_chunk &c = chunks[count];
    memcpy(c.tag, tag, 4);
    c.after_data = after_data;
    c.size = size;
    c.body = pool + used;
    offsets[count] = used;
    used += size;
    ++count;
}

// Zeroing the struct afterwards means a second release frees only null pointers, and the struct
// can be filled again.
void wav_kept::release() {
    free(chunks);
    free(offsets);
    free(pool);
    *this = wav_kept{};
}

// Works in place and leaves points that refer to chunks other than `data` as they are. block_bytes
// must not be 0.
void cue_to_frames(uint8_t *body, int64_t size, int64_t block_frames, int64_t block_bytes) {
    const int64_t n = cue_points(size, body);
    for (int64_t i = 0; i < n; ++i) {
        uint8_t *p = body + 4 + i * kCuePointBytes;
        if (!same_tag(p + kCueChunk, "data")) continue;
        const uint32_t block_start = get_u32(p + kCueBlockStart);
        const uint32_t offset = get_u32(p + kCueSampleOffset);
        // With blocks of 505 frames in 256 bytes, block start 512 and offset 10 give 512 / 256 *
        // 505 + 10 = frame 1020.
        int64_t frame = block_start / block_bytes * block_frames + offset;
        // Some writers fill only dwPosition.
        if (get_u32(p + kCueChunkStart) == 0 && block_start == 0 && offset == 0)
            frame = get_u32(p + kCuePosition);
        put_u32(p + kCuePosition, clamp_u32(frame));
        // Zeros in both start fields mark a point as held in frames; cue_for_blocks tests for them
        // before it moves one.
        put_u32(p + kCueChunkStart, 0);
        put_u32(p + kCueBlockStart, 0);
        put_u32(p + kCueSampleOffset, clamp_u32(frame));
    }
}

void cue_for_blocks(uint8_t point[24], int64_t block_frames, int64_t block_bytes) {
    // Only points held in frames are ours to move.
    if (!same_tag(point + kCueChunk, "data") || get_u32(point + kCueBlockStart) != 0 ||
        get_u32(point + kCueChunkStart) != 0 || block_frames == 0)
        return;
    const int64_t frame = get_u32(point + kCueSampleOffset);
    // The reverse of cue_to_frames: frame 1020 in blocks of 505 frames and 256 bytes lies in block
    // 2, so the block start is 512 and the offset below is 10. The position field keeps the frame
    // itself.
    const int64_t block_start = frame / block_frames * block_bytes;
    // Past 4 GiB of blocks the point stays as PCM holds it, which readers
    // also take (dwBlockStart 0, the frame in dwSampleOffset).
    if (block_start > 0xFFFFFFFFll) return;
    put_u32(point + kCueBlockStart, (uint32_t)block_start);
    put_u32(point + kCueSampleOffset, (uint32_t)(frame % block_frames));
}

}  // namespace nibwell_toolkit

// Returns how many markers the chunk holds, even when that exceeds capacity, and writes no more
// than capacity. A call with capacity 0 therefore gives the array size needed. Tags other than
// `cue ` and `smpl` give 0.
extern "C" int32_t nibwell_wav_markers(const nibwell_wav_chunk *chunk, nibwell_wav_marker *out,
                                       int32_t capacity) {
    using namespace nibwell_toolkit;
    if (!chunk || !chunk->body || chunk->size < 0) return 0;
    const uint8_t *b = chunk->body;
    const int64_t size = chunk->size;
    int64_t n = 0;
    if (memcmp(chunk->tag, "cue ", 4) == 0) {
        n = cue_points(size, b);
        for (int64_t i = 0; i < n && i < capacity; ++i) {
            const uint8_t *p = b + 4 + i * kCuePointBytes;
            const int64_t frame =
                get_u32(same_tag(p + kCueChunk, "data") ? p + kCueSampleOffset : p + kCuePosition);
            // A cue point is a single position, so its start and end are equal, and -1 stands
            // where a loop has its type.
            out[i] = nibwell_wav_marker{get_u32(p + kCueName), -1, frame, frame};
        }
    } else if (memcmp(chunk->tag, "smpl", 4) == 0) {
        // 36 bytes of sampler fields, the loop count at 28, then the loops.
        constexpr int64_t kHead = 36, kLoop = 24;
        if (size < kHead) return 0;
        const int64_t room = (size - kHead) / kLoop, loops = get_u32(b + 28);
        n = loops < room ? loops : room;
        for (int64_t i = 0; i < n && i < capacity; ++i) {
            const uint8_t *p = b + kHead + i * kLoop;
            // The stored end is the last frame played, so 1 is added to get the frame after it.
            // Widening first keeps 0xFFFFFFFF from wrapping to 0.
            out[i] = nibwell_wav_marker{get_u32(p), (int32_t)get_u32(p + 4), get_u32(p + 8),
                                        (int64_t)get_u32(p + 12) + 1};
        }
    }
    return n > INT32_MAX ? INT32_MAX : (int32_t)n;
}
