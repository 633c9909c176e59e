// Packing helpers: one-code-per-byte streams into the stored nibble layouts.
#include "nibwell_host.h"

// Packs 4-bit codes two to a byte, low nibble first, ignoring each input byte's upper bits. Mono
// pairs successive codes, stereo pairs left with right, and the block form interleaves four-byte
// words by channel after its headers.
extern "C" void nibwell_pack_mono(const uint8_t *codes, int64_t n, uint8_t *out) {
    int64_t k = 0;
    for (; k + 1 < n; k += 2) out[k / 2] = (uint8_t)((codes[k] & 15) | ((codes[k + 1] & 15) << 4));
    // An odd count leaves the last high nibble 0: n = 3 fills two bytes.
    if (k < n) out[k / 2] = (uint8_t)(codes[k] & 15);
}

extern "C" void nibwell_pack_stereo(const uint8_t *left, const uint8_t *right, int64_t n,
                                    uint8_t *out) {
    for (int64_t k = 0; k < n; ++k) out[k] = (uint8_t)((left[k] & 15) | ((right[k] & 15) << 4));
}

// Reads 63 consecutive codes per channel and writes 36 * channels bytes.
extern "C" void nibwell_pack_xbox_block(int32_t channels, const int16_t *first_samples,
                                        const int32_t *step_indices, const uint8_t *codes,
                                        uint8_t *out) {
    for (int32_t j = 0; j < channels; ++j) {
        const uint16_t p = (uint16_t)first_samples[j];
        out[4 * j] = (uint8_t)(p & 0xFF);
        out[4 * j + 1] = (uint8_t)(p >> 8);
        out[4 * j + 2] = (uint8_t)step_indices[j];
        out[4 * j + 3] = 0;
    }
    // Word w of channel j holds code positions 8w + 1 .. 8w + 8; position 64,
    // the last nibble, is never decoded and is written as 0.
    for (int32_t w = 0; w < 8; ++w) {
        for (int32_t j = 0; j < channels; ++j) {
            const uint8_t *c = codes + 63 * j + 8 * w;
            // With two channels, word 1 of channel 1 reads from codes + 71 and lands at out + 20.
            uint8_t *word = out + 4 * channels + 4 * (w * channels + j);
            for (int32_t b = 0; b < 4; ++b) {
                const uint8_t lo = c[2 * b] & 15;
                // The test also prevents a read of c[7], which here is the next channel's first
                // code or lies past the end.
                const uint8_t hi = (w == 7 && b == 3) ? 0 : (c[2 * b + 1] & 15);
                word[b] = (uint8_t)(lo | (hi << 4));
            }
        }
    }
}
