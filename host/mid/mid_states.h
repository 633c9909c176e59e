// The coder states of one sample's candidates: one slot per state, its cheapest candidate, taken or
// not.
#pragma once

#include <cstdint>
#include <cstring>

#include "mid/mid_tables.h"

namespace nibwell_toolkit::mid {

// An open-addressed table, reused from sample to sample: a slot belongs to
// the current sample when its stamp is the sample's, so nothing is cleared
// between samples. Twice the most candidates a sample has, and a power of
// two, so probes stay short.
class StateMap {
  public:
    static constexpr int kSlots = 4096;

    // Starts a new sample: every slot is free again.
    void next_sample() {
        if (++stamp_ == 0) {  // after 2^32 samples the stamps start over
            std::memset(stamp_of_, 0, sizeof stamp_of_);
            std::memset(taken_, 0, sizeof taken_);
            stamp_ = 1;
        }
    }

    // The slot of state (pred, index), with candidate k offered as its
    // cheapest: kept when no earlier candidate of the state costs as little.
    int add(int32_t pred, int index, int k, const double *cost) {
        const uint32_t key =
            static_cast<uint32_t>(pred - kPredMin) << 7 | static_cast<uint32_t>(index);
        uint32_t h = (key * 2654435761u) >> (32 - kBits);
        for (;; h = (h + 1) & (kSlots - 1)) {
            if (stamp_of_[h] != stamp_) {
                stamp_of_[h] = stamp_;
                key_[h] = key;
                cheapest_[h] = static_cast<uint16_t>(k);
                return static_cast<int>(h);
            }
            if (key_[h] == key) {
                if (cost[k] < cost[cheapest_[h]]) cheapest_[h] = static_cast<uint16_t>(k);
                return static_cast<int>(h);
            }
        }
    }

    // The candidate that stands for the slot's state: its cheapest, the
    // earliest of equal costs.
    int cheapest(int slot) const { return cheapest_[slot]; }

    void take(int slot) { taken_[slot] = stamp_; }
    bool taken(int slot) const { return taken_[slot] == stamp_; }

  private:
    static constexpr int kBits = 12;
    static_assert(1 << kBits == kSlots, "the hash spans the table");
    uint32_t stamp_ = 0;
    uint32_t stamp_of_[kSlots] = {};
    uint32_t key_[kSlots] = {};
    uint32_t taken_[kSlots] = {};
    uint16_t cheapest_[kSlots] = {};
};

}  // namespace nibwell_toolkit::mid
