// Decoding of headerless streams in either nibble order, and of one
// channel's codes from any state.
#include <stdint.h>
#include <stdlib.h>

#include "ima_step.h"
#include "nibwell_host.h"

namespace nibwell_toolkit {
namespace {

// Decodes raw 4-bit codes to 16-bit PCM, either as a whole mono or stereo stream or as one code
// per byte from a given state. The stream path checks the layout, derives the frame count from the
// byte length, checks the output capacity and only then decodes, through a temporary buffer unless
// the stream is low-nibble mono. The single-channel path needs no layout and hands back its final
// state.
bool raw_layout(const nibwell_layout *l) {
    if (l == nullptr || l->form != NIBWELL_FORM_RAW || l->channels < 1 || l->channels > 2 ||
        (l->nibbles != NIBWELL_NIBBLES_LOW && l->nibbles != NIBWELL_NIBBLES_HIGH) ||
        l->block_align != 0 || l->pad_last != 0)
        return false;
    for (int32_t v : l->reserved)
        if (v != 0) return false;
    return true;
}

}  // namespace
}  // namespace nibwell_toolkit

extern "C" int64_t nibwell_raw_frames(const nibwell_layout *layout, int64_t length) {
    // The upper bound keeps 2 * length from overflowing. A byte holds two codes, so 5 bytes give
    // 10 mono frames or 5 stereo ones.
    if (!nibwell_toolkit::raw_layout(layout) || length < 0 || length > INT64_MAX / 2)
        return NIBWELL_ERR_ARG;
    return layout->channels == 1 ? 2 * length : length;
}

// The module's decoder reads the low-nibble layouts, and reads them fast; a
// high-nibble stream is handed to it with each byte's halves swapped (mono),
// or with its channels swapped (stereo, where channel 0 sits in the high half).
extern "C" int32_t nibwell_raw_decode(const nibwell_layout *layout, const uint8_t *data,
                                      int64_t length, int16_t *out, int64_t capacity) {
    using namespace nibwell_toolkit;
    const int64_t frames = nibwell_raw_frames(layout, length);
    if (frames < 0) return (int32_t)frames;
    if (capacity < frames) return NIBWELL_ERR_SPACE;
    if (length == 0) return NIBWELL_OK;
    const bool high = layout->nibbles == NIBWELL_NIBBLES_HIGH;
    if (layout->channels == 1 && !high) return ima_pc_decode(data, length, IMA_PC_MONO, out);
    // The stereo buffer takes four bytes per input byte, so this keeps its size within size_t
    // where that is narrower than 64 bits.
    if ((uint64_t)length > SIZE_MAX / 4) return NIBWELL_ERR_NOMEM;
    if (layout->channels == 1) {
        uint8_t *swapped = static_cast<uint8_t *>(malloc((size_t)length));
        if (swapped == nullptr) return NIBWELL_ERR_NOMEM;
        // The cast drops the bits shifted past the low byte: 0xA3 becomes 0x3A.
        for (int64_t k = 0; k < length; ++k) swapped[k] = (uint8_t)(data[k] << 4 | data[k] >> 4);
        const int32_t r = ima_pc_decode(swapped, length, IMA_PC_MONO, out);
        free(swapped);
        return r;
    }
    int16_t *planar = static_cast<int16_t *>(malloc((size_t)length * 2 * sizeof(int16_t)));
    if (planar == nullptr) return NIBWELL_ERR_NOMEM;
    const int32_t r = ima_pc_decode(data, length, IMA_PC_STEREO, planar);
    // The buffer holds the low-nibble channel's samples, then the high-nibble channel's. With
    // length 3 and high order, channel 0 is read from planar + 3 and channel 1 from planar.
    const int16_t *first = planar + (high ? length : 0), *second = planar + (high ? 0 : length);
    for (int64_t k = 0; r == NIBWELL_OK && k < length; ++k) {
        out[2 * k] = first[k];
        out[2 * k + 1] = second[k];
    }
    free(planar);
    return r;
}

extern "C" int32_t nibwell_decode(const uint8_t *codes, int64_t count, int32_t predictor,
                                  int32_t step_index, int16_t *out, int32_t *state_out) {
    using namespace nibwell_toolkit;
    // The unsigned cast turns a negative index into a huge value, so one comparison rejects both
    // ends.
    if (predictor < -32768 || predictor > 32767 || uint32_t(step_index) > kMaxStepIndex)
        return NIBWELL_ERR_ARG;
    int32_t p = predictor, i = step_index;
    for (int64_t t = 0; t < count; ++t) {
        decode_code(p, i, codes[t] & 15u);
        out[t] = (int16_t)p;
    }
    // Passing these two values back with the next codes continues the stream; a count of 0 returns
    // the starting state.
    state_out[0] = p;
    state_out[1] = i;
    return NIBWELL_OK;
}
