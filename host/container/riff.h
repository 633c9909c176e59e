// Little-endian fields of RIFF files, read and written byte by byte.
#ifndef NIBWELL_TOOLKIT_RIFF_H
#define NIBWELL_TOOLKIT_RIFF_H

#include <stdint.h>

namespace nibwell_toolkit {

// Shifting single bytes together works at any alignment and on hosts of either byte order.
inline uint32_t get_u16(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8);
}
inline uint32_t get_u32(const uint8_t *p) {
    // The cast comes before the shift because a byte of 0x80 or more, promoted to int, would reach
    // the sign bit.
    return get_u16(p) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline void put_u16(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
inline void put_u32(uint8_t *p, uint32_t v) {
    // put_u16 drops the bits above 16, so v can be passed whole: 0x12345678 is stored as 78 56 34
    // 12.
    put_u16(p, v);
    put_u16(p + 2, v >> 16);
}
inline uint64_t get_u64(const uint8_t *p) {
    return get_u32(p) | ((uint64_t)get_u32(p + 4) << 32);
}
inline void put_u64(uint8_t *p, uint64_t v) {
    put_u32(p, (uint32_t)v);
    put_u32(p + 4, (uint32_t)(v >> 32));
}
inline void put_tag(uint8_t *p, const char *tag) {
    // Copies exactly four characters and no terminator, so short names need their trailing space.
    p[0] = (uint8_t)tag[0], p[1] = (uint8_t)tag[1], p[2] = (uint8_t)tag[2], p[3] = (uint8_t)tag[3];
}
inline bool same_tag(const uint8_t *p, const char *tag) {
    return p[0] == (uint8_t)tag[0] && p[1] == (uint8_t)tag[1] && p[2] == (uint8_t)tag[2] &&
           p[3] == (uint8_t)tag[3];
}

}  // namespace nibwell_toolkit

#endif
