// Plain references the tests check the library against.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "tables/tables.h"

namespace nwtest {

struct decoded {
    std::vector<int32_t> samples;   // reconstruction after each code
    int32_t predictor, step_index;  // state after the last code
};

// Decodes one code per byte from a starting state by table lookup alone.
inline decoded table_decode(const uint8_t *codes, int64_t n, int32_t predictor,
                            int32_t step_index) {
    nibwell::init_tables();
    decoded d{{}, predictor, step_index};
    int64_t p = predictor;
    for (int64_t t = 0; t < n; ++t) {
        const int c = codes[t];
        p += nibwell::delta_table[d.step_index][c];
        p = p > 32767 ? 32767 : (p < -32768 ? -32768 : p);
        d.samples.push_back(static_cast<int32_t>(p));
        d.step_index = nibwell::next_index_table[d.step_index][c];
    }
    d.predictor = static_cast<int32_t>(p);
    return d;
}

// Deterministic test signals: kind 0 tone sweep, 1 noise, 2 full-scale square,
// 3 silence with bursts, 4 random walk. `range` bounds the amplitude.
inline std::vector<int32_t> signal(int kind, size_t n, uint32_t seed, int32_t range = 32767) {
    std::mt19937 rng(seed);
    std::vector<int32_t> v(n);
    double phase = 0, f = 0.001 + (seed % 97) * 0.0005;
    int64_t walk = 0;
    for (size_t i = 0; i < n; ++i) {
        int64_t x = 0;
        switch (kind % 5) {
            case 0:
                phase += f * (1 + i * 1e-4);
                x = static_cast<int64_t>(range * 0.9 * __builtin_sin(phase * 6.283185307));
                break;
            case 1:
                x = static_cast<int64_t>(rng() % (2u * range + 1)) - range;
                break;
            case 2:
                x = ((i / (7 + seed % 50)) & 1) ? range : -range - (range == 32767);
                break;
            case 3:
                x = (i % 200 < 20) ? static_cast<int64_t>(rng() % (2u * range + 1)) - range : 0;
                break;
            default:
                walk += static_cast<int64_t>(rng() % 2001) - 1000;
                if (walk > range) walk = range;
                if (walk < -range) walk = -range;
                x = walk;
        }
        v[i] = static_cast<int32_t>(x);
    }
    return v;
}

}  // namespace nwtest
