// Builds the code tables behind a once-only guard.
#include "tables.h"

#include <cstdint>
#include <thread>

namespace nibwell {

// Derives the lookup rows from step_table and index_adjust, one step index at a time. build_row
// first fills the rows ordered by code, then sorts the codes by delta, and from that order fills
// the sorted, greedy and beam rows, so its loops depend on their sequence. build_tables_once lets
// one caller build while others wait on table_build_state; once that reads 2, the tables are read
// without a lock.
const int32_t step_table[kStepCount] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

const int32_t index_adjust[kCodeCount] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

alignas(64) int32_t delta_table[kStepCount][kCodeCount];
alignas(64) int32_t next_index_table[kStepCount][kCodeCount];
alignas(64) int32_t sorted_delta[kStepCount][kCodeCount];
alignas(64) int32_t sorted_code[kStepCount][kCodeCount];
alignas(64) int32_t sorted_next_index[kStepCount][kCodeCount];
nearest_row nearest_rows[kStepCount];
alignas(64) decode_row decode_rows[kStepCount];
beam_row beam_rows[kStepCount];

std::atomic<int> table_build_state{0};

namespace {

void build_row(int i) {
    const int32_t s = step_table[i];
    for (int c = 0; c < kCodeCount; ++c) {
        // Shift-and-add, each shift truncating on its own: this is what the
        // decoders of the format compute, not ((2m + 1) * s) / 8.
        int32_t d = s >> 3;
        // Row 0 (s = 7), code 7: 0 + 7 + 3 + 1 = 11, where the single formula would give 13.
        if (c & 4) d += s;
        if (c & 2) d += s >> 1;
        if (c & 1) d += s >> 2;
        delta_table[i][c] = (c & 8) ? -d : d;
        int32_t n = i + index_adjust[c];
        next_index_table[i][c] = n < 0 ? 0 : (n > kMaxStep ? kMaxStep : n);
        decode_rows[i].delta[c] = delta_table[i][c];
        // Only an address is taken, so a row may point ahead to one not yet filled: code 7 of row
        // 0 leads to row 8.
        decode_rows[i].next[c] = &decode_rows[next_index_table[i][c]];
    }
    // Stable insertion sort by (delta, code).
    int32_t order[kCodeCount];
    for (int c = 0; c < kCodeCount; ++c) {
        int k = c;
        // The strict comparison keeps equal deltas in code order: in row 0, codes 0 and 8 both
        // give 0, and code 0 stays first.
        while (k > 0 && delta_table[i][order[k - 1]] > delta_table[i][c]) {
            order[k] = order[k - 1];
            --k;
        }
        order[k] = c;
    }
    for (int k = 0; k < kCodeCount; ++k) {
        sorted_code[i][k] = order[k];
        sorted_delta[i][k] = delta_table[i][order[k]];
        sorted_next_index[i][k] = next_index_table[i][order[k]];
        nearest_rows[i].delta[k] = sorted_delta[i][k];
        nearest_rows[i].code[k] = static_cast<uint8_t>(sorted_code[i][k]);
        nearest_rows[i].next[k] = &nearest_rows[sorted_next_index[i][k]];
    }
    for (int k = 0; k < kCodeCount; ++k) {
        const int32_t d = sorted_delta[i][k];
        const int32_t d16 = d > 32766 ? 32766 : (d < -32766 ? -32766 : d);
        // Leaving out 0, 14 and 15 caps the count at 13, so the three positions examined end at 15
        // at the latest.
        beam_rows[i].window_below[k] = static_cast<int16_t>(k >= 1 && k <= 13 ? d16 : 32767);
        // The mask stops a negative delta's sign bits from overwriting the step index and code
        // above it.
        beam_rows[i].window[k] = (static_cast<uint32_t>(d16) & 0xffffu) |
                                 static_cast<uint32_t>(sorted_next_index[i][k]) << 16 |
                                 static_cast<uint32_t>(sorted_code[i][k]) << 24;
    }
    for (int k = kCodeCount; k < kCodeCount + 4; ++k) beam_rows[i].window[k] = 0;
    // Floor of the midpoint: an odd sum's half-way value is never reached by an
    // integer difference, and an even sum's keeps the lower position.
    for (int k = 0; k + 1 < kCodeCount; ++k) {
        const int32_t sum = sorted_delta[i][k] + sorted_delta[i][k + 1];
        // Division truncates toward zero, so negative sums are rounded down by hand: -1 gives -1,
        // -3 gives -2.
        nearest_rows[i].threshold[k] = sum >= 0 ? sum / 2 : -((1 - sum) / 2);
    }
    nearest_rows[i].threshold[kCodeCount - 1] = INT32_MAX;
}

}  // namespace

void build_tables_once() {
    int expected = 0;
    // One caller moves 0 to 1 and builds; a caller that finds 2 already falls through to a wait
    // that ends at once.
    if (table_build_state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        for (int i = 0; i < kStepCount; ++i) build_row(i);
        // Must follow the last row: the release pairs with the acquire in tables_ready, so whoever
        // reads 2 also sees the finished tables.
        table_build_state.store(2, std::memory_order_release);
        return;
    }
    // Another thread is building; the build takes microseconds.
    while (!tables_ready()) std::this_thread::yield();
}

}  // namespace nibwell
