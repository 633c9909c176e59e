// The IMA ADPCM code tables, built once per process, and the searches on them.
#pragma once

#include <atomic>
#include <cstdint>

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

// One integer per coder state: predictor order first, then step index.
// Valid for predictors in -32768 .. 32767 (0 .. 5832703).
inline int32_t state_key(int32_t predictor, int32_t step_index) {
    return predictor * 89 + step_index + 2916352;
}

inline int32_t clamp_sample(int32_t v) {
    return v > 32767 ? 32767 : (v < -32768 ? -32768 : v);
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
