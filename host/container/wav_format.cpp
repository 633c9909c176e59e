// The fmt chunk's rules: the block forms checked for what their decoders
// rely on, PCM and float told apart by tag, size and block align.
#include "container/wav_format.h"

#include "container/riff.h"
#include "container/wav_header.h"

namespace nibwell_toolkit {
namespace {

constexpr uint32_t kTagPcm = 0x0001;
constexpr uint32_t kTagFloat = 0x0003;
constexpr uint32_t kTagExtensible = 0xFFFE;
constexpr int32_t kMaxImaChannels = 255;

// The tail of the subformat GUID of WAVE_FORMAT_EXTENSIBLE, after its tag.
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// PCM and float are read only where every sample fills its container:
// bits a whole number of bytes, and frames of exactly one sample a channel.
int32_t pcm_encoding(uint32_t tag, const nibwell_wav_format &f) {
    const int64_t bytes = f.bits_per_sample / 8;
    if (f.bits_per_sample % 8 != 0 || f.block_align != bytes * f.channels) return NIBWELL_WAV_OTHER;
    if (tag == kTagPcm) {
        switch (f.bits_per_sample) {
            case 8:
                return NIBWELL_WAV_U8;
            case 16:
                return NIBWELL_WAV_S16;
            case 24:
                return NIBWELL_WAV_S24;
            case 32:
                return NIBWELL_WAV_S32;
        }
    } else if (tag == kTagFloat) {
        if (f.bits_per_sample == 32) return NIBWELL_WAV_F32;
        if (f.bits_per_sample == 64) return NIBWELL_WAV_F64;
    }
    return NIBWELL_WAV_OTHER;
}

}  // namespace

const char *read_fmt(const uint8_t *body, int64_t size, nibwell_wav_format *f) {
    if (size < 16) return "fmt chunk shorter than 16 bytes";
    uint32_t tag = get_u16(body);
    const uint32_t extension = size >= 18 ? get_u16(body + 16) : 0;
    if (size >= 18 && extension > size - 18) return "fmt extension past its chunk";
    if (tag == kTagExtensible) {
        if (extension < 22) return "extensible fmt chunk without its subformat";
        for (int k = 0; k < 14; ++k) {
            if (body[26 + k] != kGuidTail[k]) return "unknown extensible subformat";
        }
        tag = get_u16(body + 24);
    }
    f->format_tag = (int32_t)tag;
    f->channels = (int32_t)get_u16(body + 2);
    f->rate = (int32_t)(get_u32(body + 4) > 0x7FFFFFFFu ? 0 : get_u32(body + 4));
    f->block_align = (int32_t)get_u16(body + 12);
    f->bits_per_sample = (int32_t)get_u16(body + 14);
    f->frames_per_block = 1;
    if (f->channels == 0) return "zero channels";
    if (f->rate == 0) return "sample rate zero or above 2^31 - 1";
    if (f->block_align == 0) return "block align zero";

    const int32_t ch = f->channels;
    if (tag == kTagImaAdpcm) {
        f->encoding = NIBWELL_WAV_IMA;
        if (ch > kMaxImaChannels) return "too many channels for IMA ADPCM";
        if (f->bits_per_sample != 4) return "IMA ADPCM with other than 4 bits per sample";
        const int64_t spb = nibwell_ima_block_samples(f->block_align, ch);
        if (spb == 0) return "block align does not match the channel count";
        // The extension's count is only a restatement; a wrong one means the
        // file's geometry cannot be trusted.
        if (extension >= 2 && get_u16(body + 18) != (uint32_t)spb)
            return "samples per block does not match the block align";
        f->frames_per_block = (int32_t)spb;
    } else if (tag == kTagXboxAdpcm) {
        f->encoding = NIBWELL_WAV_XBOX;
        if (ch > IMA_XBOX_MAX_CHANNELS) return "too many channels for Xbox ADPCM";
        if (f->block_align != IMA_XBOX_BLOCK_BYTES * ch)
            return "block align does not match the channel count";
        f->frames_per_block = IMA_XBOX_BLOCK_SAMPLES;
    } else {
        f->encoding = pcm_encoding(tag, *f);
    }
    return nullptr;
}

int64_t decodable_frames(const nibwell_wav_format &f, int64_t bytes) {
    const int64_t ba = f.block_align;
    if (f.encoding == NIBWELL_WAV_IMA) {
        const int64_t rem = bytes % ba, word = 4 * (int64_t)f.channels;
        const int64_t whole = bytes / ba * f.frames_per_block;
        return rem >= word ? whole + 1 + 8 * ((rem - word) / word) : whole;
    }
    return bytes / ba * f.frames_per_block;
}

int64_t data_blocks(const nibwell_wav_format &f, int64_t bytes) {
    const int64_t ba = f.block_align;
    if (f.encoding == NIBWELL_WAV_IMA && bytes % ba >= 4 * (int64_t)f.channels)
        return bytes / ba + 1;
    return bytes / ba;
}

}  // namespace nibwell_toolkit
