// Where each next step's group of arrivals starts, when a sample's arrivals are laid out by step.
#pragma once

#include <cstdint>

#include "tables/tables.h"
#include "workspace.h"

namespace nibwell {

// From the survivors' steps alone: codes 0-3 and 8-11 of a survivor share
// next[0] (eight arrivals), each other magnitude pair its own step (two).
// Returns the number of arrivals, 16 per survivor.
inline uint16_t step_starts(const survivor_set &survivors, uint16_t *start) {
    for (int t = 0; t < kStepCount; ++t) start[t] = 0;
    for (int i = 0; i < survivors.count; ++i) {
        const int32_t *next = next_index_table[survivors.step_index[i]];
        start[next[0]] = static_cast<uint16_t>(start[next[0]] + 8);
        for (int c = 4; c < 8; ++c) start[next[c]] = static_cast<uint16_t>(start[next[c]] + 2);
    }
    uint16_t sum = 0;
    for (int t = 0; t < kStepCount; ++t) {
        const uint16_t c = start[t];
        start[t] = sum;
        sum = static_cast<uint16_t>(sum + c);
    }
    return sum;
}

}  // namespace nibwell
