// Decoding of headerless streams in either nibble order, and of one
// channel's codes from any state.
#include <stdint.h>

#include "ima_step.h"
#include "nibwell_host.h"

namespace nibwell_toolkit {
namespace {

bool raw_layout(const nibwell_layout *l) {
    if (l == nullptr || l->form != NIBWELL_FORM_RAW || l->channels < 1 || l->channels > 2 ||
        (l->nibbles != NIBWELL_NIBBLES_LOW && l->nibbles != NIBWELL_NIBBLES_HIGH) ||
        l->block_align != 0 || l->pad_last != 0)
        return false;
    for (int32_t v : l->reserved)
        if (v != 0) return false;
    return true;
}

// Bytes of one channel, two codes each; `first` is the shift of the earlier one.
void decode_mono(const uint8_t *data, int64_t n, int first, int16_t *out) {
    const int second = 4 - first;
    int32_t p = 0, i = 0;
    for (int64_t k = 0; k < n; ++k) {
        decode_code(p, i, (uint32_t)(data[k] >> first) & 15);
        out[2 * k] = (int16_t)p;
        decode_code(p, i, (uint32_t)(data[k] >> second) & 15);
        out[2 * k + 1] = (int16_t)p;
    }
}

// One code of each channel a byte; `first` is the shift of channel 0's.
void decode_stereo(const uint8_t *data, int64_t n, int first, int16_t *out) {
    const int second = 4 - first;
    int32_t p0 = 0, i0 = 0, p1 = 0, i1 = 0;
    for (int64_t k = 0; k < n; ++k) {
        decode_code(p0, i0, (uint32_t)(data[k] >> first) & 15);
        decode_code(p1, i1, (uint32_t)(data[k] >> second) & 15);
        out[2 * k] = (int16_t)p0;
        out[2 * k + 1] = (int16_t)p1;
    }
}

}  // namespace
}  // namespace nibwell_toolkit

extern "C" int64_t nibwell_raw_frames(const nibwell_layout *layout, int64_t length) {
    if (!nibwell_toolkit::raw_layout(layout) || length < 0 || length > INT64_MAX / 2)
        return NIBWELL_ERR_ARG;
    return layout->channels == 1 ? 2 * length : length;
}

extern "C" int32_t nibwell_raw_decode(const nibwell_layout *layout, const uint8_t *data,
                                      int64_t length, int16_t *out, int64_t capacity) {
    using namespace nibwell_toolkit;
    const int64_t frames = nibwell_raw_frames(layout, length);
    if (frames < 0) return (int32_t)frames;
    if (capacity < frames) return NIBWELL_ERR_SPACE;
    if (length == 0) return NIBWELL_OK;
    const int first = layout->nibbles == NIBWELL_NIBBLES_LOW ? 0 : 4;
    if (layout->channels == 2) {
        decode_stereo(data, length, first, out);
    } else if (first == 0) {
        // The module's own decoder reads exactly this layout, and fast.
        return ima_pc_decode(data, length, IMA_PC_MONO, out);
    } else {
        decode_mono(data, length, first, out);
    }
    return NIBWELL_OK;
}

extern "C" int32_t nibwell_decode(const uint8_t *codes, int64_t count, int32_t predictor,
                                  int32_t step_index, int16_t *out, int32_t *state_out) {
    using namespace nibwell_toolkit;
    if (predictor < -32768 || predictor > 32767 || uint32_t(step_index) > kMaxStepIndex)
        return NIBWELL_ERR_ARG;
    int32_t p = predictor, i = step_index;
    for (int64_t t = 0; t < count; ++t) {
        decode_code(p, i, codes[t] & 15u);
        out[t] = (int16_t)p;
    }
    state_out[0] = p;
    state_out[1] = i;
    return NIBWELL_OK;
}
