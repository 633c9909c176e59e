// The IMA ADPCM code tables, built once per process, and the searches on them.
#pragma once

#include <atomic>
#include <cstdint>

// SSE2 kernels: every x86-64 processor has it. -DNIBWELL_NO_SIMD builds the
// portable code instead, so that it can be tested on the same machine.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(NIBWELL_NO_SIMD)
#define NIBWELL_SSE2 1
#endif
#if defined(NIBWELL_SSE2)
#include <emmintrin.h>
#endif

// Hidden here as well as in the build, so that code inside the module reaches
// the tables directly rather than through the global offset table.
#if defined(__ELF__)
#pragma GCC visibility push(hidden)
#endif
namespace nibwell {

constexpr int kStepCount = 89;  // step indices 0 .. 88
constexpr int kMaxStep = 88;
constexpr int kCodeCount = 16;

extern const int32_t step_table[kStepCount];
extern const int32_t index_adjust[kCodeCount];

// Built tables, [step index][code] or [step index][sorted position].
// Written once by init_tables(), read-only afterwards.
extern int32_t delta_table[kStepCount][kCodeCount];
extern int32_t next_index_table[kStepCount][kCodeCount];
extern int32_t sorted_delta[kStepCount][kCodeCount];
extern int32_t sorted_code[kStepCount][kCodeCount];
extern int32_t sorted_next_index[kStepCount][kCodeCount];

// The greedy encoder's tables for one step index, merged so that one row
// address serves every read of a sample and the next row is a single load away.
struct alignas(64) nearest_row {
    const nearest_row *next[kCodeCount];  // &nearest_rows[sorted_next_index[i][k]]
    // Entry j (0 .. 14): floor((sorted_delta[i][j] + sorted_delta[i][j + 1]) / 2),
    // the last difference still nearer to position j than to j + 1; entry 15
    // is INT32_MAX. Ascending.
    int32_t threshold[kCodeCount];
    int32_t delta[kCodeCount];  // sorted_delta[i]
    uint8_t code[kCodeCount];   // sorted_code[i]
};
extern nearest_row nearest_rows[kStepCount];

// The decoders' tables merged by row: delta_table[i] and, for each code, the
// row of next_index_table[i][c] itself, so that the read that gives a code's
// next row is the whole chain from one code to the next (the code indexes
// both arrays directly, with no arithmetic on the row).
struct decode_row {
    int32_t delta[kCodeCount];           // delta_table[i]
    const decode_row *next[kCodeCount];  // &decode_rows[next_index_table[i][c]]
};
extern decode_row decode_rows[kStepCount];

// The beam encoder's rows for its 16-bit kernel. In rows 0 .. kBeamShortRows - 1
// every delta lies within +-32766, so a difference saturated to 16 bits is
// bracketed as the exact one would be, and a saturating 16-bit add of a delta
// to a predictor is the clamped reconstruction. Other rows hold clamped
// values and are not for that kernel.
constexpr int kBeamShortRows = 82;
struct alignas(64) beam_row {
    // sorted_delta[i][k] at positions 1 .. 13, and 32767 (below no 16-bit
    // difference) at 0, 14 and 15: the count of entries below a difference is
    // then the first of the three positions that the beam examines.
    int16_t window_below[kCodeCount];
    // Position k: the low 16 bits of sorted_delta[i][k], sorted_next_index[i][k]
    // in bits 16 .. 23 and sorted_code[i][k] in bits 24 .. 27. Zero words at
    // 16 .. 19, so that four words read from position 13 stay in the row.
    uint32_t window[kCodeCount + 4];
};
extern beam_row beam_rows[kStepCount];

// The step index whose row is row.
inline int32_t decode_step_index(const decode_row *row) {
    return static_cast<int32_t>(row - decode_rows);
}

// 0: not built, 1: being built by one thread, 2: complete.
extern std::atomic<int> table_build_state;

void build_tables_once();

inline bool tables_ready() {
    return table_build_state.load(std::memory_order_acquire) == 2;
}

// Builds the tables on the first call; every caller returns with them complete.
inline void init_tables() {
    if (!tables_ready()) build_tables_once();
}

// Number of entries of sorted_delta[i] strictly below x (0 .. 16): a
// four-level bisection plus one closing comparison, no data-dependent branch.
inline int bracket_position(int i, int32_t x) {
    const int32_t *row = sorted_delta[i];
    int p = (row[8] < x) << 3;
    p += (row[p + 4] < x) << 2;
    p += (row[p + 2] < x) << 1;
    p += (row[p + 1] < x);
    p += (row[p] < x);
    return p;
}

// Where no reconstruction of row i clamps, the sorted position that the
// greedy rule takes for the difference d (bracket_position, then the nearer of
// pos - 1 and pos, an equal error keeping pos - 1): the number of thresholds
// below d, which is the position of the first threshold not below it, since
// the row is sorted. d must lie above INT32_MIN. Takes the row's thresholds,
// for a caller that walks nearest_rows itself.
inline unsigned nearest_position_in(const int32_t *thresholds, int32_t d) {
#if defined(NIBWELL_SSE2)
    // The whole row at once: a set bit for every threshold not below d (above
    // d - 1), so the lowest set bit (entry 15 always sets one) is the count below d.
    const __m128i v = _mm_set1_epi32(d - 1);
    const __m128i *row = reinterpret_cast<const __m128i *>(thresholds);
    const __m128i a = _mm_cmpgt_epi32(_mm_load_si128(row), v);
    const __m128i b = _mm_cmpgt_epi32(_mm_load_si128(row + 1), v);
    const __m128i c = _mm_cmpgt_epi32(_mm_load_si128(row + 2), v);
    const __m128i e = _mm_cmpgt_epi32(_mm_load_si128(row + 3), v);
    const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, e));
    return static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(bytes))));
#else
    unsigned p = 0;
    for (int j = 0; j < kCodeCount; ++j) p += thresholds[j] < d;
    return p;
#endif
}

inline int nearest_position(int i, int32_t d) {
    return static_cast<int>(nearest_position_in(nearest_rows[i].threshold, d));
}

// Added to every state key so that the lowest predictor's keys start at 0.
constexpr int32_t kStateKeyOffset = 32768 * kStepCount;  // 2,916,352

// One integer per coder state: predictor order first, then step index.
// Valid for predictors in -32768 .. 32767 (0 .. 5832703).
inline int32_t state_key(int32_t predictor, int32_t step_index) {
    return predictor * kStepCount + step_index + kStateKeyOffset;
}

inline int32_t clamp_sample(int32_t v) {
    return v > 32767 ? 32767 : (v < -32768 ? -32768 : v);
}

// clamp_sample for a hot loop in which clamping is the exception: one test and
// a branch that is almost never taken, instead of two conditional moves.
inline int32_t clamp_rarely(int32_t v) {
    if (__builtin_expect(static_cast<uint32_t>(v) + 32768u > 65535u, 0)) return clamp_sample(v);
    return v;
}

inline int32_t clamp_sample64(int64_t v) {
    return v > 32767 ? 32767 : (v < -32768 ? -32768 : static_cast<int32_t>(v));
}

// x - y saturated to 32 bits: exact whenever the true difference fits, and on
// the same side of every table delta when it does not, so a bracket search on
// it gives the position that the exact difference would.
inline int32_t saturating_diff(int32_t x, int32_t y) {
    int64_t d = static_cast<int64_t>(x) - y;
    return d > INT32_MAX ? INT32_MAX : (d < INT32_MIN ? INT32_MIN : static_cast<int32_t>(d));
}

}  // namespace nibwell
#if defined(__ELF__)
#pragma GCC visibility pop
#endif
