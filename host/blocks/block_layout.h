// One channel's part of an IMA ADPCM or Xbox ADPCM block: the 4-byte header
// of every channel first, then 4-byte words of eight codes interleaved by
// channel, low nibble first.
#ifndef NIBWELL_TOOLKIT_BLOCK_LAYOUT_H
#define NIBWELL_TOOLKIT_BLOCK_LAYOUT_H

#include <stdint.h>
#include <string.h>

namespace nibwell_toolkit {

inline uint8_t *channel_header(uint8_t *block, int32_t channel) {
    return block + 4 * channel;
}

inline int64_t code_byte(int32_t channels, int32_t channel, int64_t k) {
    return 4 * (int64_t)channels + 4 * ((k / 8) * channels + channel) + (k % 8) / 2;
}

// Writes channel `channel`'s header and its `words` words; codes past n are 0
// (the never-decoded last position of an Xbox block).
inline void write_channel(uint8_t *block, int32_t channels, int32_t channel, int32_t first,
                          int32_t step_index, const uint8_t *codes, int64_t n, int64_t words) {
    uint8_t *h = channel_header(block, channel);
    h[0] = (uint8_t)((uint32_t)first & 0xFF);
    h[1] = (uint8_t)(((uint32_t)first >> 8) & 0xFF);
    h[2] = (uint8_t)step_index;
    h[3] = 0;
    uint8_t *word = block + 4 * channels + 4 * channel;
    for (int64_t w = 0; w < words; ++w, word += 4 * channels) {
        const uint8_t *c = codes + 8 * w;
        if (8 * w + 8 <= n) {
            // Eight codes a 64-bit load: each even byte takes its odd
            // neighbour as high nibble, then the even bytes close up.
            uint64_t v;
            memcpy(&v, c, 8);
            v &= 0x0F0F0F0F0F0F0F0Full;
            v = (v | (v >> 4)) & 0x00FF00FF00FF00FFull;
            v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
            v |= v >> 16;
            for (int b = 0; b < 4; ++b) word[b] = (uint8_t)(v >> (8 * b));
            continue;
        }
        for (int b = 0; b < 4; ++b) {
            const int64_t k = 8 * w + 2 * b;
            const uint32_t lo = k < n ? c[2 * b] & 15u : 0u;
            const uint32_t hi = k + 1 < n ? c[2 * b + 1] & 15u : 0u;
            word[b] = (uint8_t)(lo | (hi << 4));
        }
    }
}

inline uint32_t read_code(const uint8_t *block, int32_t channels, int32_t channel, int64_t k) {
    const uint8_t b = block[code_byte(channels, channel, k)];
    return (k & 1) ? (uint32_t)(b >> 4) : (uint32_t)(b & 15);
}

}  // namespace nibwell_toolkit

#endif
