// Wide search storage: index generations and the commit of survivors.
#include "workspace.h"

#include <cstring>

namespace nibwell {

void new_generation(search_workspace &ws) {
    key_index &ix = ws.index;
    if (++ix.generation == 0) {
        // After 2^32 - 1 fills a stale stamp could match again: clear them.
        std::memset(ix.stamp, 0, sizeof ix.stamp);
        ix.generation = 1;
    }
}

void commit_survivors(const candidate_set &set, const int32_t *list, int n, survivor_set &dest,
                      uint8_t *parent_row, uint8_t *code_row) {
    NIBWELL_ASSERT(n >= 1 && n <= kMaxSurvivors);
    for (int j = 0; j < n; ++j) {
        const int c = list[j];
        NIBWELL_ASSERT(c >= 0 && c < set.count);
        dest.predictor[j] = set.predictor[c];
        dest.step_index[j] = set.step_index[c];
        dest.cost[j] = set.cost[c];
        parent_row[j] = static_cast<uint8_t>(tag_parent(set.tag[c]));
        code_row[j] = static_cast<uint8_t>(tag_code(set.tag[c]));
    }
    dest.count = n;
}

}  // namespace nibwell
