// One looping channel: the level's codes, closed across the loop's seam or at its end.
#include "loop/loop_encode.h"

#include <stdlib.h>
#include <string.h>

#include "ima_step.h"

namespace nibwell_toolkit::loop {
namespace {

// Encodes one channel so that decoding can jump from the loop's end back to its start and find the
// same decoder state there. The chosen encoder first gives the level, plain codes up to the loop
// end, and Job walks them once to note state and error at the points where a closing may cut in. A
// closing then re-chooses short stretches, either at the loop's end or on both sides of the seam,
// and Job owns these until they are laid over the level. Samples after the loop are encoded last,
// because they start from the state the closing settled on.
struct State {
    int32_t p, i;
};

// Returns the reason for a refusal, or null when the arguments can be used. Later code relies on
// the order 0 <= loop_start < loop_end <= count for its sizes and subtractions.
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
    // With no samples before the loop and a fixed start state, nothing can lead the decoder into a
    // new state at the seam, so only the end can be re-chosen.
    if (o.methods == kAcrossSeam && loop_start == 0 && !o.free_start)
        return "a loop from sample 0 with a given start state closes only at its end";
    return nullptr;
}

// Where the closings start and end their stretches.
enum Point { kBefore, kStart, kHeadEnd, kTailStart, kEndStretch, kEnd, kPoints };

// The level's codes up to the loop end, its state and the squared error of
// the samples before each point (one walk), and the stretches a closing
// re-chose.
struct Job {
    const int32_t *x;
    int64_t s, e;
    State start;
    Options o;
    const uint8_t *level;
    int64_t at[kPoints];
    State state[kPoints];
    double before[kPoints];
    Stretch changed[3];
    uint8_t *stretch[3];
    // Counts the stretches owned; entries of changed and stretch from this index on hold nothing
    // valid.
    int used;
    // loop_state is the state at the loop's start, which its end must reach again.
    State loop_state, start_state;
    double loop_error, error;

    Job(const int32_t *samples, int64_t loop_start, int64_t loop_end, State given,
        const Options &options, const uint8_t *codes)
        : x(samples),
          s(loop_start),
          e(loop_end),
          start(given),
          o(options),
          level(codes),
          used(0),
          loop_state(given),
          start_state(given),
          loop_error(0),
          error(0) {
        // Head and tail share the loop without overlapping. With landing 128 and a loop from 1000
        // to 1100, seam_half is 50, so the head ends and the tail starts at 1050, while the end's
        // stretch covers all 100 samples from 1000. In a loop of 101 samples the head gets 50 and
        // the tail 51.
        const int64_t seam_half = o.landing < (e - s) / 2 ? o.landing : (e - s) / 2;
        at[kBefore] = s - (o.landing < s ? o.landing : s);
        at[kStart] = s;
        at[kHeadEnd] = s + seam_half;
        at[kTailStart] = e - (o.landing < e - s - seam_half ? o.landing : e - s - seam_half);
        at[kEndStretch] = e - (o.landing < e - s ? o.landing : e - s);
        at[kEnd] = e;
        // The end's stretch starts before the seam's tail in a short loop.
        int order[kPoints];
        // An insertion sort of the points by position, so that the walk below needs a single pass
        // and never has to go back.
        for (int k = 0; k < kPoints; ++k) {
            int m = k;
            for (; m > 0 && at[order[m - 1]] > at[k]; --m) order[m] = order[m - 1];
            order[m] = k;
        }
        State w = start;
        double sum = 0;
        int64_t t = 0;
        for (int k : order) {
            for (; t < at[k]; ++t) {
                decode_code(w.p, w.i, level[t]);
                const double d = double(x[t]) - double(w.p);
                sum += d * d;
            }
            // The state is the one before sample at[k] is decoded, and the sum leaves that sample
            // out.
            state[k] = w;
            before[k] = sum;
        }
    }
    ~Job() { forget(); }
    // Two jobs with the same stretch pointers would free them twice, so copying is barred and
    // adopt moves them instead.
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;
    void forget() {
        for (int k = 0; k < used; ++k) free(stretch[k]);
        used = 0;
    }
    // Takes the other's closing, stretches and all.
    void adopt(Job &other) {
        // The own stretches must be freed before their pointers are overwritten, and other.used is
        // set to 0 below so that its destructor leaves the moved ones alone. The samples, loop
        // points, start and level are not taken over, so both jobs must be for the same loop.
        forget();
        memcpy(at, other.at, sizeof at);
        memcpy(state, other.state, sizeof state);
        memcpy(before, other.before, sizeof before);
        memcpy(changed, other.changed, sizeof changed);
        memcpy(stretch, other.stretch, sizeof stretch);
        used = other.used;
        other.used = 0;
        o = other.o;
        loop_state = other.loop_state;
        start_state = other.start_state;
        loop_error = other.loop_error;
        error = other.error;
    }
    // The level's error over samples from a up to b, without b; a must not lie after b.
    double level_between(Point a, Point b) const { return before[b] - before[a]; }
};

// Re-chooses `length` samples of a sequence (the seam is two pieces of the
// stream) from `from` so that they end on `target`. NIBWELL_ERR_ARG when
// `from` cannot reach it in that many codes.
int32_t land_on(const Job &j, const int32_t *samples, int64_t length, State from, State target,
                uint8_t *codes, double *error) {
    Reach reach;
    if (!reach.build(target.p, target.i, int32_t(length < kReachAll ? length : kReachAll)))
        return NIBWELL_ERR_NOMEM;
    return land(reach, samples, length, from.p, from.i, j.o.beam, codes, error);
}

// Room for one more stretch, which the caller fills. The arrays hold three, so a job that is
// closed again must call forget first. The length must be above 0, as malloc(0) may return null
// and would look like a failure.
uint8_t *add_stretch(Job &j, int64_t start, int64_t length) {
    uint8_t *codes = static_cast<uint8_t *>(malloc(size_t(length)));
    if (!codes) return nullptr;
    j.changed[j.used] = Stretch{start, length};
    j.stretch[j.used++] = codes;
    return codes;
}

// Outside their stretches the closings keep the level's codes, decoded from
// the level's own states, so their errors are the level's there.
int32_t close_at_end(Job &j) {
    const int64_t length = j.e - j.at[kEndStretch];
    uint8_t *codes = add_stretch(j, j.at[kEndStretch], length);
    if (!codes) return NIBWELL_ERR_NOMEM;
    double landed = 0;
    // Aims at the level's own state at the loop start, so the codes before the loop and at its
    // beginning can stay as they are.
    const int32_t result = land_on(j, j.x + j.at[kEndStretch], length, j.state[kEndStretch],
                                   j.state[kStart], codes, &landed);
    j.loop_state = j.state[kStart];
    j.start_state = j.start;
    // In a loop no longer than the landing, the stretch starts at the loop start and the level's
    // share is 0. The sums mean something only if the landing succeeded.
    j.loop_error = j.level_between(kStart, kEndStretch) + landed;
    j.error = j.before[kStart] + j.loop_error;
    return result;
}

int32_t close_across_seam(Job &j) {
    const int64_t head = j.at[kHeadEnd] - j.s, tail = j.e - j.at[kTailStart];
    int32_t *seam = static_cast<int32_t *>(malloc(size_t(head + tail) * sizeof(int32_t)));
    uint8_t *codes = static_cast<uint8_t *>(malloc(size_t(head + tail)));
    if (!seam || !codes) {
        free(seam);
        free(codes);
        return NIBWELL_ERR_NOMEM;
    }
    // Tail first, then head, is the order in which a listener hears them across the jump. Landing
    // on the level's state at the head's end lets the middle of the loop keep its codes.
    memcpy(seam, j.x + j.at[kTailStart], size_t(tail) * sizeof(int32_t));
    memcpy(seam + tail, j.x + j.s, size_t(head) * sizeof(int32_t));
    double seam_error = 0;
    int32_t result =
        land_on(j, seam, head + tail, j.state[kTailStart], j.state[kHeadEnd], codes, &seam_error);
    free(seam);
    State x = j.state[kTailStart];
    for (int64_t t = 0; t < tail; ++t) decode_code(x.p, x.i, codes[t]);
    const int64_t room = j.s - j.at[kBefore];
    uint8_t *before = nullptr, *first = nullptr, *last = nullptr;
    // A loop from sample 0 has no room before it, so this stretch is skipped and before stays
    // null. Stretches added ahead of a failure stay with the job, which frees them.
    if (result == NIBWELL_OK && room > 0 && !(before = add_stretch(j, j.at[kBefore], room)))
        result = NIBWELL_ERR_NOMEM;
    if (result == NIBWELL_OK && !(first = add_stretch(j, j.s, head))) result = NIBWELL_ERR_NOMEM;
    if (result == NIBWELL_OK && !(last = add_stretch(j, j.at[kTailStart], tail)))
        result = NIBWELL_ERR_NOMEM;
    if (result == NIBWELL_OK) {
        // The first tail codes belong at the loop's end and the remaining head codes at its start,
        // so the one run is split here.
        memcpy(last, codes, size_t(tail));
        memcpy(first, codes + tail, size_t(head));
    }
    free(codes);
    if (result != NIBWELL_OK) return result;
    double entered = 0;
    // The samples before the loop must now arrive at x, not at the level's state. With only a few
    // of them that may be out of reach, and the refusal goes back to encode_channel.
    if (before)
        result = land_on(j, j.x + j.at[kBefore], room, j.state[kBefore], x, before, &entered);
    j.loop_state = x;
    // Without samples before the loop the stream itself has to begin in the seam's state, which is
    // why free_start is needed there.
    j.start_state = j.s > 0 ? j.start : x;
    j.loop_error = seam_error + j.level_between(kHeadEnd, kTailStart);
    j.error = j.before[kBefore] + entered + j.loop_error;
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
    // Encoding goes only as far as the loop end for now. The level has its own buffer, so the
    // caller's first e codes are written only once the whole result is known to be good.
    uint8_t *level = static_cast<uint8_t *>(malloc(size_t(e)));
    if (!level) return NIBWELL_ERR_NOMEM;
    int32_t st[2];
    int32_t result =
        nibwell_encode(&encoder, samples, nullptr, e, predictor, step_index, level, st, nullptr);
    if (result != NIBWELL_OK) {
        if (result == NIBWELL_ERR_ARG && report) report->reason = "the encoder was refused";
        free(level);
        return result;
    }
    Job j(samples, s, e, State{predictor, step_index}, options, level);

    // Across the seam where it applies; at the end where it does not, or
    // when the samples before the loop cannot reach the seam's state.
    const bool seam = (options.methods & kAcrossSeam) && (s > 0 || options.free_start);
    int32_t method = seam ? kAcrossSeam : kAtEnd;
    if (seam) {
        result = close_across_seam(j);
        // Only an unreachable state leads to the other method; a lack of memory is passed on. The
        // failed attempt's stretches must be dropped, or the end's stretch would be added behind
        // them.
        if (result == NIBWELL_ERR_ARG && (options.methods & kAtEnd)) {
            j.forget();
            method = kAtEnd;
        }
    }
    if (method == kAtEnd) result = close_at_end(j);
    // A seam that costs much of the loop's error is most often a jump in the
    // signal that settles slowly: longer stretches on each side let it.
    const double level_loop = j.level_between(kStart, kEnd);
    Options longer = options;
    // The steps are 128 * 4 = 512 and 128 * 16 = 2048 samples.
    const int64_t ladder[] = {kLanding * 4, kLanding * 16};
    for (const int64_t landing : ladder) {
        // Tested again at each step, with the best closing so far. If retry_loss were 2 and the
        // level's loop error 100, a closing at 150 would end the search and one at 250 would go
        // on.
        if (method != kAcrossSeam || result != NIBWELL_OK || options.retry_loss <= 0 ||
            j.loop_error <= level_loop * options.retry_loss)
            break;
        if (landing <= options.landing) continue;
        longer.landing = landing;
        // A fresh job, since the points and their states depend on the landing; the level is
        // shared and not encoded again.
        Job k(samples, s, e, State{predictor, step_index}, longer, level);
        const int32_t again = close_across_seam(k);
        // Running out of memory fails the whole call, while a longer stretch that cannot land just
        // leaves the earlier closing in place.
        if (again == NIBWELL_ERR_NOMEM) result = again;
        if (again == NIBWELL_OK && k.loop_error < j.loop_error) j.adopt(k);
    }
    // Never met for loops of kMinLoop or more.
    if (result == NIBWELL_ERR_ARG && report) report->reason = "no codes close this loop";

    // If the loop ends the stream, its closing state is also the final state; otherwise the next
    // call replaces it.
    int32_t final_state[2] = {j.loop_state.p, j.loop_state.i};
    if (result == NIBWELL_OK && count > e)
        result = nibwell_encode(&encoder, samples + e, nullptr, count - e, j.loop_state.p,
                                j.loop_state.i, codes + e, final_state, nullptr);
    if (result == NIBWELL_OK) {
        // The level goes in first and the stretches over it; the other order would wipe them out.
        memcpy(codes, level, size_t(e));
        for (int k = 0; k < j.used; ++k)
            memcpy(codes + j.changed[k].start, j.stretch[k], size_t(j.changed[k].length));
        state_out[0] = final_state[0];
        state_out[1] = final_state[1];
    }
    if (result == NIBWELL_OK && report) {
        Report &r = *report;
        r.loop_state[0] = j.loop_state.p;
        r.loop_state[1] = j.loop_state.i;
        r.start_state[0] = j.start_state.p;
        r.start_state[1] = j.start_state.i;
        r.method = method;
        // The stretches were added in stream order: before, head, tail.
        for (int k = 0; k < 3; ++k) r.changed[k] = k < j.used ? j.changed[k] : Stretch{0, 0};
        r.loop_error = j.loop_error;
        r.error = j.error;
        // Still correct after adopt, since the loop's start and end do not depend on the landing.
        r.level_loop_error = j.level_between(kStart, kEnd);
        r.level_error = j.before[kEnd];
        r.reason = nullptr;
    }
    free(level);
    return result;
}

}  // namespace nibwell_toolkit::loop
