// Storage of the wide search and the operations that fill and order it.
#pragma once

#include <cstdint>

#include "tables/invariant.h"
#include "tables/tables.h"

namespace nibwell {

constexpr int kMaxSurvivors = 64;
constexpr int kMaxCandidates = kMaxSurvivors * kCodeCount;  // one full expansion
constexpr int kIndexSlots = 2048;                           // never more than half full

// Sort entries are key << kPositionBits | position, a position below 1,024.
constexpr int kPositionBits = 10;
constexpr uint32_t kPositionMask = (1u << kPositionBits) - 1;
// Radix digits are at most 10 bits wide.
constexpr int kMaxDigitBits = 10;
constexpr int kDigitSlots = 1 << kMaxDigitBits;

struct survivor_set {
    int32_t predictor[kMaxSurvivors];
    int32_t step_index[kMaxSurvivors];
    double cost[kMaxSurvivors];
    int32_t count;
};

// Candidates keep the position of their state's first arrival; later arrivals
// at the same state only change cost, tag and tie.
struct candidate_set {
    int32_t predictor[kMaxCandidates];
    int32_t step_index[kMaxCandidates];
    int32_t tag[kMaxCandidates];  // make_tag(parent position, code)
    uint32_t key[kMaxCandidates];
    double cost[kMaxCandidates];
    uint8_t tie[kMaxCandidates];         // 1: lowest cost reached from two parents
    uint16_t key_order[kMaxCandidates];  // valid while sorted is 1
    int32_t count;
    int32_t sorted;
    int32_t from_full;  // 1: every code of every survivor was inserted
};

// Hash from state key to candidate position; a slot is occupied exactly when
// its stamp equals the generation, so one increment empties it.
struct key_index {
    uint32_t stamp[kIndexSlots];
    uint32_t generation;
    uint16_t slot_candidate[kIndexSlots];
};

// Spans of reconstructions below which the arrivals may take one counting
// pass (wider spans take two, on digits of at most 8 bits).
constexpr int kOnePassSpan = 4096;
constexpr int kArrivalPad = 64;  // entries between the two sort buffers

// Buffers and result of the lean full expansion (arrivals.h), kept in the
// heap workspace so that a re-entrant host does not stack them. Arrival a
// is make_tag(survivor, code), which is also the tag it carries.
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

// Buffers of the full expansion that fills a candidate set (full_expansion.h).
// Arrival a is make_tag(survivor, code).
struct full_space {
    int32_t r[kMaxCandidates];
    int32_t step[kMaxCandidates];
    uint32_t key[kMaxCandidates];         // state key - base
    double v[kMaxCandidates];             // a head's becomes its state's merged cost
    uint16_t head[kMaxCandidates];        // first arrival of each state, in key order
    uint16_t position[kMaxCandidates];    // candidate position of a head
    uint16_t merged_tag[kMaxCandidates];  // a head's tag, where its mark says it moved
    uint8_t mark[kMaxCandidates];         // head or not, tie, moved tag
    uint32_t later[kMaxCandidates];       // not a head: its run's start and its own place
    // 32-bit sort entries; the second buffer starts kMaxCandidates plus a pad
    // after the first (see arrival_space).
    alignas(64) uint32_t entry[2 * kMaxCandidates + kArrivalPad];
    union {
        alignas(16) uint16_t by_span[kOnePassSpan];  // one pass by r - lo
        uint16_t by_digit[3][kDigitSlots];           // up to three passes by digits of the key
    } count;
    alignas(16) uint16_t high_odd[kDigitSlots];  // high digits of odd lanes, counted apart
    alignas(16) uint16_t end[kOnePassSpan];      // the radix pass's scratch
};

// One heap block per ima_wide call.
struct search_workspace {
    key_index index;
    // The full expansion runs only where no lean result is read any more (a
    // lean choice is committed, or expanded afresh, before the next sample's
    // expansion), so the two share their storage.
    union {
        arrival_space arrivals;
        full_space full;
    };
    // kth_lowest's parts; it never runs while a key sort needs the buffers.
    union {
        uint64_t sort_buffers[2][kMaxCandidates];
        double quantile_parts[2 * kMaxCandidates];
    };
    double scratch[kMaxCandidates];   // cost copies for the quantile searches
    int32_t selected[kMaxSurvivors];  // the host's answer as positions
    candidate_set sets[2];            // consecutive samples alternate
};

// A path's cost after one more sample. The difference is formed exactly in
// 64 bits, so any 32-bit sample is defined; in range it equals the 32-bit
// difference. The fixed order keeps every expansion bit-identical.
inline double candidate_cost(double parent, int32_t r, int32_t x, double w) {
    const double d = static_cast<double>(int64_t{r} - int64_t{x});
    return parent + d * d * w;
}

// Reconstruction of predictor p plus a table delta, clamped to 16 bits.
// p may be any 32-bit value (the starting predictor is not clamped).
inline int32_t reconstruct(int32_t p, int32_t delta) {
    return clamp_sample64(int64_t{p} + delta);
}

// A candidate's tag: the position of its parent among the survivors, and its code.
inline int32_t make_tag(int parent, int code) {
    return parent * kCodeCount + code;
}
inline int tag_parent(int32_t tag) {
    return tag >> 4;
}
inline int tag_code(int32_t tag) {
    return tag & (kCodeCount - 1);
}

inline uint32_t index_slot(uint32_t key) {
    return (key * 0x9E3779B1u) >> 21;
}

void new_generation(search_workspace &ws);

// A later arrival at candidate c's state: a strictly lower cost takes over
// and clears the tie mark; an equal cost from another parent sets it. The
// outcome is stored unconditionally (selects, no branch on the cost
// comparison, which is hard to predict).
inline void merge_arrival(candidate_set &set, int c, int32_t tag, double v) {
    NIBWELL_ASSERT(c >= 0 && c < kMaxCandidates);
    const double old = set.cost[c];
    const int32_t old_tag = set.tag[c];
    const bool lower = old > v;
    const bool tied = v == old && tag_parent(old_tag) != tag_parent(tag);
    set.cost[c] = lower ? v : old;
    set.tag[c] = lower ? tag : old_tag;
    set.tie[c] = static_cast<uint8_t>(lower ? 0 : (set.tie[c] | tied));
}

// A new state's fields at position count, with no tie mark yet.
inline void write_candidate(candidate_set &set, int count, int32_t tag, int32_t p, int32_t s,
                            uint32_t k, double v) {
    set.predictor[count] = p;
    set.step_index[count] = s;
    set.tag[count] = tag;
    set.key[count] = k;
    set.cost[count] = v;
    set.tie[count] = 0;
}

// A new state: it takes position count and the free slot that ended its probe.
inline void append_candidate(key_index &ix, uint32_t generation, uint32_t slot, candidate_set &set,
                             int count, int32_t tag, int32_t p, int32_t s, uint32_t k, double v) {
    NIBWELL_ASSERT(slot < kIndexSlots && count < kIndexSlots / 2);
    ix.stamp[slot] = generation;
    ix.slot_candidate[slot] = static_cast<uint16_t>(count);
    write_candidate(set, count, tag, p, s, k, v);
}

// The insertion of insert_candidate with the set's count and the index's
// generation passed in, so that a loop of insertions keeps both in registers;
// returns the new count.
inline int insert_counted(key_index &ix, uint32_t generation, candidate_set &set, int count,
                          int32_t tag, int32_t p, int32_t s, double v) {
    const uint32_t k = static_cast<uint32_t>(state_key(p, s));
    uint32_t slot = index_slot(k);
    while (ix.stamp[slot] == generation) {
        const int c = ix.slot_candidate[slot];
        NIBWELL_ASSERT(c < count);
        if (set.key[c] == k) {
            merge_arrival(set, c, tag, v);
            return count;
        }
        slot = (slot + 1) & (kIndexSlots - 1);
    }
    append_candidate(ix, generation, slot, set, count, tag, p, s, k, v);
    return count + 1;
}

// Adds the state (p, s) or merges into its candidate: the lowest cost wins,
// the first arrival keeps an equal cost, and an equal cost from another
// parent sets the tie mark.
inline void insert_candidate(search_workspace &ws, candidate_set &set, int32_t tag, int32_t p,
                             int32_t s, double v) {
    set.count = insert_counted(ws.index, ws.index.generation, set, set.count, tag, p, s, v);
}

// Candidates list[0 .. n-1] become survivors 0 .. n-1 of dest; their parent
// positions and codes go into bytes 0 .. n-1 of the two traceback rows.
void commit_survivors(const candidate_set &set, const int32_t *list, int n, survivor_set &dest,
                      uint8_t *parent_row, uint8_t *code_row);

}  // namespace nibwell
