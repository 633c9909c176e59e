// nibwell_stream_encoder: PCM gathered into a ring of slots, coded on a pool
// of threads, and handed to the caller's callback in stream order.
#include <stdlib.h>
#include <string.h>

#include "container/ima4_file.h"
#include "stream/encoder_state.h"

namespace nibwell_toolkit {
namespace {

typedef nibwell_stream_encoder encoder;

// Ready tasks per thread that the ring holds: a worker held up (by the
// machine's other work) stalls the others only once they are all spent.
constexpr int32_t kTasksPerThread = 16;

// Slots in the ring: one for a single thread, which codes each as it fills;
// with workers, enough ready tasks that none waits while the caller fills
// and hands out (a chained form runs one task per channel at a time, and
// needs only the slot in work, the one filling and one to spare).
int32_t ring_slots(const form_plan &plan, int32_t channels, int32_t workers) {
    if (workers == 0) return 1;
    if (plan.chained) return 3;
    const int32_t tasks = kTasksPerThread * (workers + 1);
    const int32_t slots = (tasks + channels - 1) / channels;
    return slots < 3 ? 3 : slots;
}

void free_buffers(encoder *e) {
    free(e->pcm), free(e->bytes), free(e->codes), free(e->frames), free(e->last), free(e->carried);
    free(e->ima4);
    if (e->scratch)
        for (int32_t w = 0; w < e->ring_threads; ++w) scratch_release(&e->scratch[w]);
    free(e->scratch);
}

void *alloc_array(int64_t count, size_t each) {
    if (count < 1 || (uint64_t)count > SIZE_MAX / 2 / each) return nullptr;
    return calloc((size_t)count, each);
}

void report(encoder *e) {
    if (e->options.progress)
        e->options.progress(e->options.progress_user, e->handed_frames, e->total);
}

// Hands the n done slots from the ring's oldest to the callback, in runs
// that are contiguous in the ring.
int32_t emit(encoder *e, int64_t n) {
    while (n > 0) {
        const int32_t first = (int32_t)(e->ring.handed() % e->slots);
        int64_t run = n < e->slots - first ? n : e->slots - first;
        int64_t bytes = 0, frames = 0;
        int32_t r = NIBWELL_OK;
        for (int32_t k = first; k < first + run; ++k) {
            r = prepare_slot(e, k);
            if (r != NIBWELL_OK) {
                run = k - first;  // the slots before it leave
                break;
            }
            bytes += slot_data_bytes(e, e->frames[k], e->last[k] != 0);
            frames += e->frames[k];
        }
        if (bytes > 0 && e->write(e->user, e->bytes + first * e->plan.slot_bytes, bytes) != 0)
            return NIBWELL_ERR_IO;
        e->ring.hand_back(run);
        e->handed_frames += frames;
        n -= run;
        report(e);
        if (r != NIBWELL_OK) return r;
    }
    return NIBWELL_OK;
}

// Hands out every done slot in order, then waits (coding meanwhile) until
// at most `keep` slots are in the ring; keep < 0 does not wait.
int32_t hand_out(encoder *e, int64_t keep) {
    for (;;) {
        int32_t failed;
        const int64_t n = e->ring.done_run(&failed);
        if (n > 0) {
            const int32_t r = emit(e, n);
            if (r != NIBWELL_OK) return r;
            continue;
        }
        if (failed != NIBWELL_OK) return failed;
        if (keep < 0 || e->ring.filled() - e->ring.handed() <= keep) return NIBWELL_OK;
        const int32_t r = e->ring.wait_oldest();
        if (r != NIBWELL_OK) return r;
    }
}

int32_t fail(encoder *e, int32_t r) {
    e->failure = r;
    return r;
}

// The slot being filled, with `frames` frames, is ready to code.
void seal(encoder *e, bool last) {
    const int32_t place = (int32_t)(e->ring.filled() % e->slots);
    e->frames[place] = e->filling;
    e->last[place] = last;
    e->filling = 0;
    e->ring.ready();
}

bool options_valid(const nibwell_options *o) {
    return o && (o->carry_index == 0 || o->carry_index == 1) && o->threads >= 0 &&
           nibwell_encoder_check(&o->encoder, nullptr) == NIBWELL_OK;
}

}  // namespace
}  // namespace nibwell_toolkit

extern "C" int32_t nibwell_stream_encoder_create(const nibwell_layout *layout,
                                                 const nibwell_options *options, int64_t frames,
                                                 nibwell_bytes_fn write, void *user,
                                                 nibwell_stream_encoder **out) {
    using namespace nibwell_toolkit;
    if (!out) return NIBWELL_ERR_ARG;
    *out = nullptr;
    form_geometry g;
    if (!write || frames < NIBWELL_WAV_UNKNOWN || !options_valid(options) ||
        resolve_form(layout, &g) != NIBWELL_OK || g.planar)
        return NIBWELL_ERR_ARG;
    encoder *e = static_cast<encoder *>(calloc(1, sizeof(encoder)));
    if (!e) return NIBWELL_ERR_NOMEM;
    e->g = g;
    e->options = *options;
    e->weighted = reads_weights(options->encoder);
    e->total = frames;
    e->write = write;
    e->user = user;
    plan_form(e, &e->plan);
    const int32_t threads = resolve_threads(options->threads);
    const int32_t parallel = e->plan.chained && g.channels < threads ? g.channels : threads;
    const int32_t workers = parallel - 1;
    e->slots = ring_slots(e->plan, g.channels, workers);
    e->ring_threads = workers + 1;
    const int64_t slots = e->slots;
    e->pcm = static_cast<int16_t *>(
        alloc_array(slots * e->plan.slot_frames * g.channels, sizeof(int16_t)));
    e->bytes = static_cast<uint8_t *>(alloc_array(slots * e->plan.slot_bytes, 1));
    e->codes = e->plan.codes_bytes
                   ? static_cast<uint8_t *>(alloc_array(slots * e->plan.codes_bytes, 1))
                   : nullptr;
    e->frames = static_cast<int64_t *>(alloc_array(slots, sizeof(int64_t)));
    e->last = static_cast<uint8_t *>(alloc_array(slots, 1));
    e->carried = static_cast<int32_t *>(alloc_array(g.channels, sizeof(int32_t)));
    e->scratch = static_cast<block_scratch *>(alloc_array(e->ring_threads, sizeof(block_scratch)));
    for (int32_t j = 0; j < g.channels && j < 2; ++j) e->carry[j] = raw_start(*layout);
    const bool ima4 = is_ima4_form(g.form);
    if (ima4) {
        e->ima4 = static_cast<ima4_coded *>(alloc_array(
            slots * (e->plan.slot_frames / kIma4Frames) * g.channels, sizeof(ima4_coded)));
        for (int32_t j = 0; j < g.channels; ++j) e->ima4_held[j] = kIma4StartState;
    }
    if (!e->pcm || !e->bytes || (e->plan.codes_bytes && !e->codes) || !e->frames || !e->last ||
        !e->carried || !e->scratch || (ima4 && !e->ima4) ||
        e->ring.init(e->slots, g.channels, e->plan.chained, workers, e->plan.task, e) !=
            NIBWELL_OK) {
        free_buffers(e);
        free(e);
        return NIBWELL_ERR_NOMEM;
    }
    *out = e;
    return NIBWELL_OK;
}

extern "C" int32_t nibwell_stream_encoder_write(nibwell_stream_encoder *e, const int16_t *pcm,
                                                int64_t frames) {
    using namespace nibwell_toolkit;
    if (!e || frames < 0 || (frames > 0 && !pcm) || e->finished) return NIBWELL_ERR_ARG;
    if (e->failure) return e->failure;
    const int32_t ch = e->g.channels;
    const int64_t full = e->plan.slot_frames;
    while (frames > 0) {
        if (e->ring.full()) {
            const int32_t r = hand_out(e, e->slots - 1);
            if (r != NIBWELL_OK) return fail(e, r);
        }
        const int32_t place = (int32_t)(e->ring.filled() % e->slots);
        const int64_t take = full - e->filling < frames ? full - e->filling : frames;
        memcpy(e->pcm + (place * full + e->filling) * ch, pcm,
               (size_t)(take * ch) * sizeof(int16_t));
        e->filling += take;
        e->taken += take;
        pcm += take * ch;
        frames -= take;
        if (e->filling == full) {
            seal(e, false);
            const int32_t r = hand_out(e, -1);
            if (r != NIBWELL_OK) return fail(e, r);
        }
    }
    return NIBWELL_OK;
}

extern "C" int32_t nibwell_stream_encoder_finish(nibwell_stream_encoder *e) {
    using namespace nibwell_toolkit;
    if (!e || e->finished) return NIBWELL_ERR_ARG;
    e->finished = true;
    int32_t r = e->failure;
    // The slot being filled is never one the ring holds, so it seals at once.
    if (r == NIBWELL_OK && e->filling > 0) seal(e, true);
    if (r == NIBWELL_OK) r = hand_out(e, 0);
    e->ring.stop();
    if (r != NIBWELL_OK) return fail(e, r);
    report(e);
    return NIBWELL_OK;
}

extern "C" int32_t nibwell_stream_encoder_loops(nibwell_stream_encoder *e,
                                                const nibwell_wav_marker *loops, int32_t count) {
    using namespace nibwell_toolkit;
    if (!e || e->taken > 0 || e->finished || e->g.form == NIBWELL_FORM_RAW || count < 0 ||
        count > NIBWELL_IMA4_LOOPS_MAX || (count > 0 && !loops))
        return NIBWELL_ERR_ARG;
    for (int32_t k = 0; k < count; ++k)
        if (loops[k].start < 0 || loops[k].end <= loops[k].start) return NIBWELL_ERR_ARG;
    e->loop_count = 0;
    for (int32_t k = 0; k < count; ++k) {
        // Only a loop that starts a packet restarts the state there.
        if (!is_ima4_form(e->g.form) || loops[k].start % kIma4Frames != 0) continue;
        ima4_loop &l = e->loops[e->loop_count++];
        l = ima4_loop{};
        l.start = loops[k].start;
        l.end = loops[k].end;
    }
    return NIBWELL_OK;
}

extern "C" int64_t nibwell_stream_encoder_frames(const nibwell_stream_encoder *e) {
    return e ? e->taken : 0;
}

extern "C" void nibwell_stream_encoder_free(nibwell_stream_encoder *e) {
    if (!e) return;
    e->ring.stop();
    e->ring.release();
    nibwell_toolkit::free_buffers(e);
    free(e);
}
