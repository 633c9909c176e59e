// The middle search's tables, computed at compile time from the toolkit's
// IMA arithmetic, and the nearest code where clamping decides.
#include "mid/mid_tables.h"

#include <cstdint>

#include "ima_step.h"

namespace nibwell_toolkit::mid {
namespace {

constexpr Tables build() {
    Tables t{};
    for (int i = 0; i < kSteps; ++i) {
        const int32_t s = nibwell_toolkit::kStepTable[i];
        for (int m = 0; m < 8; ++m) {
            t.magnitude[i][m] = nibwell_toolkit::code_delta(i, uint32_t(m));
            t.next_of[i][m] =
                static_cast<uint8_t>(nibwell_toolkit::next_step_index(i, uint32_t(m)));
        }
        for (int m = 0; m < 8; ++m) {
            t.rising[i][m] = t.magnitude[i][m];
            const int64_t reach = t.magnitude[i][m < 7 ? m + 1 : 7];
            const bool empty = kPredMax - reach < kPredMin + reach;
            t.safe_low[i][m] = empty ? INT64_MAX / 2 : kPredMin + reach;
            t.safe_span[i][m] = empty ? 0 : static_cast<uint64_t>(kPredMax - kPredMin - 2 * reach);
        }
        t.rising[i][8] = INT64_MAX / 4;
        for (int q = 0; q < kPositions; ++q) {
            const int code = code_at(q);
            const int m = code & 7;
            t.delta[i][q] = (code & 8) ? -t.magnitude[i][m] : t.magnitude[i][m];
            t.next[i][q] = t.next_of[i][m];
        }
        t.floor_recip[i] =
            static_cast<uint32_t>((4u << kRecipShift) / static_cast<uint32_t>(s)) - 1;
    }
    return t;
}

// ima_greedy orders equal deltas by code, so at step index 0 (codes 0 and 8
// both add 0) its order swaps positions 7 and 8 of ours.
int from_greedy_order(int p, int index) {
    return index == 0 && (p == 7 || p == 8) ? 15 - p : p;
}

}  // namespace

// The constexpr copy forces compile-time evaluation, so kTables is ready before any dynamic
// initializer runs.
constexpr Tables kBuilt = build();
const Tables kTables = kBuilt;

// The two positions around the difference (the count of deltas below it,
// and the one before), the second taken only when strictly nearer.
int nearest_position_clamped(int32_t x, int32_t pred, int index) {
    const int64_t d = static_cast<int64_t>(x) - pred;
    const int32_t *row = kTables.delta[index];
    int pos = 0;
    while (pos < kPositions && row[pos] < d) ++pos;
    if (pos == 0) return 0;
    if (pos == kPositions) return kPositions - 1;
    const int a = from_greedy_order(pos - 1, index), b = from_greedy_order(pos, index);
    const int64_t ea = static_cast<int64_t>(x) - clamp_pred(int64_t{pred} + row[a]);
    const int64_t eb = static_cast<int64_t>(x) - clamp_pred(int64_t{pred} + row[b]);
    return (eb < 0 ? -eb : eb) < (ea < 0 ? -ea : ea) ? b : a;
}

}  // namespace nibwell_toolkit::mid
