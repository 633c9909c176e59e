// Builds the search's rows, sorted by predictor change, from the toolkit's
// IMA arithmetic.
#include "search/search_tables.h"

#include "ima_step.h"

namespace nibwell_toolkit {

namespace {

code_tables build() {
    code_tables t{};
    for (int32_t i = 0; i <= kTopIndex; ++i) {
        for (int32_t c = 0; c < kCodes; ++c) {
            t.delta[i][c] = nibwell_toolkit::code_delta(i, uint32_t(c));
            t.next[i][c] = uint8_t(nibwell_toolkit::next_step_index(i, uint32_t(c)));
        }
        // Stable by delta, so of two equal changes the lower code comes first.
        uint8_t order[kCodes];
        for (int32_t c = 0; c < kCodes; ++c) {
            int32_t j = c;
            while (j > 0 && t.delta[i][order[j - 1]] > t.delta[i][c]) {
                order[j] = order[j - 1];
                --j;
            }
            order[j] = uint8_t(c);
        }
        for (int32_t k = 0; k < kCodes; ++k) {
            t.sorted_code[i][k] = order[k];
            t.sorted_delta[i][k] = t.delta[i][order[k]];
            t.sorted_next[i][k] = t.next[i][order[k]];
        }
    }
    return t;
}

}  // namespace

const code_tables &tables() {
    static const code_tables built = build();
    return built;
}

}  // namespace nibwell_toolkit
