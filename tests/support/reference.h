// Plain references over ima_ref.h's own IMA tables: the oracles of the unit and fuzz tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ima_ref.h"
#include "nibwell.h"
#include "signals.h"

namespace nwtest {

inline int32_t ref_delta(int32_t i, int c) {
    return nwtest_ref_delta(i, c);
}
inline int32_t ref_next_index(int32_t i, int c) {
    return nwtest_ref_next_index(i, c);
}
inline int32_t ref_clamp16(int64_t v) {
    return nwtest_ref_clamp16(v);
}

// The codes of each step index by ascending delta, the lower code first
// among equal deltas: the order the greedy rule brackets a difference in.
struct ref_sorted_rows {
    int code[89][16];
    ref_sorted_rows() {
        for (int i = 0; i < 89; ++i) {
            for (int c = 0; c < 16; ++c) code[i][c] = c;
            std::stable_sort(code[i], code[i] + 16,
                             [i](int a, int b) { return ref_delta(i, a) < ref_delta(i, b); });
        }
    }
};

// The code ima_greedy takes for sample x from (predictor, step_index): of the
// two sorted positions around x - predictor (the count of deltas below it,
// and the one before), the one whose clamped reconstruction is nearer x, the
// one before on a tie. Any 32-bit sample and predictor; exact in 64 bits.
inline int ref_greedy_code(int64_t x, int64_t predictor, int32_t step_index) {
    static const ref_sorted_rows rows;
    const int *order = rows.code[step_index];
    int pos = 0;
    while (pos < 16 && ref_delta(step_index, order[pos]) < x - predictor) ++pos;
    if (pos == 0) return order[0];
    if (pos == 16) return order[15];
    const int64_t before = x - ref_clamp16(predictor + ref_delta(step_index, order[pos - 1]));
    const int64_t at = x - ref_clamp16(predictor + ref_delta(step_index, order[pos]));
    return (at < 0 ? -at : at) < (before < 0 ? -before : before) ? order[pos] : order[pos - 1];
}

// One channel's coder state; the predictor may start outside 16 bits.
struct ref_coder {
    int32_t predictor = 0, step_index = 0;
    // Decodes code c and returns the clamped sample, which is also the next predictor.
    int32_t step(int c) { return nwtest_ref_decode(&predictor, &step_index, c); }
};

struct decoded {
    std::vector<int32_t> samples;   // reconstruction after each code
    int32_t predictor, step_index;  // state after the last code
};

// Decodes one code per byte from a starting state.
inline decoded table_decode(const uint8_t *codes, int64_t n, int32_t predictor,
                            int32_t step_index) {
    ref_coder c{predictor, step_index};
    decoded d{{}, predictor, step_index};
    for (int64_t t = 0; t < n; ++t) d.samples.push_back(c.step(codes[t]));
    d.predictor = c.predictor;
    d.step_index = c.step_index;
    return d;
}

// ima_pc_decode's output for n packed bytes: mono takes the low nibble
// first; stereo is planar, low nibbles the first channel.
inline std::vector<int16_t> ref_pc_decode(const uint8_t *data, int64_t n, int layout) {
    std::vector<int16_t> out(static_cast<size_t>(n > 0 ? 2 * n : 0));
    ref_coder a, b;
    for (int64_t k = 0; k < n; ++k) {
        const int lo = data[k] & 15, hi = data[k] >> 4;
        if (layout == IMA_PC_MONO) {
            out[static_cast<size_t>(2 * k)] = static_cast<int16_t>(a.step(lo));
            out[static_cast<size_t>(2 * k + 1)] = static_cast<int16_t>(a.step(hi));
        } else {
            out[static_cast<size_t>(k)] = static_cast<int16_t>(a.step(lo));
            out[static_cast<size_t>(n + k)] = static_cast<int16_t>(b.step(hi));
        }
    }
    return out;
}

// Byte offset of code position q (1 .. 64) of channel j within an Xbox
// block of `channels` channels; the code is the high nibble when q is even.
inline int64_t xbox_code_byte(int channels, int j, int q) {
    return 4 * channels + 4 * (((q - 1) / 8) * channels + j) + ((q - 1) % 8) / 2;
}

struct xbox_reference {
    std::vector<int16_t> pcm;  // planar, channel after channel
    ima_xbox_stats stats;
};

// ima_xbox_decode done position by position: block by block, channel by
// channel, each header compared with where the channel's previous block ended.
inline xbox_reference ref_xbox_decode(const uint8_t *data, int64_t length, int channels) {
    const int64_t bytes = 36 * channels, blocks = length / bytes;
    xbox_reference r{std::vector<int16_t>(static_cast<size_t>(channels * blocks * 64)),
                     {blocks, 0, 0, 0, length % bytes}};
    std::vector<ref_coder> end(static_cast<size_t>(channels));
    for (int64_t b = 0; b < blocks; ++b) {
        const uint8_t *block = data + b * bytes;
        for (int j = 0; j < channels; ++j) {
            const uint8_t *h = block + 4 * j;
            ref_coder c{static_cast<int16_t>(h[0] | h[1] << 8), h[2]};
            if (c.step_index > 88) {
                ++r.stats.clamped_indices;
                c.step_index = 88;
            }
            if (h[3] != 0) ++r.stats.reserved_nonzero;
            ref_coder &last = end[static_cast<size_t>(j)];
            if (b > 0 && (c.predictor != last.predictor || c.step_index != last.step_index))
                ++r.stats.discontinuities;
            int16_t *out = r.pcm.data() + j * blocks * 64 + 64 * b;
            out[0] = static_cast<int16_t>(c.predictor);
            for (int q = 1; q <= 63; ++q) {
                const uint8_t v = block[xbox_code_byte(channels, j, q)];
                out[q] = static_cast<int16_t>(c.step(q % 2 ? v & 15 : v >> 4));
            }
            last = c;
        }
    }
    return r;
}

// The value at position k of the sorted values: the plain answer that every
// quantile search of the library must give.
inline double kth_by_sort(std::vector<double> a, int k) {
    std::sort(a.begin(), a.end());
    return a[static_cast<size_t>(k)];
}

}  // namespace nwtest
