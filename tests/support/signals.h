// Deterministic test signals shared by the unit, fuzz and thread tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace nwtest {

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

// Byte streams that climb to the rails and sit there, and random ones.
inline std::vector<uint8_t> coded_bytes(uint32_t seed, size_t n) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(n);
    for (size_t k = 0; k < n;) {
        const size_t run = 1 + rng() % 40;
        const uint8_t pick[] = {0x77, 0xFF, 0x7F, 0xF7, 0x00, 0x88};
        const bool random = rng() % 2;
        const uint8_t v = pick[rng() % 6];
        for (size_t j = 0; j < run && k < n; ++j, ++k)
            b[k] = random ? static_cast<uint8_t>(rng()) : v;
    }
    return b;
}

}  // namespace nwtest
