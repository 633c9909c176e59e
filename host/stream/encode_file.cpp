// nibwell_encode_file: a whole file in memory, written by the WAV writer (or
// the IMA4 writer) with its length known from the start, its data coded by
// a streaming encoder.
#include <string.h>

#include "blocks/geometry.h"
#include "container/ima4_file.h"
#include "nibwell_host.h"

namespace nibwell_toolkit {
namespace {

// The caller's buffer as a seekable output; its size was checked first.
struct memory_out {
    uint8_t *bytes;
    // capacity is the planned file size, not the caller's possibly larger buffer; at is where the
    // next write goes.
    int64_t capacity, at;
};

int64_t memory_write(void *user, const uint8_t *buf, int64_t n) {
    memory_out *m = static_cast<memory_out *>(user);
    // All or nothing: with capacity 100 and at 90, a write of 20 copies no byte and returns -1.
    if (n > m->capacity - m->at) return -1;
    memcpy(m->bytes + m->at, buf, (size_t)n);
    m->at += n;
    return n;
}

int32_t memory_seek(void *user, int64_t offset) {
    memory_out *m = static_cast<memory_out *>(user);
    // An offset equal to capacity is allowed: it is the end of a full file.
    if (offset < 0 || offset > m->capacity) return -1;
    m->at = offset;
    return 0;
}

// Turns the byte count of memory_write into a status, 0 when the whole piece was stored.
int32_t to_memory(void *user, const uint8_t *data, int64_t n) {
    return memory_write(user, data, n) == n ? 0 : 1;
}

int32_t to_writer(void *user, const uint8_t *data, int64_t n) {
    return nibwell_wav_writer_write(static_cast<nibwell_wav_writer *>(user), data, n);
}

// The caller's progress over both halves: each half is half the work.
struct halves_progress {
    const nibwell_options *options;
    int64_t before;  // frames of the halves done before this one
};

void half_progress(void *user, int64_t done, int64_t total) {
    const halves_progress *h = static_cast<const halves_progress *>(user);
    // Halving the sum makes one rising count of both passes: with 1000 frames, the end of the
    // first half reports 500, and frame 500 of the second reports (1000 + 500) / 2 = 750.
    h->options->progress(h->options->progress_user, (h->before + done) / 2, total);
}

// Planar halves: each channel coded as a mono stream of the same start
// state and nibble order, fed a run at a time; the second half follows the
// first in memory.
int32_t encode_planar(const nibwell_layout *layout, const nibwell_options *options,
                      const int16_t *pcm, int64_t frames, memory_out *m) {
    constexpr int64_t kRun = 4096;
    int16_t run[kRun];
    nibwell_layout mono = *layout;
    mono.channels = 1;
    mono.planar = 0;
    for (int32_t j = 0; j < 2; ++j) {
        halves_progress h{options, j * frames};
        // A copy, so the caller's own progress function stays in *options, where half_progress
        // finds it.
        nibwell_options o = *options;
        // half_progress calls the caller's function without testing it, so it is installed only
        // when there is one.
        if (o.progress) {
            o.progress = half_progress;
            o.progress_user = &h;
        }
        nibwell_stream_encoder *e = nullptr;
        int32_t r = nibwell_stream_encoder_create(&mono, &o, frames, to_memory, m, &e);
        for (int64_t t = 0; r == NIBWELL_OK && t < frames; t += kRun) {
            const int64_t n = frames - t < kRun ? frames - t : kRun;
            // Picks one channel out of interleaved frames: for j = 1 and t = 4096 the run begins
            // at pcm[8193].
            for (int64_t k = 0; k < n; ++k) run[k] = pcm[2 * (t + k) + j];
            r = nibwell_stream_encoder_write(e, run, n);
        }
        if (r == NIBWELL_OK) r = nibwell_stream_encoder_finish(e);
        nibwell_stream_encoder_free(e);
        // The first failure ends both halves; on success m->at stays where this half ended, and
        // the next one is written from there.
        if (r != NIBWELL_OK) return r;
    }
    return NIBWELL_OK;
}

int32_t to_ima4_writer(void *user, const uint8_t *data, int64_t n) {
    return nibwell_ima4_writer_write(static_cast<nibwell_ima4_writer *>(user), data, n);
}

int32_t encode_into(const nibwell_layout *layout, const nibwell_options *options,
                    const file_geometry &g, const int16_t *pcm, int64_t frames, memory_out *m) {
    // Raw data have no container, and the planar order needs one mono encoder after another
    // instead of the single one below.
    if (g.form == NIBWELL_FORM_RAW && layout->planar)
        return encode_planar(layout, options, pcm, frames, m);
    nibwell_wav_writer *writer = nullptr;
    nibwell_ima4_writer *ima4 = nullptr;
    // Raw data go straight to memory; the branches below put a container writer between the
    // encoder and the buffer.
    nibwell_bytes_fn sink = to_memory;
    void *user = m;
    const nibwell_wav_output out{memory_write, memory_seek, m};
    if (is_ima4_form(g.form)) {
        nibwell_ima4_settings s{};
        s.form = g.form;
        s.channels = g.channels;
        s.rate = g.rate;
        s.frames = frames;
        const int32_t r = nibwell_ima4_writer_open(&s, &out, &ima4);
        if (r != NIBWELL_OK) return r;
        sink = to_ima4_writer;
        user = ima4;
    } else if (g.form != NIBWELL_FORM_RAW) {
        nibwell_wav_settings s{};
        s.encoding = g.form == NIBWELL_FORM_XBOX_WAV ? NIBWELL_WAV_XBOX : NIBWELL_WAV_IMA;
        s.channels = g.channels;
        s.rate = g.rate;
        s.block_align = g.block_align;
        s.pad_last = layout->pad_last;
        s.frames = frames;
        const int32_t r = nibwell_wav_writer_open(&s, &out, nullptr, 0, &writer);
        if (r != NIBWELL_OK) return r;
        sink = to_writer;
        user = writer;
    }
    nibwell_stream_encoder *e = nullptr;
    int32_t r = nibwell_stream_encoder_create(layout, options, frames, sink, user, &e);
    if (r == NIBWELL_OK) r = nibwell_stream_encoder_write(e, pcm, frames);
    // The encoder is finished before the writer, which can close the file only after the last
    // coded bytes have reached it.
    if (r == NIBWELL_OK) r = nibwell_stream_encoder_finish(e);
    nibwell_stream_encoder_free(e);
    if (r == NIBWELL_OK && writer) r = nibwell_wav_writer_finish(writer, frames, nullptr, 0);
    if (r == NIBWELL_OK && ima4) r = nibwell_ima4_writer_finish(ima4, frames);
    // At most one of the two was opened; the other pointer is still null.
    nibwell_wav_writer_free(writer);
    nibwell_ima4_writer_free(ima4);
    return r;
}

}  // namespace
}  // namespace nibwell_toolkit

extern "C" int32_t nibwell_encode_file(const nibwell_layout *layout, const nibwell_options *options,
                                       const int16_t *pcm, int64_t frames, uint8_t *out,
                                       int64_t capacity, int64_t *written) {
    using namespace nibwell_toolkit;
    file_geometry g;
    if (!options || !written || (options->carry_index != 0 && options->carry_index != 1) ||
        options->threads < 0)
        return NIBWELL_ERR_ARG;
    // Fills g, whose file_bytes the pointer and capacity tests below depend on.
    int32_t r = resolve_geometry(layout, frames, &g);
    if (r != NIBWELL_OK) return r;
    if ((frames > 0 && !pcm) || (g.file_bytes > 0 && !out)) return NIBWELL_ERR_ARG;
    r = nibwell_encoder_check(&options->encoder, nullptr);
    if (r != NIBWELL_OK) return r;
    // The last check before out is touched: an error up to here leaves the buffer as it was, a
    // later one clears the first file_bytes bytes.
    if (capacity < g.file_bytes) return NIBWELL_ERR_SPACE;
    memory_out m{out, g.file_bytes, 0};
    r = encode_into(layout, options, g, pcm, frames, &m);
    // An end position other than the planned size counts as a failure even if each step succeeded,
    // so *written cannot disagree with what was stored.
    if (r == NIBWELL_OK && m.at != g.file_bytes) r = NIBWELL_ERR_ARG;
    if (r != NIBWELL_OK) {
        // No partial file: what the blocks wrote is cleared.
        if (g.file_bytes > 0) memset(out, 0, (size_t)g.file_bytes);
        return r;
    }
    *written = g.file_bytes;
    return NIBWELL_OK;
}
