// Shared pieces of the fuzz targets: a reader over the fuzz bytes, the oracle
// check, and the value shapes (16-bit, extreme, raw) the inputs are drawn in.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

// A failed oracle is a crash to libFuzzer and a failed test to the replay driver.
#define FUZZ_CHECK(cond)                                                                   \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "%s:%d: oracle failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

namespace nwfuzz {

// Reads the fuzz input front to back; past its end every read gives zeros, so
// any input, however short, is a complete call.
class reader {
  public:
    reader(const uint8_t *data, size_t size) : p_(data), n_(size) {}
    size_t left() const { return n_; }
    uint8_t byte() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    template <class T>
    T take() {
        unsigned char b[sizeof(T)];
        for (auto &c : b) c = byte();
        T v;
        std::memcpy(&v, b, sizeof v);
        return v;
    }

    // A 32-bit value shaped by a selector byte: mostly 16-bit PCM, sometimes
    // just beyond it, sometimes anywhere in 32 bits.
    int32_t sample() {
        const uint8_t sel = byte();
        switch (sel >> 5) {
            case 0:
                return sel & 1 ? 32767 + (sel >> 1 & 15) : -32768 - (sel >> 1 & 15);
            case 1:
                return take<int32_t>();
            case 2: {
                static const int32_t extreme[8] = {INT32_MIN,     INT32_MAX, 32768,      -32769,
                                                   INT32_MIN + 1, 1 << 30,   -(1 << 30), 0};
                return extreme[sel & 7];
            }
            default:
                return take<int16_t>();
        }
    }

    // A step index: nearly always 0 .. 88, sometimes any 32-bit value.
    int32_t step_index() {
        const uint8_t sel = byte();
        if (sel < 240) return byte() % 89;
        static const int32_t bad[4] = {89, -1, INT32_MIN, INT32_MAX};
        return sel < 248 ? bad[sel & 3] : take<int32_t>();
    }

    // A weight: ordinary values, zero, negative, NaN, infinities, raw bits.
    double weight() {
        const uint8_t sel = byte();
        switch (sel >> 4) {
            case 0:
                return 0.0;
            case 1:
                return -1.0 - (sel & 15) / 4.0;
            case 2:
                return sel & 1 ? std::numeric_limits<double>::quiet_NaN() : -0.0;
            case 3:
                return sel & 1 ? std::numeric_limits<double>::infinity()
                               : -std::numeric_limits<double>::infinity();
            case 4:
                return take<double>();
            case 5:
                return (sel & 15) * 1e300;
            default:
                return 1.0 + (sel & 15) / 8.0;
        }
    }

  private:
    const uint8_t *p_;
    size_t n_;
};

inline bool in16(int64_t v) {
    return v >= -32768 && v <= 32767;
}
inline int64_t clamp16(int64_t v) {
    return v > 32767 ? 32767 : (v < -32768 ? -32768 : v);
}

}  // namespace nwfuzz
