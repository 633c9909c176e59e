// The toolkit's decoders of block and stream data, on a table of each step
// index's sixteen moves, so that a code costs two reads and a clamp.
#include "blocks/block_decode.h"

#include <stdlib.h>
#include <string.h>

#include "blocks/block_layout.h"
#include "ima_step.h"

namespace nibwell_toolkit {
namespace {

// Each step index's row of sixteen moves; a row is named by its offset
// (index * 16), so that the next row is one read away.
constexpr int32_t kRow = 16;

// Both arrays are indexed by row + code, where row is the step index times 16: index 2 with code 5
// is entry 37. next holds row offsets rather than step indices, so channel_state::step can use
// what it reads without multiplying.
struct decode_table {
    int32_t delta[(kMaxStepIndex + 1) * kRow];
    uint16_t next[(kMaxStepIndex + 1) * kRow];
};

constexpr decode_table make_table() {
    decode_table t{};
    for (int32_t i = 0; i <= kMaxStepIndex; ++i)
        for (uint32_t c = 0; c < 16; ++c) {
            t.delta[i * kRow + c] = code_delta(i, c);
            t.next[i * kRow + c] = (uint16_t)(next_step_index(i, c) * kRow);
        }
    return t;
}

// Being constexpr, the table is built at compile time and needs no initialisation call or locking
// between threads.
constexpr decode_table kTable = make_table();

// A channel's decoder state as the loops hold it.
struct channel_state {
    int32_t p;
    uint32_t row;
    int16_t step(uint32_t code) {
        // The move is read from the row in force before this code; row itself advances only
        // afterwards, as both reads need the old one.
        int32_t v = p + kTable.delta[row + code];
        // Clipping is rare: a branch the predictor learns beats a clamp in
        // the chain from one code to the next.
        if (__builtin_expect((uint32_t)v + 32768u > 65535u, 0)) v = v < 0 ? -32768 : 32767;
        p = v;
        row = kTable.next[row + code];
        return (int16_t)v;
    }
};

inline channel_state start(int32_t predictor, int32_t step_index) {
    return channel_state{predictor, (uint32_t)(step_index * kRow)};
}

constexpr int64_t kXboxBlockSamples = IMA_XBOX_BLOCK_SAMPLES;

}  // namespace

// After the headers, each further 4 * channels bytes give every channel one word of eight codes,
// and the 1 is the header's own sample. A stereo block of 20 bytes has 12 bytes after its headers,
// so one whole word each and 9 frames; the 4 bytes left over are ignored.
int64_t ima_block_frames(int64_t bytes, int32_t channels) {
    const int64_t header = 4 * (int64_t)channels;
    return bytes < header ? 0 : 1 + 8 * ((bytes - header) / header);
}

void decode_ima_block(const uint8_t *block, int32_t channels, int64_t n, int16_t *out) {
    // Words are rounded up, as the last may be used in part: n = 10 leaves 9 codes and takes 2
    // words. For n of 0 or 1 this is 0 and no code is read.
    const int64_t words = (n - 1 + 7) / 8;
    for (int32_t j = 0; j < channels; ++j) {
        const uint8_t *h = block + 4 * j;
        const int32_t first = (int16_t)(uint16_t)(h[0] | (h[1] << 8));
        // A stored index above the maximum is clamped, as it would otherwise select a row beyond
        // the table.
        channel_state c = start(first, h[2] > kMaxStepIndex ? kMaxStepIndex : h[2]);
        int16_t *o = out + j;
        if (n > 0) o[0] = (int16_t)first;
        o += channels;
        int64_t left = n - 1;
        // A channel's words lie 4 * channels bytes apart, after all the headers.
        const uint8_t *word = block + 4 * channels + 4 * j;
        for (int64_t w = 0; w < words; ++w, word += 4 * channels) {
            if (left >= 8) {
                for (int b = 0; b < 4; ++b) {
                    o[0] = c.step(word[b] & 15u);
                    o[channels] = c.step(word[b] >> 4);
                    o += 2 * channels;
                }
                left -= 8;
                continue;
            }
            // Only the last word can get here: fewer than eight codes are wanted, and out must not
            // be written past frame n.
            for (int64_t k = 0; k < left; ++k, o += channels)
                *o = c.step((k & 1) ? word[k / 2] >> 4 : word[k / 2] & 15u);
            left = 0;
        }
    }
}

namespace {

// The loops of decode_raw_bytes, with the nibble order fixed at compile time.
template <bool High>
int64_t raw_stereo(raw_state *state, const uint8_t *data, int64_t n, int64_t frames, int16_t *out) {
    // With High, channel 0 sits in the upper four bits of each byte and channel 1 in the lower;
    // otherwise the reverse.
    constexpr uint32_t sa = High ? 4 : 0, sb = High ? 0 : 4;
    channel_state a = start(state[0].predictor, state[0].step_index);
    channel_state b = start(state[1].predictor, state[1].step_index);
    const int64_t m = n < frames ? n : frames;
    // The two channels are independent chains, so their steps overlap.
    for (int64_t k = 0; k < m; ++k) {
        const uint32_t v = data[k];
        out[2 * k] = a.step((v >> sa) & 15u);
        out[2 * k + 1] = b.step((v >> sb) & 15u);
    }
    // Bytes beyond the wanted frames are still stepped through, so that the saved state follows
    // all n bytes.
    for (int64_t k = m; k < n; ++k) {
        const uint32_t v = data[k];
        a.step((v >> sa) & 15u);
        b.step((v >> sb) & 15u);
    }
    // Dividing the row offset by kRow gives back the plain step index that the next call's start()
    // expects.
    state[0] = raw_state{a.p, (int32_t)(a.row / kRow)};
    state[1] = raw_state{b.p, (int32_t)(b.row / kRow)};
    return m;
}

template <bool High>
int64_t raw_mono(raw_state *state, const uint8_t *data, int64_t n, int64_t frames, int16_t *out) {
    constexpr uint32_t first = High ? 4 : 0, second = High ? 0 : 4;
    channel_state c = start(state[0].predictor, state[0].step_index);
    // Bytes whose two samples are both wanted. With frames = 5 and n = 4 this is 2, and the tail
    // loop writes the fifth sample from byte 2.
    const int64_t whole = frames / 2 < n ? frames / 2 : n;
    for (int64_t k = 0; k < whole; ++k) {
        const uint32_t b = data[k];
        out[2 * k] = c.step((b >> first) & 15u);
        out[2 * k + 1] = c.step((b >> second) & 15u);
    }
    int64_t written = 2 * whole;
    for (int64_t k = whole; k < n; ++k) {
        const uint32_t b = data[k];
        const int16_t a = c.step((b >> first) & 15u);
        // This takes the odd last frame, if there is one. The byte's second sample is never wanted
        // here, but its step still moves the state.
        if (written < frames) out[written++] = a;
        c.step((b >> second) & 15u);
    }
    state[0] = raw_state{c.p, (int32_t)(c.row / kRow)};
    return written;
}

}  // namespace

// The nibble order is chosen once here instead of per byte. Any channel count other than 2 takes
// the mono loop, and any order other than NIBWELL_NIBBLES_HIGH is read low nibble first.
int64_t decode_raw_bytes(raw_state *state, int32_t channels, int32_t nibbles, const uint8_t *data,
                         int64_t n, int64_t frames, int16_t *out) {
    const bool high = nibbles == NIBWELL_NIBBLES_HIGH;
    if (channels == 2)
        return high ? raw_stereo<true>(state, data, n, frames, out)
                    : raw_stereo<false>(state, data, n, frames, out);
    return high ? raw_mono<true>(state, data, n, frames, out)
                : raw_mono<false>(state, data, n, frames, out);
}

int32_t xbox_runs_init(xbox_runs *x, int32_t channels) {
    *x = xbox_runs{};
    x->channels = channels;
    // One block more than a run, as room for the repeated block in front.
    const size_t blocks = (size_t)kXboxRunBlocks + 1;
    x->stage = static_cast<uint8_t *>(malloc(blocks * IMA_XBOX_BLOCK_BYTES * (size_t)channels));
    x->planar = static_cast<int16_t *>(
        malloc(blocks * kXboxBlockSamples * (size_t)channels * sizeof(int16_t)));
    if (!x->stage || !x->planar) {
        xbox_runs_release(x);
        return NIBWELL_ERR_NOMEM;
    }
    return NIBWELL_OK;
}

// Clears only the pointers, so a second release does nothing; the counters in stats stay readable.
void xbox_runs_release(xbox_runs *x) {
    free(x->stage), free(x->planar);
    x->stage = nullptr;
    x->planar = nullptr;
}

void xbox_decode_run(xbox_runs *x, const uint8_t *data, int64_t blocks, int64_t frames,
                     int16_t *out) {
    const int32_t ch = x->channels;
    const int64_t block_bytes = (int64_t)IMA_XBOX_BLOCK_BYTES * ch;
    const int64_t back = x->have_last ? 1 : 0;
    // The new blocks go behind the kept one, if there is one. More than kXboxRunBlocks blocks
    // would overrun the stage.
    memcpy(x->stage + back * block_bytes, data, (size_t)(blocks * block_bytes));
    const int64_t decoded = back + blocks;
    ima_xbox_stats s;
    ima_xbox_decode(x->stage, decoded * block_bytes, ch, x->planar, &s);  // ch checked at create
    ima_xbox_stats &t = x->stats;
    // The repeated block was counted in the run before. Discontinuities need no such correction,
    // because the seam ahead of the repeated block is not part of this input.
    t.blocks += s.blocks - back;
    t.clamped_indices += s.clamped_indices;
    t.reserved_nonzero += s.reserved_nonzero;
    t.discontinuities += s.discontinuities;
    if (back) {
        for (int32_t j = 0; j < ch; ++j) {
            // Stage still begins with the repeated block, so its headers show what it added: byte
            // 2 is the step index, byte 3 the reserved byte.
            t.clamped_indices -= x->stage[4 * j + 2] > kMaxStepIndex;
            t.reserved_nonzero -= x->stage[4 * j + 3] != 0;
        }
    }
    // The planar output holds one channel after another, each decoded * 64 samples long. With a
    // repeated block and 3 new ones the stride is 256, so channel 1's new samples begin at 256 +
    // 64 = 320.
    const int64_t stride = decoded * kXboxBlockSamples;
    for (int32_t j = 0; j < ch && frames > 0; ++j) {
        const int16_t *from = x->planar + j * stride + back * kXboxBlockSamples;
        int16_t *to = out + j;
        for (int64_t k = 0; k < frames; ++k) to[k * ch] = from[k];
    }
    // The last block of this run leads the next one.
    memmove(x->stage, x->stage + (decoded - 1) * block_bytes, (size_t)block_bytes);
    // From here on each run has a block in front, so one xbox_runs must be fed consecutive runs of
    // the same stream.
    x->have_last = true;
}

}  // namespace nibwell_toolkit
