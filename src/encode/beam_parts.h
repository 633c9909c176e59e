// What the beam encoder's general path and its SIMD lanes share: sizes, numbering, trace rows.
#pragma once

#include <cstdint>
#include <cstring>

#include "tables/invariant.h"
#include "tables/tables.h"

#if defined(NIBWELL_SSE2) && defined(__GNUC__)
#include <smmintrin.h>
// The SSE4.1 kernel is compiled beside the SSE2 one and chosen at run time.
#define NIBWELL_SSE41_TARGET __attribute__((target("sse4.1")))
#endif

namespace nibwell {
namespace beam {

constexpr int kPaths = 4;
constexpr int kWindow = 3;  // sorted positions examined around the bracket
constexpr int kCandidates = kPaths * kWindow;

// Candidate k = kWindow * l + w extends path l by position w of its window,
// so that k is also the order in which the candidates are created. The SIMD
// rows hold path l's window in lanes 4 l + w instead, four lanes to a row
// (lane 4 l + 3 is no candidate); both orders rank the candidates alike.
inline int candidate_of(int path, int w) {
    NIBWELL_ASSERT(path >= 0 && path < kPaths && w >= 0 && w < kWindow);
    return path * kWindow + w;
}
constexpr int candidate_of_lane(int lane) {
    return lane - lane / 4;
}

inline int lowest_bit(unsigned m) {
    NIBWELL_ASSERT(m != 0);
#if defined(__GNUC__)
    return __builtin_ctz(m);
#else
    int k = 0;
    while (!(m & 1u)) m >>= 1, ++k;
    return k;
#endif
}

// Costs below this leave four bits for the candidate number in a 64-bit
// ranking key (cost, then creation order).
constexpr uint64_t kPackedCostLimit = uint64_t{1} << 59;

// Writes four trace bytes, entry i from bits 8 i .. 8 i + 7.
inline void store_row(uint8_t *row, uint32_t bytes) {
    for (int i = 0; i < kPaths; ++i) row[i] = static_cast<uint8_t>(bytes >> (8 * i));
}

// Reads four trace bytes, entry i into bits 8 i .. 8 i + 7, in one load.
inline uint32_t load_row(const uint8_t *row) {
    uint32_t bytes;
    std::memcpy(&bytes, row, sizeof bytes);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    bytes = __builtin_bswap32(bytes);
#endif
    return bytes;
}

}  // namespace beam
}  // namespace nibwell
