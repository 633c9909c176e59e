// One looping channel: the level's codes, closed across the loop's seam or at its end.
#include "loop/loop_encode.h"

#include <stdlib.h>
#include <string.h>

#include "ima_step.h"

namespace nibwell_toolkit::loop {
namespace {

struct State {
    int32_t p, i;
};

State after(const uint8_t *codes, State s, int64_t count) {
    for (int64_t t = 0; t < count; ++t) decode_code(s.p, s.i, codes[t]);
    return s;
}

// The squared error of codes[from .. to - 1] decoded from s.
double error_of(const uint8_t *codes, const int32_t *x, int64_t from, int64_t to, State s) {
    double sum = 0;
    for (int64_t t = from; t < to; ++t) {
        decode_code(s.p, s.i, codes[t]);
        const double e = double(x[t]) - double(s.p);
        sum += e * e;
    }
    return sum;
}

const char *check(const int32_t *samples, int64_t count, int32_t predictor, int32_t step_index,
                  int64_t loop_start, int64_t loop_end, const uint8_t *codes,
                  const int32_t *state_out, const Options &o) {
    if (!samples || !codes || !state_out) return "a null array";
    if (predictor < -32768 || predictor > 32767 || uint32_t(step_index) > kMaxStepIndex)
        return "the start state is not a decoder state";
    if (loop_start < 0 || loop_end > count || loop_start >= loop_end)
        return "the loop is not inside the samples";
    if (loop_end - loop_start < kMinLoop)
        return "a loop shorter than 88 samples cannot close from every state";
    if (o.landing < kMinLoop || o.beam.width < 1 || o.beam.width > 65536 || o.beam.per_index < 0 ||
        o.beam.look < 0 || o.beam.near_codes < 0 || (o.methods & (kAtEnd | kAcrossSeam)) == 0)
        return "bad search options";
    if (o.methods == kAcrossSeam && loop_start == 0 && !o.free_start)
        return "a loop from sample 0 with a given start state closes only at its end";
    return nullptr;
}

// The work of one call: the level's codes up to the loop end, then the
// stretches a closing re-chose.
struct Job {
    const nibwell_encoder &encoder;
    const int32_t *x;
    int64_t s, e;
    State start;
    const Options &o;
    uint8_t *level;
    Stretch changed[3];
    uint8_t *stretch[3];
    int used;
    State loop_state, start_state;
    ~Job() {
        for (int k = 0; k < used; ++k) free(stretch[k]);
    }
    void forget() {
        for (int k = 0; k < used; ++k) free(stretch[k]);
        used = 0;
    }
};

// Re-chooses samples[start .. start + length - 1] of a sequence (the seam
// is two pieces of the stream) from `from` so that they end on `target`.
// NIBWELL_ERR_ARG when `from` cannot reach it in that many codes.
int32_t land_on(const Job &j, const int32_t *samples, int64_t length, State from, State target,
                uint8_t *codes, double *error) {
    Reach reach;
    if (!reach.build(target.p, target.i, int32_t(length < kReachAll ? length : kReachAll)))
        return NIBWELL_ERR_NOMEM;
    return land(reach, samples, length, from.p, from.i, j.o.beam, codes, error);
}

uint8_t *add_stretch(Job &j, int64_t start, int64_t length) {
    uint8_t *codes = static_cast<uint8_t *>(malloc(size_t(length)));
    if (!codes) return nullptr;
    j.changed[j.used] = Stretch{start, length};
    j.stretch[j.used++] = codes;
    return codes;
}

int32_t close_at_end(Job &j) {
    const int64_t length = j.o.landing < j.e - j.s ? j.o.landing : j.e - j.s;
    const State target = after(j.level, j.start, j.s);
    const State from = after(j.level, j.start, j.e - length);
    uint8_t *codes = add_stretch(j, j.e - length, length);
    if (!codes) return NIBWELL_ERR_NOMEM;
    double ignored;
    const int32_t result = land_on(j, j.x + (j.e - length), length, from, target, codes, &ignored);
    j.loop_state = target;
    j.start_state = j.start;
    return result;
}

int32_t close_across_seam(Job &j) {
    int64_t head = j.o.landing, tail = j.o.landing;
    if (head + tail > j.e - j.s) head = (j.e - j.s) / 2, tail = j.e - j.s - head;
    int32_t *seam = static_cast<int32_t *>(malloc(size_t(head + tail) * sizeof(int32_t)));
    uint8_t *codes = static_cast<uint8_t *>(malloc(size_t(head + tail)));
    if (!seam || !codes) {
        free(seam);
        free(codes);
        return NIBWELL_ERR_NOMEM;
    }
    memcpy(seam, j.x + (j.e - tail), size_t(tail) * sizeof(int32_t));
    memcpy(seam + tail, j.x + j.s, size_t(head) * sizeof(int32_t));
    const State from = after(j.level, j.start, j.e - tail);
    const State to = after(j.level, j.start, j.s + head);
    double ignored;
    int32_t result = land_on(j, seam, head + tail, from, to, codes, &ignored);
    free(seam);
    const State x = after(codes, from, tail);
    uint8_t *before = nullptr;
    const int64_t room = j.o.landing < j.s ? j.o.landing : j.s;
    if (result == NIBWELL_OK && j.s > 0) {
        before = add_stretch(j, j.s - room, room);
        if (!before) result = NIBWELL_ERR_NOMEM;
    }
    uint8_t *first = result == NIBWELL_OK ? add_stretch(j, j.s, head) : nullptr;
    uint8_t *last = first ? add_stretch(j, j.e - tail, tail) : nullptr;
    if (result == NIBWELL_OK && !last) result = NIBWELL_ERR_NOMEM;
    if (result == NIBWELL_OK) {
        memcpy(last, codes, size_t(tail));
        memcpy(first, codes + tail, size_t(head));
    }
    free(codes);
    if (result != NIBWELL_OK) return result;
    if (before) {
        const State entry = after(j.level, j.start, j.s - room);
        result = land_on(j, j.x + (j.s - room), room, entry, x, before, &ignored);
    }
    j.loop_state = x;
    j.start_state = j.s > 0 ? j.start : x;
    return result;
}

}  // namespace

int32_t encode_channel(const nibwell_encoder &encoder, const int32_t *samples, int64_t count,
                       int32_t predictor, int32_t step_index, int64_t loop_start, int64_t loop_end,
                       uint8_t *codes, int32_t *state_out, Report *report, const Options &options) {
    const char *why = check(samples, count, predictor, step_index, loop_start, loop_end, codes,
                            state_out, options);
    if (why) {
        if (report) report->reason = why;
        return NIBWELL_ERR_ARG;
    }
    const int64_t s = loop_start, e = loop_end;
    Job j{encoder, samples, s,  e, State{predictor, step_index}, options, nullptr, {},
          {},      0,       {}, {}};
    uint8_t *level = static_cast<uint8_t *>(malloc(size_t(e)));
    uint8_t *out = static_cast<uint8_t *>(malloc(size_t(e)));
    if (!level || !out) {
        free(level);
        free(out);
        return NIBWELL_ERR_NOMEM;
    }
    j.level = level;
    int32_t st[2];
    int32_t result =
        nibwell_encode(&encoder, samples, nullptr, e, predictor, step_index, level, st, nullptr);
    if (result == NIBWELL_ERR_ARG && report) report->reason = "the encoder was refused";

    // Across the seam where it applies; at the end where it does not, or
    // when the samples before the loop cannot reach the seam's state.
    int32_t method = 0;
    if (result == NIBWELL_OK) {
        const bool seam = (options.methods & kAcrossSeam) && (s > 0 || options.free_start);
        bool fallback = !seam;
        if (seam) {
            method = kAcrossSeam;
            result = close_across_seam(j);
            if (result == NIBWELL_ERR_ARG && (options.methods & kAtEnd)) {
                j.forget();
                fallback = true;
            }
        }
        if (fallback) {
            method = kAtEnd;
            result = close_at_end(j);
        }
        // Never met for loops of kMinLoop or more.
        if (result == NIBWELL_ERR_ARG && report) report->reason = "no codes close this loop";
    }
    if (result == NIBWELL_OK) {
        memcpy(out, level, size_t(e));
        for (int k = 0; k < j.used; ++k)
            memcpy(out + j.changed[k].start, j.stretch[k], size_t(j.changed[k].length));
        int32_t final_state[2] = {j.loop_state.p, j.loop_state.i};
        if (count > e)
            result = nibwell_encode(&encoder, samples + e, nullptr, count - e, j.loop_state.p,
                                    j.loop_state.i, codes + e, final_state, nullptr);
        if (result == NIBWELL_OK) {
            memcpy(codes, out, size_t(e));
            state_out[0] = final_state[0];
            state_out[1] = final_state[1];
        }
    }
    if (result == NIBWELL_OK && report) {
        Report &r = *report;
        r.loop_state[0] = j.loop_state.p;
        r.loop_state[1] = j.loop_state.i;
        r.start_state[0] = j.start_state.p;
        r.start_state[1] = j.start_state.i;
        r.method = method;
        // Stream order: the stretches were added before, head, tail.
        for (int k = 0; k < 3; ++k) r.changed[k] = k < j.used ? j.changed[k] : Stretch{0, 0};
        const State given{predictor, step_index};
        r.level_loop_error = error_of(level, samples, s, e, after(level, given, s));
        r.level_error = error_of(level, samples, 0, s, given) + r.level_loop_error;
        r.loop_error = error_of(out, samples, s, e, j.loop_state);
        r.error = error_of(out, samples, 0, s, j.start_state) + r.loop_error;
        r.reason = nullptr;
    }
    free(level);
    free(out);
    return result;
}

}  // namespace nibwell_toolkit::loop
