// nibwell_wav_parse: the chunks of a RIFF/WAVE file held in memory, checked
// for what the block decoders rely on.
#include "container/riff.h"
#include "container/wav_header.h"
#include "nibwell_host.h"

namespace nibwell_toolkit {
namespace {

constexpr uint32_t kTagExtensible = 0xFFFE;
constexpr int32_t kMaxImaChannels = 255;

// The tail of the subformat GUID of WAVE_FORMAT_EXTENSIBLE, after its tag.
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

struct chunk_view {
    const uint8_t *body;
    uint32_t size;
};

const char *read_fmt(const chunk_view &fmt, nibwell_wav_info *info) {
    if (fmt.size < 16) return "fmt chunk shorter than 16 bytes";
    const uint8_t *f = fmt.body;
    uint32_t tag = get_u16(f);
    uint32_t extension = fmt.size >= 18 ? get_u16(f + 16) : 0;
    if (fmt.size >= 18 && extension > fmt.size - 18) return "fmt extension past its chunk";
    if (tag == kTagExtensible) {
        if (extension < 22) return "extensible fmt chunk without its subformat";
        for (int k = 0; k < 14; ++k) {
            if (f[26 + k] != kGuidTail[k]) return "unknown extensible subformat";
        }
        tag = get_u16(f + 24);
    }
    info->format_tag = (int32_t)tag;
    info->channels = (int32_t)get_u16(f + 2);
    info->rate = (int32_t)(get_u32(f + 4) > 0x7FFFFFFFu ? 0 : get_u32(f + 4));
    info->block_align = (int32_t)get_u16(f + 12);
    info->bits_per_sample = (int32_t)get_u16(f + 14);
    if (info->channels == 0) return "zero channels";
    if (info->rate == 0) return "sample rate zero or above 2^31 - 1";
    if (info->block_align == 0) return "block align zero";

    const int32_t ch = info->channels;
    if (tag == kTagImaAdpcm) {
        info->form = NIBWELL_FORM_IMA_WAV;
        if (ch > kMaxImaChannels) return "too many channels for IMA ADPCM";
        if (info->bits_per_sample != 4) return "IMA ADPCM with other than 4 bits per sample";
        const int64_t spb = nibwell_ima_block_samples(info->block_align, ch);
        if (spb == 0) return "block align does not match the channel count";
        // The extension's count is only a restatement; a wrong one means the
        // file's geometry cannot be trusted.
        if (extension >= 2 && get_u16(f + 18) != (uint32_t)spb)
            return "samples per block does not match the block align";
        info->samples_per_block = (int32_t)spb;
    } else if (tag == kTagXboxAdpcm) {
        info->form = NIBWELL_FORM_XBOX_WAV;
        if (ch > IMA_XBOX_MAX_CHANNELS) return "too many channels for Xbox ADPCM";
        if (info->block_align != IMA_XBOX_BLOCK_BYTES * ch)
            return "block align does not match the channel count";
        info->samples_per_block = IMA_XBOX_BLOCK_SAMPLES;
    } else {
        info->form = 0;
        info->samples_per_block = 1;
    }
    return nullptr;
}

// Frames and blocks of the data chunk, by the form's block geometry.
void count_data(nibwell_wav_info *info, int64_t *decodable) {
    const int64_t len = info->data_length, ba = info->block_align;
    const int32_t ch = info->channels;
    if (info->form == NIBWELL_FORM_IMA_WAV) {
        const int64_t rem = len % ba;
        info->blocks = len / ba;
        *decodable = info->blocks * info->samples_per_block;
        if (rem >= 4 * ch) {
            ++info->blocks;
            *decodable += 1 + 8 * ((rem - 4 * ch) / (4 * ch));
        }
    } else if (info->form == NIBWELL_FORM_XBOX_WAV) {
        info->blocks = len / ba;
        *decodable = info->blocks * IMA_XBOX_BLOCK_SAMPLES;
    } else {
        info->blocks = len / ba;
        *decodable = info->blocks;
    }
}

const char *parse(const uint8_t *file, int64_t size, nibwell_wav_info *info) {
    if (!file || size < 12) return "truncated RIFF header";
    if (!same_tag(file, "RIFF") || !same_tag(file + 8, "WAVE")) return "not a RIFF/WAVE file";
    const int64_t riff_end = 8 + (int64_t)get_u32(file + 4);
    if (riff_end < 12) return "RIFF size too small";
    if (riff_end > size) return "truncated RIFF: its size is past the end of the file";
    chunk_view fmt{nullptr, 0}, fact{nullptr, 0};
    bool have_fmt = false, have_fact = false, have_data = false;
    int64_t pos = 12;
    while (pos < riff_end) {
        if (riff_end - pos < 8) return "truncated chunk header";
        const uint8_t *h = file + pos;
        const int64_t body = pos + 8, len = get_u32(h + 4);
        if (len > riff_end - body) {
            if (same_tag(h, "data")) return "data chunk past the end of the file";
            return "a chunk's size is past the end of the file";
        }
        if (same_tag(h, "fmt ")) {
            if (have_fmt) return "two fmt chunks";
            have_fmt = true;
            fmt = chunk_view{file + body, (uint32_t)len};
        } else if (same_tag(h, "fact")) {
            if (!have_fact) fact = chunk_view{file + body, (uint32_t)len};
            have_fact = true;
        } else if (same_tag(h, "data")) {
            if (have_data) return "two data chunks";
            have_data = true;
            info->data_offset = body;
            info->data_length = len;
        }
        // Chunks of odd size are followed by a pad byte; other chunks skipped.
        pos = body + len + (len & 1);
    }
    if (!have_fmt) return "no fmt chunk";
    if (!have_data) return "no data chunk";
    const char *why = read_fmt(fmt, info);
    if (why) return why;
    int64_t decodable = 0;
    count_data(info, &decodable);
    info->frames = decodable;
    if (info->form != 0 && have_fact) {
        if (fact.size < 4) return "fact chunk shorter than 4 bytes";
        const int64_t frames = get_u32(fact.body);
        if (frames > decodable) return "fact count is past the end of the data";
        info->frames = frames;
    }
    return nullptr;
}

}  // namespace
}  // namespace nibwell_toolkit

extern "C" int32_t nibwell_wav_parse(const uint8_t *file, int64_t size, nibwell_wav_info *info,
                                     const char **reason) {
    nibwell_wav_info parsed{};
    const char *why = nibwell_toolkit::parse(file, size, &parsed);
    if (reason) *reason = why;
    if (why) return NIBWELL_ERR_FORMAT;
    if (info) *info = parsed;
    return IMA_OK;
}
