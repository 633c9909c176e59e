// The middle search's tables, computed at compile time from the toolkit's
// IMA arithmetic.
#include "mid/mid_tables.h"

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
        for (int q = 0; q < kPositions; ++q) {
            const int code = code_at(q);
            const int m = code & 7;
            t.delta[i][q] = (code & 8) ? -t.magnitude[i][m] : t.magnitude[i][m];
            t.next[i][q] = t.next_of[i][m];
        }
        t.quarter_recip[i] = static_cast<uint32_t>((4u << kRecipShift) / static_cast<uint32_t>(s));
    }
    return t;
}

}  // namespace

constexpr Tables kBuilt = build();
const Tables kTables = kBuilt;

}  // namespace nibwell_toolkit::mid
