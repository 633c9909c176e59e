// nibwell_encode_loop and nibwell_loop_align: the loop encoder behind the toolkit's C interface.
#include "loop/loop_encode.h"
#include "nibwell_host.h"

// Offers the loop encoder to C callers, with flags in place of options and a plain record in place
// of the internal report. The assertions stop the build if the header's loop constants and the
// encoder's drift apart. A call turns the flags into Options, runs encode_channel on one channel,
// and copies the report out field by field. The align call stands apart and moves loop points to
// where a byte of codes begins.
static_assert(nibwell_toolkit::loop::kMinLoop == NIBWELL_LOOP_MIN, "the header's shortest loop");
static_assert(nibwell_toolkit::loop::kLanding == 128, "the header's runs of 128 samples");
static_assert(nibwell_toolkit::loop::kLanding * 16 == NIBWELL_LOOP_RUN_MAX, "the longest runs");

extern "C" int32_t nibwell_encode_loop(const nibwell_encoder *encoder, const int32_t *samples,
                                       int64_t count, int32_t predictor, int32_t step_index,
                                       int64_t loop_start, int64_t loop_end, int32_t flags,
                                       uint8_t *codes, int32_t *state_out,
                                       nibwell_loop_report *report) {
    namespace lp = nibwell_toolkit::loop;
    if (!encoder || (flags & ~(NIBWELL_LOOP_FREE_START | NIBWELL_LOOP_SHORT_RUNS)) != 0) {
        if (report) report->reason = encoder ? "unknown flags" : "no encoder";
        return NIBWELL_ERR_ARG;
    }
    lp::Options options;
    options.free_start = (flags & NIBWELL_LOOP_FREE_START) != 0;
    // With a retry_loss of 0, encode_channel leaves its loop over longer stretches at the first
    // step and keeps the first closing.
    if (flags & NIBWELL_LOOP_SHORT_RUNS) options.retry_loss = 0;
    lp::Report r;
    // Set beforehand, so the copy after a refusal reads a defined pointer even if no reason was
    // stored.
    r.reason = nullptr;
    const int32_t result = lp::encode_channel(*encoder, samples, count, predictor, step_index,
                                              loop_start, loop_end, codes, state_out, &r, options);
    if (report && result == NIBWELL_ERR_ARG) report->reason = r.reason;
    if (report && result == NIBWELL_OK) {
        for (int k = 0; k < 2; ++k) {
            report->loop_state[k] = r.loop_state[k];
            report->start_state[k] = r.start_state[k];
        }
        for (int k = 0; k < 3; ++k) {
            report->changed[k][0] = r.changed[k].start;
            report->changed[k][1] = r.changed[k].length;
        }
        report->loop_error = r.loop_error;
        report->level_loop_error = r.level_loop_error;
        report->error = r.error;
        report->level_error = r.level_error;
        report->reason = nullptr;
    }
    return result;
}

extern "C" int32_t nibwell_loop_align(int32_t channels, int64_t *loop_start, int64_t *loop_end) {
    if ((channels != 1 && channels != 2) || !loop_start || !loop_end) return NIBWELL_ERR_ARG;
    // Nothing has to move for two channels, so the loop points are left as given.
    if (channels == 2) return 0;
    // Two codes a byte, the earlier in the low nibble: byte k starts at sample 2k.
    const int64_t start = *loop_start - (*loop_start & 1), end = *loop_end - (*loop_end & 1);
    // Compared before the points are overwritten. A loop from 5 to 101 becomes 4 to 100 and
    // returns 1; one from 4 to 100 returns 0.
    const int32_t moved = start != *loop_start || end != *loop_end;
    *loop_start = start;
    *loop_end = end;
    return moved;
}
