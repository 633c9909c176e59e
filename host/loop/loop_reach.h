// The coder states from which a target state can still be reached in r codes, for every r.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace nibwell_toolkit::loop {

// From any state, any target is reachable in exactly this many codes: 88
// codes are needed to bring the step index down from 88 to 0 (it falls by
// one per code), and they are enough for every predictor as well, rails
// included: checked over all 89 x 65536 targets (nibwell_loop_cost
// --scan=65536, about six CPU-hours), and on a sample by the reach tests.
constexpr int32_t kReachAll = 88;

// Backward reachability: set r holds, per step index, the predictors whose
// state reaches the target after exactly r codes, under the decoder's own
// clamped arithmetic. The sets are exact, so a search that keeps only
// members always has a member successor and cannot run out of paths.
class Reach {
  public:
    Reach() = default;
    Reach(const Reach &) = delete;
    Reach &operator=(const Reach &) = delete;
    ~Reach();

    // Builds the sets r = 0 .. max_r for the target (predictor in 16 bits,
    // step index 0 .. 88); max_r of kReachAll or more answers for every r.
    // Returns false when memory ran out.
    bool build(int32_t predictor, int32_t step_index, int32_t max_r);

    // Whether (predictor, step_index) reaches the target in exactly r codes;
    // r >= 0 (past max_r only when all_from() says every state does),
    // predictor in 16 bits, step index 0 .. 88.
    bool reachable(int32_t predictor, int32_t step_index, int32_t r) const;

    int32_t max_r() const { return max_r_; }

    // The first r from which every state reaches the target (every r after
    // it too), or -1 when that is beyond max_r.
    int32_t all_from() const { return all_from_; }

    // Bytes held by the stored sets, for the tests and the measurement.
    size_t bytes() const { return pool_used_ * sizeof(uint64_t); }

    // One set's form: all predictors, none, or the words [first, last] of a
    // bitset, with the words outside them all ones or all zeros.
    struct Set {
        uint8_t kind;
        uint64_t below, above;
        int32_t first, last;
        size_t offset;
    };

  private:
    bool store(int32_t r, int32_t index, const uint64_t *words);

    Set *sets_ = nullptr;  // (max_r + 1) x 89
    uint64_t *pool_ = nullptr;
    size_t pool_used_ = 0, pool_size_ = 0;
    int32_t max_r_ = -1;
    int32_t all_from_ = -1;
};

}  // namespace nibwell_toolkit::loop
