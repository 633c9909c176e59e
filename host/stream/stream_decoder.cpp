// nibwell_stream_decoder: coded bytes in pieces of any size, decoded a block
// (or a run of bytes) at a time into a buffer of PCM that the callback
// drains. A block split between pieces waits in a buffer of one block.
#include <stdlib.h>
#include <string.h>

#include "blocks/block_decode.h"
#include "blocks/geometry.h"
#include "blocks/ima4_packet.h"
#include "container/ima4_file.h"
#include "nibwell_host.h"
#include "stream/decoder_direct.h"

struct nibwell_stream_decoder {
    int32_t form, channels, nibbles;
    int64_t block_bytes, block_frames;  // blocks; raw: 0
    int64_t cap;                        // the length given at create, or -1
    nibwell_pcm_fn write;
    void *user;
    uint8_t *pending;  // the start of a block split between pieces
    int64_t pending_n;
    uint8_t *held;  // without a length: the last whole block, until the data go on
    bool have_held;
    int16_t *pcm;  // frames decoded, not yet given to the callback
    int64_t pcm_frames, pcm_cap;
    int16_t *direct;  // or the caller's array, written in place (no callback)
    int64_t direct_frames;
    nibwell_toolkit::xbox_runs xbox;
    int64_t trailing;  // Xbox: bytes after the last whole block, once finished
    nibwell_toolkit::raw_state raw[2];
    nibwell_toolkit::ima4_state ima4[nibwell_toolkit::kIma4MaxChannels];  // per channel
    int64_t position;  // frames of the data decoded (or passed over) so far
    int64_t handed;    // frames given to the callback, or dropped without one
    int32_t failure;   // kept once set
    bool finished;
};

namespace nibwell_toolkit {
namespace {

typedef nibwell_stream_decoder decoder;

// Samples of PCM gathered before the callback is called; a block always fits.
constexpr int64_t kPcmSamples = 32768;

// Frames of a unit of `frames` frames at the current position to hand out:
// all, or those before the length given.
int64_t wanted(const decoder *d, int64_t frames) {
    if (d->cap < 0) return frames;
    const int64_t left = d->cap - d->position;
    return left <= 0 ? 0 : (left < frames ? left : frames);
}

int32_t flush(decoder *d) {
    if (d->pcm_frames == 0) return NIBWELL_OK;
    const int64_t n = d->pcm_frames;
    d->pcm_frames = 0;
    return d->write(d->user, d->pcm, n) == 0 ? NIBWELL_OK : NIBWELL_ERR_IO;
}

// Where the next `frames` frames go, the buffer drained first if they do not fit.
int32_t room(decoder *d, int64_t frames, int16_t **out) {
    if (d->direct) {
        *out = d->direct + d->direct_frames * d->channels;
        d->direct_frames += frames;
        return NIBWELL_OK;
    }
    if (d->pcm_frames + frames > d->pcm_cap) {
        const int32_t r = flush(d);
        if (r != NIBWELL_OK) return r;
    }
    *out = d->pcm + d->pcm_frames * d->channels;
    d->pcm_frames += frames;
    return NIBWELL_OK;
}

int32_t ima_block_in(decoder *d, const uint8_t *block, int64_t frames) {
    const int64_t want = wanted(d, frames);
    d->position += frames;
    d->handed += want;
    if (want == 0 || !d->write) return NIBWELL_OK;
    int16_t *out;
    const int32_t r = room(d, want, &out);
    if (r == NIBWELL_OK) decode_ima_block(block, d->channels, want, out);
    return r;
}

// An IMA4 packet: every one is decoded, for the state the next one starts
// from; its frames up to the length are handed out.
int32_t ima4_packet_in(decoder *d, const uint8_t *packet) {
    const int64_t want = wanted(d, kIma4Frames);
    d->position += kIma4Frames;
    d->handed += want;
    int16_t all[kIma4Frames * kIma4MaxChannels];
    int16_t *out = all;
    if (want == kIma4Frames && d->write) {
        const int32_t r = room(d, want, &out);
        if (r != NIBWELL_OK) return r;
    }
    ima4_decode(packet, 1, d->channels, ima4_rule::continuing, d->ima4, out);
    if (want == 0 || want == kIma4Frames || !d->write) return NIBWELL_OK;
    int16_t *part;
    const int32_t r = room(d, want, &part);
    if (r == NIBWELL_OK) memcpy(part, all, (size_t)(want * d->channels) * sizeof(int16_t));
    return r;
}

// `count` whole blocks.
int32_t blocks_in(decoder *d, const uint8_t *data, int64_t count) {
    if (is_ima4_form(d->form)) {
        for (int64_t b = 0; b < count; ++b) {
            const int32_t r = ima4_packet_in(d, data + b * d->block_bytes);
            if (r != NIBWELL_OK) return r;
        }
        return NIBWELL_OK;
    }
    if (d->form == NIBWELL_FORM_IMA_WAV) {
        for (int64_t b = 0; b < count; ++b) {
            const int32_t r = ima_block_in(d, data + b * d->block_bytes, d->block_frames);
            if (r != NIBWELL_OK) return r;
        }
        return NIBWELL_OK;
    }
    const int64_t most = d->pcm_cap / IMA_XBOX_BLOCK_SAMPLES;
    const int64_t per_run = most < kXboxRunBlocks ? most : kXboxRunBlocks;
    for (int64_t b = 0; b < count; b += per_run) {
        const int64_t run = count - b < per_run ? count - b : per_run;
        const int64_t want = d->write ? wanted(d, run * IMA_XBOX_BLOCK_SAMPLES) : 0;
        int16_t *out = d->pcm;
        if (want > 0) {
            const int32_t r = room(d, want, &out);
            if (r != NIBWELL_OK) return r;
        }
        xbox_decode_run(&d->xbox, data + b * d->block_bytes, run, want, out);
        d->handed += d->write ? want : wanted(d, run * IMA_XBOX_BLOCK_SAMPLES);
        d->position += run * IMA_XBOX_BLOCK_SAMPLES;
    }
    return NIBWELL_OK;
}

int32_t raw_in(decoder *d, const uint8_t *data, int64_t n) {
    const int64_t per_byte = d->channels == 1 ? 2 : 1;
    const int64_t step = d->pcm_cap / per_byte;
    for (int64_t k = 0; k < n; k += step) {
        const int64_t bytes = n - k < step ? n - k : step;
        const int64_t want = wanted(d, bytes * per_byte);
        d->position += bytes * per_byte;
        d->handed += want;
        if (!d->write) continue;  // nothing is ever handed out: no state to keep
        int16_t *out;
        const int32_t r = room(d, want, &out);
        if (r != NIBWELL_OK) return r;
        decode_raw_bytes(d->raw, d->channels, d->nibbles, data + k, bytes, want, out);
    }
    return NIBWELL_OK;
}

// The held block, once bytes after it show it is not the data's last
// decodable block.
int32_t release_held(decoder *d) {
    if (!d->have_held) return NIBWELL_OK;
    d->have_held = false;
    return blocks_in(d, d->held, 1);
}

// `count` whole blocks; without a length the last of them is held back.
int32_t whole_blocks(decoder *d, const uint8_t *data, int64_t count) {
    if (d->cap >= 0) return blocks_in(d, data, count);
    int32_t r = release_held(d);
    if (r == NIBWELL_OK) r = blocks_in(d, data, count - 1);
    memcpy(d->held, data + (count - 1) * d->block_bytes, (size_t)d->block_bytes);
    d->have_held = true;
    return r;
}

int32_t data_in(decoder *d, const uint8_t *data, int64_t n) {
    if (d->form == NIBWELL_FORM_RAW) return raw_in(d, data, n);
    const int64_t bb = d->block_bytes;
    // Bytes after a block that make one more decodable block: a short IMA
    // block's headers; a whole Xbox block.
    const int64_t decodable = d->form == NIBWELL_FORM_IMA_WAV ? 4 * (int64_t)d->channels : bb;
    while (n > 0) {
        if (d->pending_n > 0 || n < bb) {
            const int64_t take = bb - d->pending_n < n ? bb - d->pending_n : n;
            memcpy(d->pending + d->pending_n, data, (size_t)take);
            d->pending_n += take;
            data += take;
            n -= take;
            int32_t r = NIBWELL_OK;
            if (d->pending_n == bb) {
                d->pending_n = 0;
                r = whole_blocks(d, d->pending, 1);
            } else if (d->pending_n >= decodable) {
                r = release_held(d);
            }
            if (r != NIBWELL_OK) return r;
            continue;
        }
        const int64_t whole = n / bb;
        const int32_t r = whole_blocks(d, data, whole);
        if (r != NIBWELL_OK) return r;
        data += whole * bb;
        n -= whole * bb;
    }
    return NIBWELL_OK;
}

// Stands for the callback in place: frames are decoded where they go.
int32_t in_place(void *, const int16_t *, int64_t) {
    return 0;
}

int32_t fail(decoder *d, int32_t r) {
    d->failure = r;
    return r;
}

void free_decoder(decoder *d) {
    free(d->pending), free(d->held), free(d->pcm);
    xbox_runs_release(&d->xbox);
    free(d);
}

}  // namespace
}  // namespace nibwell_toolkit

namespace nibwell_toolkit {

void decode_in_place(nibwell_stream_decoder *d, int16_t *out) {
    d->direct = out;
    d->write = in_place;
}

}  // namespace nibwell_toolkit

extern "C" int32_t nibwell_stream_decoder_create(const nibwell_layout *layout, int64_t frames,
                                                 nibwell_pcm_fn write, void *user,
                                                 nibwell_stream_decoder **out) {
    using namespace nibwell_toolkit;
    if (!out) return NIBWELL_ERR_ARG;
    *out = nullptr;
    if (!layout || frames < NIBWELL_WAV_UNKNOWN) return NIBWELL_ERR_ARG;
    // What the data needs to be read; a file read may hold blocks that the
    // encoder would not write (over 65,535 samples), so the layout is
    // checked here rather than by resolve_form.
    nibwell_layout l = *layout;
    for (int32_t v : l.reserved)
        if (v != 0) return NIBWELL_ERR_ARG;
    if (l.form == NIBWELL_FORM_RAW && !raw_fields_valid(l)) return NIBWELL_ERR_ARG;
    const int32_t ch = l.channels;
    int64_t block_bytes = 0, block_frames = 0;
    if (l.form == NIBWELL_FORM_IMA_WAV) {
        if (l.block_align == 0) l.block_align = nibwell_default_block_align(l.rate, ch);
        block_frames = nibwell_ima_block_samples(l.block_align, ch);
        block_bytes = l.block_align;
        if (block_frames == 0) return NIBWELL_ERR_ARG;
    } else if (l.form == NIBWELL_FORM_XBOX_WAV) {
        if (ch < 1 || ch > IMA_XBOX_MAX_CHANNELS) return NIBWELL_ERR_ARG;
        block_bytes = (int64_t)IMA_XBOX_BLOCK_BYTES * ch;
        block_frames = IMA_XBOX_BLOCK_SAMPLES;
    } else if (is_ima4_form(l.form)) {
        if (ch < 1 || ch > kIma4MaxChannels) return NIBWELL_ERR_ARG;
        block_bytes = (int64_t)kIma4PacketBytes * ch;
        block_frames = kIma4Frames;
    } else if (l.form == NIBWELL_FORM_RAW) {
        // Planar halves need the second half before the first frame is whole.
        if (ch < 1 || ch > 2 || l.planar) return NIBWELL_ERR_ARG;
    } else {
        return NIBWELL_ERR_ARG;
    }
    decoder *d = static_cast<decoder *>(calloc(1, sizeof(decoder)));
    if (!d) return NIBWELL_ERR_NOMEM;
    d->form = l.form;
    d->channels = ch;
    d->nibbles = l.nibbles;
    for (int32_t j = 0; j < 2; ++j) d->raw[j] = raw_state{l.start_predictor, l.start_index};
    d->block_bytes = block_bytes;
    d->block_frames = block_frames;
    d->cap = frames;
    d->write = write;
    d->user = user;
    for (int32_t j = 0; j < ch && j < kIma4MaxChannels; ++j) d->ima4[j] = kIma4StartState;
    const int64_t run = kPcmSamples / ch;
    d->pcm_cap = run > block_frames ? run : block_frames;
    d->pcm = static_cast<int16_t *>(malloc((size_t)(d->pcm_cap * ch) * sizeof(int16_t)));
    if (block_bytes) {
        d->pending = static_cast<uint8_t *>(malloc((size_t)block_bytes));
        d->held = static_cast<uint8_t *>(malloc((size_t)block_bytes));
    }
    bool ok = d->pcm && ((d->pending && d->held) || !block_bytes);
    if (ok && l.form == NIBWELL_FORM_XBOX_WAV) ok = xbox_runs_init(&d->xbox, ch) == NIBWELL_OK;
    if (!ok) {
        free_decoder(d);
        return NIBWELL_ERR_NOMEM;
    }
    *out = d;
    return NIBWELL_OK;
}

extern "C" int32_t nibwell_stream_decoder_write(nibwell_stream_decoder *d, const uint8_t *data,
                                                int64_t n) {
    using namespace nibwell_toolkit;
    if (!d || n < 0 || (n > 0 && !data) || d->finished) return NIBWELL_ERR_ARG;
    if (d->failure) return d->failure;
    int32_t r = data_in(d, data, n);
    if (r == NIBWELL_OK) r = flush(d);
    return r == NIBWELL_OK ? r : fail(d, r);
}

extern "C" int32_t nibwell_stream_decoder_finish(nibwell_stream_decoder *d, int64_t frames) {
    using namespace nibwell_toolkit;
    if (!d || d->finished || frames < -1 || (frames >= 0 && d->cap >= 0 && frames > d->cap))
        return NIBWELL_ERR_ARG;
    if (d->failure) {
        d->finished = true;
        return d->failure;
    }
    const int64_t held = d->have_held ? d->block_frames : 0;
    const int64_t tail =
        d->form == NIBWELL_FORM_IMA_WAV ? ima_block_frames(d->pending_n, d->channels) : 0;
    const int64_t decodable = d->position + held + tail;
    const int64_t length = frames >= 0 ? frames : (d->cap >= 0 ? d->cap : decodable);
    if (length < d->handed) return NIBWELL_ERR_ARG;
    d->finished = true;
    d->cap = length;
    int32_t r = release_held(d);
    if (r == NIBWELL_OK && tail > 0) r = ima_block_in(d, d->pending, tail);
    if (d->form == NIBWELL_FORM_XBOX_WAV) d->trailing = d->pending_n;
    d->pending_n = 0;
    if (r == NIBWELL_OK && d->write) r = flush(d);
    if (r == NIBWELL_OK && length > decodable) r = NIBWELL_ERR_FORMAT;
    return r == NIBWELL_OK ? r : fail(d, r);
}

extern "C" int64_t nibwell_stream_decoder_frames(const nibwell_stream_decoder *d) {
    return d ? d->handed : 0;
}

extern "C" int32_t nibwell_stream_decoder_xbox_stats(const nibwell_stream_decoder *d,
                                                     nibwell_xbox_stats *stats) {
    if (!d || !stats || d->form != NIBWELL_FORM_XBOX_WAV) return NIBWELL_ERR_ARG;
    *stats = d->xbox.stats;
    stats->trailing_bytes = d->trailing;
    return NIBWELL_OK;
}

extern "C" void nibwell_stream_decoder_free(nibwell_stream_decoder *d) {
    if (d) nibwell_toolkit::free_decoder(d);
}
