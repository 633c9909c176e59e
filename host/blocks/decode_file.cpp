// Decoding of the stored block forms: IMA ADPCM blocks by the toolkit itself,
// each from its own header, and Xbox blocks by the module.
#include <string.h>

#include "blocks/block_layout.h"
#include "ima_step.h"
#include "nibwell_host.h"

namespace nibwell_toolkit {
namespace {

// Frames that IMA WAV data of `length` bytes decodes to: whole blocks, and a
// short last block's whole words of every channel.
int64_t ima_decodable_frames(int64_t length, int32_t channels, int32_t block_align,
                             int64_t block_samples) {
    const int64_t whole = length / block_align;
    const int64_t rem = length % block_align;
    int64_t frames = whole * block_samples;
    // A remainder too short for every channel's header adds nothing. With 36-byte mono blocks of
    // 65 samples, 80 bytes are 2 blocks and 8 bytes over: 130 + 1 + 8 * (4 / 4) = 139 frames.
    if (rem >= 4 * channels) frames += 1 + 8 * ((rem - 4 * channels) / (4 * channels));
    return frames;
}

// Blocks decoded a run at a time on the stack. With counters asked for, every
// whole block of the data is decoded, and each run after the first begins
// with the block before it, so that the module sees every seam between two
// blocks and counts its discontinuities; what that repeated block adds to
// the other counters is taken off again.
constexpr int64_t kRunBlocks = 8;

// Adds one block's header counts to s, or takes them off with sign -1. It applies the same two
// tests to every channel: an index above the maximum in byte 2 and a nonzero byte 3.
void count_headers(const uint8_t *block, int32_t channels, int64_t sign, ima_xbox_stats *s) {
    for (int32_t j = 0; j < channels; ++j) {
        s->clamped_indices += sign * (block[4 * j + 2] > kMaxStepIndex);
        s->reserved_nonzero += sign * (block[4 * j + 3] != 0);
    }
}

// out may be NULL when only the counters are wanted.
int32_t decode_xbox(const uint8_t *data, int64_t length, int32_t channels, int64_t frames,
                    int16_t *out, ima_xbox_stats *stats) {
    const int64_t block_bytes = (int64_t)IMA_XBOX_BLOCK_BYTES * channels;
    const int64_t whole = length / block_bytes;
    // Only whole blocks count; a trailing partial block cannot supply frames.
    if (frames > whole * IMA_XBOX_BLOCK_SAMPLES) return NIBWELL_ERR_FORMAT;
    // Without counters, only the blocks that the wanted frames reach are decoded, rounded up: at
    // 64 samples a block, 100 frames take 2 blocks.
    const int64_t blocks =
        stats ? whole : (frames + IMA_XBOX_BLOCK_SAMPLES - 1) / IMA_XBOX_BLOCK_SAMPLES;
    // Sized for the largest channel count and a full run plus the repeated block.
    int16_t planar[IMA_XBOX_MAX_CHANNELS * IMA_XBOX_BLOCK_SAMPLES * (kRunBlocks + 1)];
    ima_xbox_stats total = {};
    for (int64_t b = 0; b < blocks; b += kRunBlocks) {
        const int64_t run = blocks - b < kRunBlocks ? blocks - b : kRunBlocks;
        // Only counting needs the repeated block, and the first run has none before it.
        const int64_t back = stats && b > 0 ? 1 : 0;
        ima_xbox_stats s;
        const int64_t decoded = run + back;
        // The block before a run lies directly ahead of it in data, so starting one block earlier
        // repeats it without a copy.
        if (ima_xbox_decode(data + (b - back) * block_bytes, decoded * block_bytes, channels,
                            planar, &s) != NIBWELL_OK)
            return NIBWELL_ERR_FORMAT;
        total.blocks += s.blocks - back;
        total.clamped_indices += s.clamped_indices;
        total.reserved_nonzero += s.reserved_nonzero;
        total.discontinuities += s.discontinuities;
        // Block b - 1 was already counted by the run before, so its header counts are taken off.
        // The discontinuities stay, as the seam between it and block b is new.
        if (back) count_headers(data + (b - 1) * block_bytes, channels, -1, &total);
        const int64_t first = b * IMA_XBOX_BLOCK_SAMPLES;
        // Wanted frames left from this run's first frame on. It can be zero or negative when
        // blocks are decoded only for their counters.
        int64_t n = frames - first;
        if (n > run * IMA_XBOX_BLOCK_SAMPLES) n = run * IMA_XBOX_BLOCK_SAMPLES;
        if (out == nullptr || n <= 0) continue;
        const int64_t stride = decoded * IMA_XBOX_BLOCK_SAMPLES;
        for (int32_t j = 0; j < channels; ++j) {
            // Skips the channels before j, then the repeated block, whose samples were not asked
            // for again.
            const int16_t *from = planar + j * stride + back * IMA_XBOX_BLOCK_SAMPLES;
            int16_t *to = out + first * channels + j;
            for (int64_t t = 0; t < n; ++t) to[t * channels] = from[t];
        }
    }
    if (stats) {
        // Bytes after the last whole block are not passed to the module, so they are counted here.
        total.trailing_bytes = length - whole * block_bytes;
        *stats = total;
    }
    return NIBWELL_OK;
}

}  // namespace
}  // namespace nibwell_toolkit

// Decodes block by block until the data or max_frames runs out and returns the frames written,
// which may be fewer than max_frames. Every block restarts from its own headers, so no state
// passes between blocks.
extern "C" int64_t nibwell_ima_wav_decode(const uint8_t *data, int64_t length, int32_t channels,
                                          int32_t block_align, int16_t *out, int64_t max_frames) {
    using namespace nibwell_toolkit;
    if (nibwell_ima_block_samples(block_align, channels) == 0 || length < 0) return NIBWELL_ERR_ARG;
    int64_t done = 0;
    for (int64_t off = 0; off < length && done < max_frames; off += block_align) {
        const int64_t rem = length - off < block_align ? length - off : block_align;
        // A last piece without a header for every channel holds no frame, and reading its headers
        // would run past the data.
        if (rem < 4 * channels) break;
        const uint8_t *block = data + off;
        const int64_t samples = 1 + 8 * ((rem - 4 * channels) / (4 * channels));
        // Both values are at least 1 here, so writing the header's sample to o[0] below stays
        // within max_frames.
        const int64_t n = samples < max_frames - done ? samples : max_frames - done;
        for (int32_t j = 0; j < channels; ++j) {
            const uint8_t *h = block + 4 * j;
            int32_t p = (int16_t)(uint16_t)(h[0] | (h[1] << 8));
            // An index beyond the step table is brought down to its last entry rather than
            // rejected.
            int32_t i = h[2] > kMaxStepIndex ? kMaxStepIndex : h[2];
            int16_t *o = out + done * channels + j;
            o[0] = (int16_t)p;
            for (int64_t t = 1; t < n; ++t) {
                // Frame 0 came from the header, so frame t uses code t - 1.
                decode_code(p, i, read_code(block, channels, j, t - 1));
                o[t * channels] = (int16_t)p;
            }
        }
        done += n;
    }
    return done;
}

extern "C" int32_t nibwell_decode_file(const uint8_t *file, int64_t size,
                                       const nibwell_wav_info *info, int16_t *out,
                                       int64_t capacity) {
    using namespace nibwell_toolkit;
    // The offset is checked against size before size - data_offset is used, so that difference is
    // not negative, and no sum of offset and length can overflow.
    if (!file || !info || size < 0 || info->data_offset < 0 || info->data_length < 0 ||
        info->data_offset > size || info->data_length > size - info->data_offset ||
        info->frames < 0)
        return NIBWELL_ERR_FORMAT;
    const uint8_t *data = file + info->data_offset;
    const int32_t ch = info->channels;
    if (info->form == NIBWELL_FORM_IMA_WAV) {
        const int64_t spb = nibwell_ima_block_samples(info->block_align, ch);
        // The frame count in info is not taken on its word: the data must be long enough to decode
        // to it. This comes before the capacity check, so short data gives NIBWELL_ERR_FORMAT even
        // when out is too small as well.
        if (spb == 0 ||
            ima_decodable_frames(info->data_length, ch, info->block_align, spb) < info->frames)
            return NIBWELL_ERR_FORMAT;
        // Capacity is in frames, not in samples or bytes.
        if (capacity < info->frames) return NIBWELL_ERR_SPACE;
        nibwell_ima_wav_decode(data, info->data_length, ch, info->block_align, out, info->frames);
        return NIBWELL_OK;
    }
    if (info->form == NIBWELL_FORM_XBOX_WAV) {
        // decode_xbox divides by a size derived from the channel count and has a fixed stack
        // buffer, so the range must be checked first.
        if (ch < 1 || ch > IMA_XBOX_MAX_CHANNELS) return NIBWELL_ERR_FORMAT;
        if (capacity < info->frames) return NIBWELL_ERR_SPACE;
        // Null stats limits decoding to the frames asked for; decode_xbox itself rejects a frame
        // count beyond the whole blocks.
        return decode_xbox(data, info->data_length, ch, info->frames, out, nullptr);
    }
    return NIBWELL_ERR_FORMAT;
}

extern "C" int32_t nibwell_xbox_file_stats(const uint8_t *file, int64_t size,
                                           const nibwell_wav_info *info,
                                           nibwell_xbox_stats *stats) {
    using namespace nibwell_toolkit;
    if (!file || !info || !stats || size < 0 || info->form != NIBWELL_FORM_XBOX_WAV ||
        info->data_offset < 0 || info->data_length < 0 || info->data_offset > size ||
        info->data_length > size - info->data_offset || info->channels < 1 ||
        info->channels > IMA_XBOX_MAX_CHANNELS)
        return NIBWELL_ERR_FORMAT;
    // With 0 frames and no output, every whole block is still decoded because stats is given, but
    // no samples are copied out. info->frames plays no part.
    return decode_xbox(file + info->data_offset, info->data_length, info->channels, 0, nullptr,
                       stats);
}
