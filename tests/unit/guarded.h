// Decoder output with guard elements on both sides, to see writes past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nwtest {

constexpr int kGuard = 8;
constexpr int16_t kSentinel = 0x5A5A;

// body() is what the decoder gets; the guards must keep kSentinel.
struct guarded {
    std::vector<int16_t> v;
    explicit guarded(size_t n) : v(n + 2 * kGuard, kSentinel) {}
    int16_t *body() { return v.data() + kGuard; }
    std::vector<int16_t> inside() const { return {v.begin() + kGuard, v.end() - kGuard}; }
    bool guards_intact() const {
        for (int g = 0; g < kGuard; ++g)
            if (v[g] != kSentinel || v[v.size() - 1 - g] != kSentinel) return false;
        return true;
    }
};

}  // namespace nwtest
