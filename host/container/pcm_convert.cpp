// nibwell_wav_to_int16: PCM and float samples of WAV data as 16-bit ones.
#include <math.h>
#include <string.h>

#include "container/riff.h"
#include "nibwell_host.h"

namespace nibwell_toolkit {
namespace {

// Only samples beyond full scale count as clipped: a 24-bit or 32-bit
// sample just under it rounds up past 32767 without being any louder.
inline int16_t to_16(double v, int64_t *clipped) {
    const double x = v * 32768.0;
    if (!(x == x)) return 0;  // NaN carries no level
    const double r = nearbyint(x);
    if (r > 32767.0) {
        if (x >= 32768.0) ++*clipped;
        return 32767;
    }
    if (r < -32768.0) {
        ++*clipped;
        return -32768;
    }
    return (int16_t)r;
}

inline int32_t s24(const uint8_t *p) {
    const uint32_t u = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16);
    return (int32_t)(u ^ 0x800000u) - 0x800000;
}

inline double f32(const uint8_t *p) {
    const uint32_t u = get_u32(p);
    float f;
    memcpy(&f, &u, sizeof f);
    return f;
}

inline double f64(const uint8_t *p) {
    const uint64_t u = get_u64(p);
    double d;
    memcpy(&d, &u, sizeof d);
    return d;
}

}  // namespace
}  // namespace nibwell_toolkit

extern "C" int32_t nibwell_wav_to_int16(int32_t encoding, const uint8_t *bytes, int64_t samples,
                                        int16_t *out, int64_t *clipped) {
    using namespace nibwell_toolkit;
    if (samples < 0 || (samples > 0 && (!bytes || !out))) return NIBWELL_ERR_ARG;
    int64_t ignored = 0;
    int64_t *c = clipped ? clipped : &ignored;
    // Scaling by powers of two is exact in doubles, so each integer sample
    // rounds as its own value over 2^8 or 2^16.
    switch (encoding) {
        case NIBWELL_WAV_U8:
            for (int64_t i = 0; i < samples; ++i) out[i] = (int16_t)((bytes[i] - 128) * 256);
            break;
        case NIBWELL_WAV_S16:
            for (int64_t i = 0; i < samples; ++i) out[i] = (int16_t)get_u16(bytes + 2 * i);
            break;
        case NIBWELL_WAV_S24:
            for (int64_t i = 0; i < samples; ++i) out[i] = to_16(s24(bytes + 3 * i) / 8388608.0, c);
            break;
        case NIBWELL_WAV_S32:
            for (int64_t i = 0; i < samples; ++i)
                out[i] = to_16((int32_t)get_u32(bytes + 4 * i) / 2147483648.0, c);
            break;
        case NIBWELL_WAV_F32:
            for (int64_t i = 0; i < samples; ++i) out[i] = to_16(f32(bytes + 4 * i), c);
            break;
        case NIBWELL_WAV_F64:
            for (int64_t i = 0; i < samples; ++i) out[i] = to_16(f64(bytes + 8 * i), c);
            break;
        default:
            return NIBWELL_ERR_ARG;
    }
    return NIBWELL_OK;
}
