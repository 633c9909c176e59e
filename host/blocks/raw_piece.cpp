// A headerless stream's pieces: coded from the carried state, then packed.
#include "blocks/raw_piece.h"

#include "blocks/greedy_guard.h"
#include "encoder/encoder_rules.h"

namespace nibwell_toolkit {

// Codes a headerless stream in pieces that join without a break. Each channel's raw_carry begins
// at the layout's start state, and code_raw_piece reads and then replaces it, so pieces must be
// coded in stream order. raw_piece_frames sets the piece length, and pack_raw_piece merges
// finished codes into bytes, one per nibble.
raw_carry raw_start(const nibwell_layout &layout) {
    return raw_carry{layout.start_predictor, layout.start_index};
}

int64_t raw_piece_frames(const nibwell_encoder &encoder, int32_t channels) {
    const int64_t piece = NIBWELL_STREAM_RAW_PIECE;
    if (encoder.kind != NIBWELL_BEAM4) return piece;
    const int64_t chunk = encoder.chunk == 0 ? kDefaultChunk : encoder.chunk;
    // A longer chunk is cut at the piece: memory stays bounded.
    if (chunk > piece) return piece;
    // With one channel, a chunk of 5 and a piece of 18 give 3 chunks, an odd 15 frames, so a
    // fourth makes 20: the result can pass the piece.
    int64_t whole = piece / chunk;
    // One channel packs two codes a byte: a piece must end on a byte.
    if (channels == 1 && (chunk * whole) % 2) ++whole;
    return chunk * whole;
}

int32_t code_raw_piece(const nibwell_encoder &encoder, const int32_t *samples,
                       const double *weights, int64_t n, raw_carry *carry, uint8_t *codes) {
    // The end state lands here first, so a failed call leaves *carry as it was.
    int32_t state[2];
    const int32_t r = guarded(encoder)
                          ? encode_guarded_stream(encoder, samples, weights, n, carry->predictor,
                                                  carry->step_index, codes, state)
                          : nibwell_encode(&encoder, samples, weights, n, carry->predictor,
                                           carry->step_index, codes, state, nullptr);
    if (r != NIBWELL_OK) return r;
    carry->predictor = state[0];
    carry->step_index = state[1];
    return NIBWELL_OK;
}

void pack_raw_piece(int32_t channels, int32_t nibbles, const uint8_t *first, const uint8_t *second,
                    int64_t n, uint8_t *out) {
    if (nibbles == NIBWELL_NIBBLES_LOW) {
        if (channels == 1) {
            nibwell_pack_mono(first, n, out);
        } else {
            nibwell_pack_stereo(first, second, n, out);
        }
        return;
    }
    if (channels == 2) {
        for (int64_t k = 0; k < n; ++k) out[k] = (uint8_t)((first[k] & 15) << 4 | (second[k] & 15));
        return;
    }
    int64_t k = 0;
    for (; k + 1 < n; k += 2) out[k / 2] = (uint8_t)((first[k] & 15) << 4 | (first[k + 1] & 15));
    // With n = 3, k stops at 2 and the last code fills the high half of out[1].
    if (k < n) out[k / 2] = (uint8_t)((first[k] & 15) << 4);
}

}  // namespace nibwell_toolkit
