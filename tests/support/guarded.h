// Output arrays with guard elements on both sides, to see a write past the stated size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace nwtest {

constexpr int kGuard = 8;
constexpr int16_t kSentinel = 0x5A5A;

// The guard value of an element type: every byte 0x5A, which is no code
// (above 15), no plausible sample and, as a double, a huge finite number.
template <typename T>
T guard_value() {
    T v;
    std::memset(&v, 0x5A, sizeof v);
    return v;
}

// body() is what the library gets; the guards must keep their value.
template <typename T = int16_t>
struct guarded {
    std::vector<T> v;
    explicit guarded(size_t n) : v(n + 2 * kGuard, guard_value<T>()) {}
    T *body() { return v.data() + kGuard; }
    std::vector<T> inside() const { return {v.begin() + kGuard, v.end() - kGuard}; }
    bool guards_intact() const {
        const T g = guard_value<T>();
        for (int i = 0; i < kGuard; ++i)
            if (std::memcmp(&v[i], &g, sizeof g) != 0 ||
                std::memcmp(&v[v.size() - 1 - i], &g, sizeof g) != 0)
                return false;
        return true;
    }
};

}  // namespace nwtest
