// The lean full expansion: every arrival sorted by state, merged costs and tags in key order.
#pragma once

#include <cstdint>

#include "workspace.h"

namespace nibwell {

// Spans of reconstructions below which the arrivals may take one counting
// pass (wider spans take two, on digits of at most 8 bits).
constexpr int kOnePassSpan = 4096;
constexpr int kArrivalPad = 64;  // entries between the two sort buffers

// Buffers of one lean expansion and its result; part of the heap workspace,
// so that a re-entrant host does not stack them. An arrival a is 16 * parent
// survivor + code, which is also its tag.
struct arrival_space {
    // Sort entries: (r - lo) << 17 | step << 10 | a, 64 bits wide where the
    // span of r - lo needs more than 15 bits. The second buffer of each
    // starts 4 KiB plus a pad after the first, so that an entry moved near
    // its own place does not alias its source in the low address bits.
    union {
        uint32_t narrow[2 * kMaxCandidates + kArrivalPad + 1];
        uint64_t wide[2 * kMaxCandidates + kArrivalPad + 1];
    } entry;
    double v[kMaxCandidates];                  // cost of each arrival
    alignas(16) uint16_t start[kOnePassSpan];  // counts, then where each bucket's places start
    alignas(16) uint16_t end[kOnePassSpan];
    uint16_t group[kStepCount];          // where each step's entries go
    uint64_t used[kMaxCandidates / 64];  // the host's answers, one bit per state

    // The result: one entry per state, in ascending key order.
    double cost[kMaxCandidates];   // lowest cost of the state
    uint16_t tag[kMaxCandidates];  // first arrival at that cost
    uint8_t tie[kMaxCandidates];   // 1: that cost came from two parents (with ties only)
    int32_t count;
};

// Every code of every survivor, merged by state with insert_candidate's rule
// (the lowest cost wins, the first arrival keeps an equal cost, an equal cost
// from another parent marks a tie): cost, tag and, with ties, the tie mark of
// each state in ascending key order. The same states, costs, tags and marks,
// in the order of sort_by_key, as expand_full.
void expand_arrivals(arrival_space &sp, const survivor_set &survivors, int32_t x, double w,
                     bool ties);

// States list[0 .. n-1] of the last expansion of `from` become survivors
// 0 .. n-1 of dest (which must not be `from`), their predictor and step index
// rebuilt from the tag; parents and codes go into bytes 0 .. n-1 of the rows.
// A null list takes the states 0 .. n-1 in key order.
void commit_arrivals(const arrival_space &sp, const survivor_set &from, const int32_t *list, int n,
                     survivor_set &dest, uint8_t *parent_row, uint8_t *code_row);

}  // namespace nibwell
