// Xbox ADPCM block decoder: each block restarts every channel from its header.
#include "xbox_decode.h"

#include "tables/tables.h"

namespace nibwell {

namespace {

constexpr int kBlockBytes = IMA_XBOX_BLOCK_BYTES;
constexpr int kBlockSamples = IMA_XBOX_BLOCK_SAMPLES;
constexpr int kMaxChannels = IMA_XBOX_MAX_CHANNELS;

// One channel's decoder within the current block.
struct lane {
    int32_t p, s;
    int16_t *dst;          // the block's 64 output samples
    const uint8_t *words;  // the channel's word 0; word w is words[w * stride]
};

inline uint32_t load_word(const uint8_t *b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

inline void step(lane &l, unsigned c, int q) {
    l.p = clamp_sample(l.p + delta_table[l.s][c]);
    l.s = next_index_table[l.s][c];
    l.dst[q] = static_cast<int16_t>(l.p);
}

// Decodes code positions 1 .. 63 of N channels side by side: their chains are
// independent, so interleaving them lets the table lookups overlap. Position
// 64 (the top nibble of word 7) is never read. Each word is loaded into a
// local before any sample is stored, since stores to out may alias data as
// far as the compiler can tell.
template <int N>
inline void decode_lanes(lane (&l)[N], int64_t stride) {
    for (int w = 0; w < 7; ++w) {
        uint32_t word[N];
        for (int n = 0; n < N; ++n) word[n] = load_word(l[n].words + w * stride);
        for (int k = 0; k < 8; ++k)
            for (int n = 0; n < N; ++n) step(l[n], (word[n] >> (4 * k)) & 15, 8 * w + k + 1);
    }
    uint32_t word[N];
    for (int n = 0; n < N; ++n) word[n] = load_word(l[n].words + 7 * stride);
    for (int k = 0; k < 7; ++k)
        for (int n = 0; n < N; ++n) step(l[n], (word[n] >> (4 * k)) & 15, 57 + k);
}

struct header_counts {
    int64_t clamped = 0, reserved = 0, discontinuous = 0;
};

// Reads channel j's header into l and writes the block's sample 0. later: the
// block is not the call's first, so the header is compared with the state in
// which the channel's previous block ended.
inline void start_lane(lane &l, const uint8_t *h, bool later, int32_t carried_p, int32_t carried_s,
                       header_counts &counts) {
    l.p = static_cast<int16_t>(static_cast<uint16_t>(h[0] | h[1] << 8));
    const int32_t s = h[2];
    counts.clamped += s > kMaxStep;
    l.s = s > kMaxStep ? kMaxStep : s;
    counts.reserved += h[3] != 0;
    counts.discontinuous += later && (l.p != carried_p || l.s != carried_s);
    l.dst[0] = static_cast<int16_t>(l.p);
}

}  // namespace

int32_t decode_xbox(const uint8_t *data, int64_t length, int32_t channels, int16_t *out,
                    ima_xbox_stats *stats) {
    if (channels < 1 || channels > kMaxChannels) return IMA_ERR_ARG;
    init_tables();
    const int64_t block_bytes = int64_t{kBlockBytes} * channels;
    // C++ division truncates toward zero and the remainder takes the sign of
    // the length, which is what the counters report for a negative length.
    const int64_t blocks = length / block_bytes;
    stats->blocks = blocks;
    stats->clamped_indices = 0;
    stats->reserved_nonzero = 0;
    stats->discontinuities = 0;
    stats->trailing_bytes = length % block_bytes;
    if (blocks <= 0) return IMA_OK;

    const int64_t plane = blocks * kBlockSamples;  // samples per channel
    const int64_t stride = 4 * int64_t{channels};  // from one word of a channel to the next
    int32_t carried_p[kMaxChannels] = {}, carried_s[kMaxChannels] = {};
    header_counts counts;
    for (int64_t b = 0; b < blocks; ++b) {
        const uint8_t *block = data + b * block_bytes;
        const bool later = b > 0;
        int j = 0;
        for (; j + 1 < channels; j += 2) {
            lane l[2];
            for (int n = 0; n < 2; ++n) {
                const int c = j + n;
                l[n].dst = out + c * plane + b * kBlockSamples;
                l[n].words = block + stride + 4 * c;
                start_lane(l[n], block + 4 * c, later, carried_p[c], carried_s[c], counts);
            }
            decode_lanes(l, stride);
            for (int n = 0; n < 2; ++n) {
                carried_p[j + n] = l[n].p;
                carried_s[j + n] = l[n].s;
            }
        }
        if (j < channels) {
            lane l[1];
            l[0].dst = out + j * plane + b * kBlockSamples;
            l[0].words = block + stride + 4 * j;
            start_lane(l[0], block + 4 * j, later, carried_p[j], carried_s[j], counts);
            decode_lanes(l, stride);
            carried_p[j] = l[0].p;
            carried_s[j] = l[0].s;
        }
    }
    stats->clamped_indices = counts.clamped;
    stats->reserved_nonzero = counts.reserved;
    stats->discontinuities = counts.discontinuous;
    return IMA_OK;
}

}  // namespace nibwell
