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
    if (rem >= 4 * channels) frames += 1 + 8 * ((rem - 4 * channels) / (4 * channels));
    return frames;
}

int32_t decode_xbox(const uint8_t *data, int64_t length, int32_t channels, int64_t frames,
                    int16_t *out) {
    const int64_t block_bytes = (int64_t)IMA_XBOX_BLOCK_BYTES * channels;
    if (frames > length / block_bytes * IMA_XBOX_BLOCK_SAMPLES) return NIBWELL_ERR_FORMAT;
    int16_t planar[IMA_XBOX_MAX_CHANNELS * IMA_XBOX_BLOCK_SAMPLES];
    // One block a call: the planar output of a block fits on the stack, and
    // every block is decoded from its own header either way.
    for (int64_t f = 0, b = 0; f < frames; ++b) {
        ima_xbox_stats stats;
        const int32_t r =
            ima_xbox_decode(data + b * block_bytes, block_bytes, channels, planar, &stats);
        if (r != IMA_OK) return NIBWELL_ERR_FORMAT;
        const int64_t n = frames - f < IMA_XBOX_BLOCK_SAMPLES ? frames - f : IMA_XBOX_BLOCK_SAMPLES;
        for (int64_t t = 0; t < n; ++t) {
            for (int32_t j = 0; j < channels; ++j) {
                out[(f + t) * channels + j] = planar[j * IMA_XBOX_BLOCK_SAMPLES + t];
            }
        }
        f += n;
    }
    return IMA_OK;
}

}  // namespace
}  // namespace nibwell_toolkit

extern "C" int64_t nibwell_ima_wav_decode(const uint8_t *data, int64_t length, int32_t channels,
                                          int32_t block_align, int16_t *out, int64_t max_frames) {
    using namespace nibwell_toolkit;
    if (nibwell_ima_block_samples(block_align, channels) == 0 || length < 0) return IMA_ERR_ARG;
    int64_t done = 0;
    for (int64_t off = 0; off < length && done < max_frames; off += block_align) {
        const int64_t rem = length - off < block_align ? length - off : block_align;
        if (rem < 4 * channels) break;
        const uint8_t *block = data + off;
        const int64_t samples = 1 + 8 * ((rem - 4 * channels) / (4 * channels));
        const int64_t n = samples < max_frames - done ? samples : max_frames - done;
        for (int32_t j = 0; j < channels; ++j) {
            const uint8_t *h = block + 4 * j;
            int32_t p = (int16_t)(uint16_t)(h[0] | (h[1] << 8));
            int32_t i = h[2] > kMaxStepIndex ? kMaxStepIndex : h[2];
            int16_t *o = out + done * channels + j;
            o[0] = (int16_t)p;
            for (int64_t t = 1; t < n; ++t) {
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
    if (!file || !info || size < 0 || info->data_offset < 0 || info->data_length < 0 ||
        info->data_offset > size || info->data_length > size - info->data_offset ||
        info->frames < 0)
        return NIBWELL_ERR_FORMAT;
    const uint8_t *data = file + info->data_offset;
    const int32_t ch = info->channels;
    if (info->form == NIBWELL_FORM_IMA_WAV) {
        const int64_t spb = nibwell_ima_block_samples(info->block_align, ch);
        if (spb == 0 ||
            ima_decodable_frames(info->data_length, ch, info->block_align, spb) < info->frames)
            return NIBWELL_ERR_FORMAT;
        if (capacity < info->frames) return NIBWELL_ERR_SPACE;
        nibwell_ima_wav_decode(data, info->data_length, ch, info->block_align, out, info->frames);
        return IMA_OK;
    }
    if (info->form == NIBWELL_FORM_XBOX_WAV) {
        if (ch < 1 || ch > IMA_XBOX_MAX_CHANNELS) return NIBWELL_ERR_FORMAT;
        if (capacity < info->frames) return NIBWELL_ERR_SPACE;
        return decode_xbox(data, info->data_length, ch, info->frames, out);
    }
    return NIBWELL_ERR_FORMAT;
}
