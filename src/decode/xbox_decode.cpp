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
    int32_t p;
    const decode_row *row;  // the step index, as its row of decode_rows
    int16_t *dst;           // the block's 64 output samples
    const uint8_t *words;   // the channel's word 0; word w is words[w * stride]
};

inline uint32_t load_word(const uint8_t *b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

inline void step(lane &l, unsigned c, int q) {
    l.p = clamp_rarely(l.p + l.row->delta[c]);  // delta_table[s][c]
    l.row = l.row->next[c];                     // next_index_table[s][c]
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

// Reads a channel's header into l, counts its step index and reserved byte,
// and writes the block's sample 0. The header's state is kept in head for the
// discontinuity test, which needs the end of the channel's previous block.
inline void start_lane(lane &l, const uint8_t *h, int32_t (&head)[2], header_counts &counts) {
    l.p = static_cast<int16_t>(static_cast<uint16_t>(h[0] | h[1] << 8));
    const int32_t s = h[2];
    counts.clamped += s > kMaxStep;
    const int32_t step_index = s > kMaxStep ? kMaxStep : s;
    l.row = &decode_rows[step_index];
    counts.reserved += h[3] != 0;
    head[0] = l.p;
    head[1] = step_index;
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
    // Lane i of the stream is channel i % C of block i / C. Every block
    // restarts each channel from its header, so lanes are independent chains
    // and are decoded two by two, consecutive lanes side by side: with an odd
    // channel count a pair spans two blocks, so that even a single channel
    // has a partner. Each lane's discontinuity test, in stream order, comes
    // after its pair is decoded: its predecessor is an earlier lane.
    auto set_up = [&](lane &l, int64_t b, int c, int32_t(&head)[2]) {
        const uint8_t *block = data + b * block_bytes;
        l.dst = out + c * plane + b * kBlockSamples;
        l.words = block + stride + 4 * c;
        start_lane(l, block + 4 * c, head, counts);
    };
    auto finish = [&](const lane &l, int64_t b, int c, const int32_t(&head)[2]) {
        counts.discontinuous += b > 0 && (head[0] != carried_p[c] || head[1] != carried_s[c]);
        carried_p[c] = l.p;
        carried_s[c] = decode_step_index(l.row);
    };
    int64_t b = 0;
    int c = 0;
    for (int64_t left = blocks * channels; left > 0; left -= 2) {
        int64_t b1 = b;
        int c1 = c + 1;
        if (c1 == channels) c1 = 0, ++b1;
        int32_t head[2][2];
        if (left >= 2) {
            lane l[2];
            set_up(l[0], b, c, head[0]);
            set_up(l[1], b1, c1, head[1]);
            decode_lanes(l, stride);
            finish(l[0], b, c, head[0]);
            finish(l[1], b1, c1, head[1]);
            b = b1;
            c = c1 + 1;
            if (c == channels) c = 0, ++b;
        } else {
            lane l[1];
            set_up(l[0], b, c, head[0]);
            decode_lanes(l, stride);
            finish(l[0], b, c, head[0]);
        }
    }
    stats->clamped_indices = counts.clamped;
    stats->reserved_nonzero = counts.reserved;
    stats->discontinuities = counts.discontinuous;
    return IMA_OK;
}

}  // namespace nibwell
