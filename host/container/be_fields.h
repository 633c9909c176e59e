// Big-endian fields of CAF and AIFF-C files, read and written byte by byte,
// and the two ways they store a sample rate.
#ifndef NIBWELL_TOOLKIT_BE_FIELDS_H
#define NIBWELL_TOOLKIT_BE_FIELDS_H

#include <math.h>
#include <stdint.h>
#include <string.h>

namespace nibwell_toolkit {

inline uint32_t get_be16(const uint8_t *p) {
    return ((uint32_t)p[0] << 8) | p[1];
}
inline uint32_t get_be32(const uint8_t *p) {
    return (get_be16(p) << 16) | get_be16(p + 2);
}
inline uint64_t get_be64(const uint8_t *p) {
    return ((uint64_t)get_be32(p) << 32) | get_be32(p + 4);
}
inline void put_be16(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}
inline void put_be32(uint8_t *p, uint32_t v) {
    put_be16(p, v >> 16);
    put_be16(p + 2, v);
}
inline void put_be64(uint8_t *p, uint64_t v) {
    put_be32(p, (uint32_t)(v >> 32));
    put_be32(p + 4, (uint32_t)v);
}

// A four-character code as the 32-bit value of its big-endian bytes.
constexpr uint32_t fourcc(const char (&s)[5]) {
    return ((uint32_t)(uint8_t)s[0] << 24) | ((uint32_t)(uint8_t)s[1] << 16) |
           ((uint32_t)(uint8_t)s[2] << 8) | (uint32_t)(uint8_t)s[3];
}

// CAF's sample rate: an IEEE double.
inline void put_be_double(uint8_t *p, double v) {
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    put_be64(p, bits);
}
inline double get_be_double(const uint8_t *p) {
    const uint64_t bits = get_be64(p);
    double v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

// AIFF's sample rate: an 80-bit extended value (sign and 15-bit exponent,
// then a 64-bit mantissa with its integer bit), exact for any whole rate.
inline void put_be_extended(uint8_t *p, uint32_t rate) {
    memset(p, 0, 10);
    if (rate == 0) return;
    int32_t top = 31;
    while (!(rate >> top)) --top;
    put_be16(p, (uint32_t)(16383 + top));
    put_be64(p + 2, (uint64_t)rate << (63 - top));
}

// The value of an extended field, as a double (NaN for a NaN or infinity;
// denormals and huge exponents come out as 0 or infinity).
inline double get_be_extended(const uint8_t *p) {
    const uint32_t se = get_be16(p);
    const uint64_t mantissa = get_be64(p + 2);
    const int32_t exponent = (int32_t)(se & 0x7FFF);
    if (exponent == 0x7FFF) return NAN;
    const double v = ldexp((double)mantissa, exponent - 16383 - 63);
    return (se & 0x8000) ? -v : v;
}

}  // namespace nibwell_toolkit

#endif
