// The whole-buffer decoders: each feeds its data to a streaming decoder in
// one piece, which decodes into the caller's array (its size checked first).
#include <string.h>

#include "blocks/block_decode.h"
#include "blocks/geometry.h"
#include "blocks/ima4_packet.h"
#include "container/be_fields.h"
#include "container/ima4_file.h"
#include "nibwell_host.h"
#include "stream/decoder_direct.h"

namespace nibwell_toolkit {
namespace {

// Decodes data[0 .. length - 1] of *layout, `frames` long (-1: all it
// holds), into out in place (NULL: counters only); *done (if not NULL)
// receives the frames written.
int32_t decode_whole(const nibwell_layout &layout, const uint8_t *data, int64_t length,
                     int64_t frames, int16_t *out, int64_t *done, nibwell_xbox_stats *stats) {
    nibwell_stream_decoder *d = nullptr;
    int32_t r = nibwell_stream_decoder_create(&layout, frames, nullptr, nullptr, &d);
    if (r != NIBWELL_OK) return r;
    if (out) decode_in_place(d, out);
    r = nibwell_stream_decoder_write(d, data, length);
    if (r == NIBWELL_OK) r = nibwell_stream_decoder_finish(d, -1);
    // Counters and frame count are read after a failure too: nibwell_ima_wav_decode still returns
    // the count when the data ran short.
    if (stats) nibwell_stream_decoder_xbox_stats(d, stats);
    if (done) *done = nibwell_stream_decoder_frames(d);
    nibwell_stream_decoder_free(d);
    return r;
}

nibwell_layout block_layout(const nibwell_wav_info &info) {
    nibwell_layout l{};
    l.form = info.form;
    l.channels = info.channels;
    l.rate = info.rate;
    // Only IMA WAV blocks vary in size; an Xbox block follows from the channel count, so its
    // block_align stays 0.
    l.block_align = info.form == NIBWELL_FORM_IMA_WAV ? info.block_align : 0;
    return l;
}

bool data_inside(const uint8_t *file, int64_t size, const nibwell_wav_info *info) {
    // The length is compared with what is left after the offset, since adding the two could
    // overflow: with size 100 and offset 60, at most 40 bytes pass. The earlier tests keep that
    // difference from going negative.
    return file && info && size >= 0 && info->data_offset >= 0 && info->data_length >= 0 &&
           info->data_offset <= size && info->data_length <= size - info->data_offset;
}

// The played frames of a decoder's output: the priming ones passed over.
struct played_frames {
    int16_t *out;
    // Both count frames, not samples: skip is the priming still to drop, done the frames already
    // stored in out.
    int64_t skip, done;
    int32_t channels;
};

// Works for any split of the stream because skip and done carry over between calls. With skip 64
// and calls of 50 frames, the first drops all 50, the second drops 14 and stores 36.
int32_t take_played(void *user, const int16_t *pcm, int64_t frames) {
    played_frames *p = static_cast<played_frames *>(user);
    const int64_t skip = p->skip < frames ? p->skip : frames;
    p->skip -= skip;
    const int64_t n = frames - skip;
    memcpy(p->out + p->done * p->channels, pcm + skip * p->channels,
           (size_t)(n * p->channels) * sizeof(int16_t));
    p->done += n;
    return 0;
}

bool raw_layout(const nibwell_layout *l) {
    // Fields that must be zero for raw data are refused when set, not ignored.
    if (l == nullptr || l->form != NIBWELL_FORM_RAW || l->channels < 1 || l->channels > 2 ||
        !raw_fields_valid(*l) || l->block_align != 0 || l->pad_last != 0)
        return false;
    for (int32_t v : l->reserved)
        if (v != 0) return false;
    return true;
}

// Planar halves: each channel a mono stream of length / 2 bytes, decoded a
// run at a time and spread into the interleaved output.
int32_t decode_planar(const nibwell_layout &layout, const uint8_t *data, int64_t length,
                      int16_t *out) {
    constexpr int64_t kRunBytes = 2048;
    // A byte holds two codes, so a run of 2048 bytes fills 4096 samples.
    int16_t run[2 * kRunBytes];
    const int64_t half = length / 2;
    for (int32_t j = 0; j < 2; ++j) {
        // Made anew for each channel, so both halves begin from the layout's start state, but kept
        // outside the run loop, because each run continues where the last one ended.
        raw_state state{layout.start_predictor, layout.start_index};
        const uint8_t *in = data + j * half;
        for (int64_t k = 0; k < half; k += kRunBytes) {
            // The last run may be short: a half of 5000 bytes is taken as 2048, 2048 and 904.
            const int64_t n = half - k < kRunBytes ? half - k : kRunBytes;
            decode_raw_bytes(&state, 1, layout.nibbles, in + k, n, 2 * n, run);
            // Byte k begins frame 2 * k, and each frame takes two places in out. For k = 2048 and
            // channel 1 the run starts at out[8193], then goes on in every second place.
            int16_t *to = out + 2 * (2 * k) + j;
            for (int64_t t = 0; t < 2 * n; ++t) to[2 * t] = run[t];
        }
    }
    return NIBWELL_OK;
}

}  // namespace
}  // namespace nibwell_toolkit

// Returns the frames written or an error code. A negative max_frames counts as 0, since
// decode_whole would take -1 to mean all that the data hold.
extern "C" int64_t nibwell_ima_wav_decode(const uint8_t *data, int64_t length, int32_t channels,
                                          int32_t block_align, int16_t *out, int64_t max_frames) {
    using namespace nibwell_toolkit;
    if (nibwell_ima_block_samples(block_align, channels) == 0 || length < 0) return NIBWELL_ERR_ARG;
    nibwell_layout l{};
    l.form = NIBWELL_FORM_IMA_WAV;
    l.channels = channels;
    l.block_align = block_align;
    int64_t done = 0;
    // Data that hold fewer than max_frames frames are not a fault here.
    const int32_t r =
        decode_whole(l, data, length, max_frames > 0 ? max_frames : 0, out, &done, nullptr);
    // Asking for 1000 frames of data that hold 505 gives 505; errors other than a format one are
    // returned as they are.
    return r == NIBWELL_OK || r == NIBWELL_ERR_FORMAT ? done : r;
}

extern "C" int32_t nibwell_decode_file(const uint8_t *file, int64_t size,
                                       const nibwell_wav_info *info, int16_t *out,
                                       int64_t capacity) {
    using namespace nibwell_toolkit;
    if (!data_inside(file, size, info) || info->frames < 0) return NIBWELL_ERR_FORMAT;
    const int32_t ch = info->channels;
    if (info->form == NIBWELL_FORM_IMA_WAV) {
        // A block size that yields no samples has to be refused here, before block_bytes is used
        // as a divisor below.
        if (nibwell_ima_block_samples(info->block_align, ch) == 0) return NIBWELL_ERR_FORMAT;
    } else if (info->form != NIBWELL_FORM_XBOX_WAV || ch < 1 || ch > IMA_XBOX_MAX_CHANNELS) {
        return NIBWELL_ERR_FORMAT;
    }
    // Both checked before anything is written.
    const int64_t block_bytes =
        info->form == NIBWELL_FORM_IMA_WAV ? info->block_align : (int64_t)IMA_XBOX_BLOCK_BYTES * ch;
    const int64_t whole = info->data_length / block_bytes, rest = info->data_length % block_bytes;
    const int64_t spb = info->form == NIBWELL_FORM_IMA_WAV
                            ? nibwell_ima_block_samples(info->block_align, ch)
                            : IMA_XBOX_BLOCK_SAMPLES;
    // A cut last block still counts for IMA WAV, by as many frames as ima_block_frames finds in
    // the rest; for Xbox data a partial block adds nothing.
    const int64_t decodable =
        whole * spb + (info->form == NIBWELL_FORM_IMA_WAV ? ima_block_frames(rest, ch) : 0);
    // When the data are short and the buffer is too small as well, the form decides the answer:
    // IMA WAV reports the format error, Xbox data the lack of space, as their check for short data
    // comes after the capacity.
    if (info->form == NIBWELL_FORM_IMA_WAV && decodable < info->frames) return NIBWELL_ERR_FORMAT;
    if (capacity < info->frames) return NIBWELL_ERR_SPACE;
    if (decodable < info->frames) return NIBWELL_ERR_FORMAT;
    return decode_whole(block_layout(*info), file + info->data_offset, info->data_length,
                        info->frames, out, nullptr, nullptr);
}

extern "C" int32_t nibwell_xbox_file_stats(const uint8_t *file, int64_t size,
                                           const nibwell_wav_info *info,
                                           nibwell_xbox_stats *stats) {
    using namespace nibwell_toolkit;
    if (!stats || !data_inside(file, size, info) || info->form != NIBWELL_FORM_XBOX_WAV ||
        info->channels < 1 || info->channels > IMA_XBOX_MAX_CHANNELS)
        return NIBWELL_ERR_FORMAT;
    // Counted into a local copy, so that *stats keeps its old content when decoding fails.
    nibwell_xbox_stats s{};
    const int32_t r = decode_whole(block_layout(*info), file + info->data_offset, info->data_length,
                                   0, nullptr, nullptr, &s);
    // Running out of memory keeps its own code; every other failure is reported as a format error.
    if (r != NIBWELL_OK) return r == NIBWELL_ERR_NOMEM ? r : NIBWELL_ERR_FORMAT;
    *stats = s;
    return NIBWELL_OK;
}

extern "C" int64_t nibwell_raw_frames(const nibwell_layout *layout, int64_t length) {
    // The bound on length keeps the doubling for mono within 64 bits.
    if (!nibwell_toolkit::raw_layout(layout) || length < 0 || length > INT64_MAX / 2)
        return NIBWELL_ERR_ARG;
    // Planar data are two equal halves, which an odd number of bytes cannot give.
    if (layout->planar && length % 2) return NIBWELL_ERR_FORMAT;
    // Two codes a byte: 100 bytes are 200 mono frames, or 100 stereo frames with one code for each
    // channel.
    return layout->channels == 1 ? 2 * length : length;
}

extern "C" int32_t nibwell_raw_decode(const nibwell_layout *layout, const uint8_t *data,
                                      int64_t length, int16_t *out, int64_t capacity) {
    using namespace nibwell_toolkit;
    const int64_t frames = nibwell_raw_frames(layout, length);
    // A negative count is an error code from nibwell_raw_frames and is passed on.
    if (frames < 0) return (int32_t)frames;
    if (capacity < frames) return NIBWELL_ERR_SPACE;
    // Empty input succeeds before the pointers are looked at, so data and out may be NULL then.
    if (length == 0) return NIBWELL_OK;
    // decode_planar reads and writes through both pointers at once, with no decoder in between, so
    // they are tested here.
    if (layout->planar)
        return data && out ? decode_planar(*layout, data, length, out) : NIBWELL_ERR_ARG;
    return decode_whole(*layout, data, length, frames, out, nullptr, nullptr);
}

extern "C" int32_t nibwell_ima4_decode_file(const uint8_t *file, int64_t size, int16_t *out,
                                            int64_t capacity, int64_t *frames,
                                            nibwell_ima4_format *format, const char **reason) {
    using namespace nibwell_toolkit;
    // Cleared first, so that a caller who sees an error without a reason knows the file itself was
    // not what was refused.
    if (reason) *reason = nullptr;
    if (!file || size < 0 || !frames || capacity < 0) return NIBWELL_ERR_ARG;
    memory_bytes m{file, size};
    ima4_file_info info;
    const char *why = read_ima4_file(byte_source{read_memory, &m}, size, &info);
    if (!why && info.format != fourcc("ima4")) why = "not IMA4 packets";
    if (why) {
        if (reason) *reason = why;
        return NIBWELL_ERR_FORMAT;
    }
    // Filled before the capacity is tested: a caller may pass capacity 0, get NIBWELL_ERR_SPACE
    // for a file with frames, and size its array from format->frames.
    if (format) {
        *format = nibwell_ima4_format{};
        format->form = ima4_form_of(info.container);
        format->ima4 = 1;
        memcpy(format->format, "ima4", 4);
        format->channels = info.channels;
        format->rate = info.rate;
        format->truncated = info.truncated;
        format->data_offset = info.data_offset;
        format->packets = info.packets;
        format->priming = info.priming;
        format->frames = info.frames;
        format->declared = info.declared;
    }
    if (capacity < info.frames) return NIBWELL_ERR_SPACE;
    if (info.frames > 0 && !out) return NIBWELL_ERR_ARG;
    nibwell_layout l{};
    l.form = ima4_form_of(info.container);
    l.channels = info.channels;
    // Lives on this stack frame and is handed to the decoder as its user pointer, so it must
    // outlast the decoder.
    played_frames played{out, info.priming, 0, info.channels};
    nibwell_stream_decoder *d = nullptr;
    // The decoder's length includes the priming, which take_played drops: with priming 64 and 1000
    // frames it is asked for 1064, and 1000 reach out.
    int32_t r =
        nibwell_stream_decoder_create(&l, info.priming + info.frames, take_played, &played, &d);
    if (r == NIBWELL_OK)
        r = nibwell_stream_decoder_write(d, file + info.data_offset, info.data_bytes);
    if (r == NIBWELL_OK) r = nibwell_stream_decoder_finish(d, -1);
    nibwell_stream_decoder_free(d);
    // *frames is left alone on failure, though out may already hold some frames.
    if (r != NIBWELL_OK) return r;
    *frames = played.done;
    return NIBWELL_OK;
}
