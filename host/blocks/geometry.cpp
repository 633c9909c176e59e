// Block geometry of the stored forms: the default block size, samples per
// block, and the size of a whole file.
#include "blocks/geometry.h"

#include "blocks/ima4_packet.h"
#include "container/ima4_file.h"
#include "container/wav_header.h"

namespace nibwell_toolkit {
namespace {

constexpr int32_t kMaxImaChannels = 255;
constexpr int32_t kMaxRawChannels = 2;
constexpr int32_t kMaxBlockAlign = 0xFFFF;  // a 16-bit field of the fmt chunk
// Bounds two separate 32-bit fields below: the frame count in the fact chunk and the RIFF size.
constexpr int64_t kMaxRiffBytes = 0xFFFFFFFFll;

// A non-zero reserved entry makes the whole layout an argument error rather than being ignored.
bool reserved_clear(const nibwell_layout &l) {
    for (int32_t v : l.reserved)
        if (v != 0) return false;
    return true;
}

// Largest power of two not above v, found by doubling: 1114 gives 1024. Any v below 2 gives 1, so
// the result is never zero.
int64_t floor_pow2(int64_t v) {
    int64_t p = 1;
    while (p * 2 <= v) p *= 2;
    return p;
}

}  // namespace

bool raw_fields_valid(const nibwell_layout &l) {
    // A block form with a stray raw field is refused, not silently accepted.
    if (l.form != NIBWELL_FORM_RAW)
        return l.nibbles == 0 && l.start_predictor == 0 && l.start_index == 0 && l.planar == 0;
    // The start state has to be one an IMA decoder can hold: a 16-bit predictor and an index into
    // the 89-entry step table.
    return (l.nibbles == NIBWELL_NIBBLES_LOW || l.nibbles == NIBWELL_NIBBLES_HIGH) &&
           l.start_predictor >= -32768 && l.start_predictor <= 32767 && l.start_index >= 0 &&
           l.start_index <= 88 && (l.planar == 0 || (l.planar == 1 && l.channels == 2));
}

int32_t resolve_form(const nibwell_layout *layout, form_geometry *g) {
    // Null is tested before anything is read, and on this path *g is left unwritten.
    if (!layout || !reserved_clear(*layout)) return NIBWELL_ERR_ARG;
    const int32_t ch = layout->channels;
    *g = form_geometry{};
    g->form = layout->form;
    g->channels = ch;
    g->rate = layout->rate;
    g->pad_last = layout->pad_last;
    g->nibbles = layout->nibbles;
    g->start[0] = layout->start_predictor;
    g->start[1] = layout->start_index;
    g->planar = layout->planar;
    // Nibble order, start state and halves belong to headerless streams;
    // blocks fix their own.
    if (!raw_fields_valid(*layout)) return NIBWELL_ERR_ARG;
    // Raw leaves here with block_align and block_frames still 0 from the reset above; its rate and
    // pad_last are copied but not checked.
    if (layout->form == NIBWELL_FORM_RAW) {
        if (ch < 1 || ch > kMaxRawChannels) return NIBWELL_ERR_ARG;
        return NIBWELL_OK;
    }
    if (layout->rate < 1 || (layout->pad_last != 0 && layout->pad_last != 1))
        return NIBWELL_ERR_ARG;
    if (layout->form == NIBWELL_FORM_IMA_WAV) {
        if (ch < 1 || ch > kMaxImaChannels) return NIBWELL_ERR_ARG;
        // A block_align of 0 asks for the default size. Either way the value goes through
        // nibwell_ima_block_samples, whose 0 marks a size that cannot be split evenly among the
        // channels.
        g->block_align = layout->block_align ? layout->block_align
                                             : nibwell_default_block_align(layout->rate, ch);
        g->block_frames = nibwell_ima_block_samples(g->block_align, ch);
        // The fmt chunk stores samples per block in 16 bits: a reader can
        // decode a larger block, but a file we write must say what it holds.
        if (g->block_frames == 0 || g->block_frames > 65535) return NIBWELL_ERR_ARG;
    } else if (layout->form == NIBWELL_FORM_XBOX_WAV) {
        if (ch < 1 || ch > IMA_XBOX_MAX_CHANNELS) return NIBWELL_ERR_ARG;
        // The size follows from the channel count alone.
        g->block_align = IMA_XBOX_BLOCK_BYTES * ch;
        g->block_frames = IMA_XBOX_BLOCK_SAMPLES;
    } else if (is_ima4_form(layout->form)) {
        // Packets have one size, and the last is always padded.
        if (ch < 1 || ch > kIma4MaxChannels || layout->block_align != 0 || layout->pad_last != 0)
            return NIBWELL_ERR_ARG;
        g->block_align = kIma4PacketBytes * ch;
        g->block_frames = kIma4Frames;
    } else {
        return NIBWELL_ERR_ARG;
    }
    return NIBWELL_OK;
}

int64_t last_block_coded(const form_geometry &g, int64_t frames) {
    if (g.form != NIBWELL_FORM_IMA_WAV || g.pad_last) return g.block_frames;
    // The first sample sits in the block header and the rest round up to groups of eight: 9 frames
    // give 9, 10 give 17. A full block holds 8k + 1 samples, so the rounding never passes
    // block_frames.
    return 1 + 8 * ((frames - 1 + 7) / 8);
}

int64_t last_block_bytes(const form_geometry &g, int64_t frames) {
    if (g.form != NIBWELL_FORM_IMA_WAV || g.pad_last) return g.block_align;
    // Each channel takes a 4-byte header plus 4 bytes per group of eight codes, so 10 stereo
    // frames need 2 * (4 + 8) = 24 bytes.
    return (int64_t)g.channels * (4 + 4 * ((frames - 1 + 7) / 8));
}

int32_t resolve_geometry(const nibwell_layout *layout, int64_t frames, file_geometry *g) {
    form_geometry f;
    if (frames < 0 || resolve_form(layout, &f) != NIBWELL_OK) return NIBWELL_ERR_ARG;
    const int32_t ch = f.channels;
    *g = file_geometry{};
    g->form = f.form;
    g->channels = ch;
    g->rate = f.rate;
    g->frames = frames;
    if (f.form == NIBWELL_FORM_RAW) {
        // Keeps the rounding and doubling below from overflowing 64 bits.
        if (frames > (INT64_MAX / 4)) return NIBWELL_ERR_ARG;
        g->block_frames = frames;
        g->blocks = frames > 0 ? 1 : 0;
        g->last_frames = g->last_coded = frames;
        // Codes are four bits. For 5 frames, mono takes 3 bytes, planar stereo 6 because each half
        // rounds up on its own, and interleaved stereo 5, one byte per frame.
        g->data_bytes = g->last_bytes = ch == 1    ? (frames + 1) / 2
                                        : f.planar ? 2 * ((frames + 1) / 2)
                                                   : frames;
        g->file_bytes = g->data_bytes;
        return NIBWELL_OK;
    }
    if (is_ima4_form(f.form)) {
        const int64_t bytes = ima4_file_bytes(ima4_container_of(f.form), ch, frames);
        if (bytes < 0) return NIBWELL_ERR_ARG;
        g->block_align = f.block_align;
        g->block_frames = f.block_frames;
        g->blocks = ima4_packets(frames);
        // An empty stream has no last block, so the guards keep these fields at 0 instead of
        // counting from block -1.
        g->last_frames = frames - (g->blocks > 0 ? (g->blocks - 1) * g->block_frames : 0);
        g->last_coded = g->blocks > 0 ? g->block_frames : 0;
        g->last_bytes = g->blocks > 0 ? g->block_align : 0;
        g->data_bytes = g->blocks * g->block_align;
        // Taken as the remainder, so header and packets always add up to the container's own
        // total.
        g->header_bytes = bytes - g->data_bytes;
        g->file_bytes = bytes;
        return NIBWELL_OK;
    }
    if (frames > kMaxRiffBytes) return NIBWELL_ERR_ARG;  // the fact chunk's count is 32 bits
    g->block_align = f.block_align;
    g->block_frames = f.block_frames;
    g->header_bytes = kWavHeaderBytes;
    g->blocks = (frames + g->block_frames - 1) / g->block_frames;
    // With no frames the last-block fields and data_bytes stay 0, and the file is just its header.
    if (g->blocks > 0) {
        g->last_frames = frames - (g->blocks - 1) * g->block_frames;
        g->last_coded = last_block_coded(f, g->last_frames);
        g->last_bytes = last_block_bytes(f, g->last_frames);
        g->data_bytes = (g->blocks - 1) * g->block_align + g->last_bytes;
    }
    // RIFF chunks are aligned to two bytes; the pad byte counts towards the file but not towards
    // data_bytes.
    g->file_bytes = g->header_bytes + g->data_bytes + (g->data_bytes & 1);
    // The RIFF size field leaves out the first 8 bytes of the file. *g is already filled when this
    // fails, so its contents mean something only with NIBWELL_OK.
    if (g->file_bytes - 8 > kMaxRiffBytes) return NIBWELL_ERR_ARG;
    return NIBWELL_OK;
}

}  // namespace nibwell_toolkit

extern "C" int32_t nibwell_default_block_align(int32_t rate, int32_t channels) {
    using namespace nibwell_toolkit;
    if (rate < 1 || channels < 1 || channels > kMaxImaChannels) return 0;
    // 256 bytes per channel for every 11,025 Hz, as common encoders choose;
    // at least 32, and never more than the 16-bit field holds for all channels.
    int64_t per_channel = floor_pow2((int64_t)256 * rate / 11025);
    if (per_channel < 32) per_channel = 32;
    // At 255 channels 65535 / 255 is 257, which rounds down to 256, so the cap never undercuts the
    // minimum of 32. At 44,100 Hz stereo the result is 1024 * 2 = 2048.
    const int64_t cap = floor_pow2(kMaxBlockAlign / channels);
    if (per_channel > cap) per_channel = cap;
    return (int32_t)(per_channel * channels);
}

extern "C" int64_t nibwell_ima_block_samples(int32_t block_align, int32_t channels) {
    if (channels < 1 || channels > nibwell_toolkit::kMaxImaChannels || block_align < 4 * channels ||
        block_align > nibwell_toolkit::kMaxBlockAlign || block_align % (4 * channels) != 0)
        return 0;
    // Beyond its 4 header bytes a channel has two codes per byte, plus the sample in the header:
    // 2048 bytes of stereo give (1024 - 4) * 2 + 1 = 2041. A block of headers alone gives 1.
    return (int64_t)(block_align / channels - 4) * 2 + 1;
}

extern "C" int64_t nibwell_file_size(const nibwell_layout *layout, int64_t frames) {
    nibwell_toolkit::file_geometry g;
    const int32_t r = nibwell_toolkit::resolve_geometry(layout, frames, &g);
    // g is read only on success, since an early failure leaves it uninitialised; otherwise the
    // error code is returned in place of a size.
    return r == NIBWELL_OK ? g.file_bytes : r;
}
