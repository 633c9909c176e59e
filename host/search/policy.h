// What a survivor policy sees of one sample and how the table of policies is laid out.
#ifndef NIBWELL_TOOLKIT_SEARCH_POLICY_H
#define NIBWELL_TOOLKIT_SEARCH_POLICY_H

#include <stdint.h>

#include "search/cheapest.h"

namespace nibwell_toolkit {

constexpr int32_t kMaxCandidates = 1024;  // 64 survivors x 16 codes
constexpr int32_t kStepIndices = 89;
constexpr int32_t kMaxParams = 4;

// One sample's candidates as the module offers them, in coder-state order.
struct offer {
    int64_t n;
    int32_t k;
    const int32_t *predictor;
    const int32_t *step_index;
    const double *cost;
    int64_t t;  // the sample being chosen; the stream and its weights follow
    const int32_t *samples;
    const double *weights;
    int64_t count;
};

// Working room of a policy, one per search, so that choosing never allocates.
struct policy_scratch {
    ranked entry[kMaxCandidates];
    ranked pool[kMaxCandidates];
    ranked grouped[kMaxCandidates];
    double rank[kMaxCandidates];
    int32_t group[kMaxCandidates];
    uint64_t keyed[kMaxCandidates];
    int32_t per_index[kStepIndices + 1];
};

// Writes K distinct indices of the offer into selection, survivor order.
typedef void (*choose_fn)(const int32_t *param, const offer &candidates, int64_t *selection,
                          policy_scratch *scratch);

struct policy_entry {
    const char *name;
    int32_t params;
    int32_t lowest[kMaxParams];
    int32_t highest[kMaxParams];
    int32_t defaults[kMaxParams];  // for parameters left out of a string
    choose_fn choose;
};

struct policy_choice {
    const policy_entry *entry;
    int32_t param[kMaxParams];
};

// The table, in the order nibwell_policy_name lists it.
extern const policy_entry kPolicies[];
extern const int32_t kPolicyCount;

// Reads "name[:p1[:p2]]"; a missing parameter takes its default. Returns
// false for an unknown name, a malformed number or one out of range.
bool parse_policy(const char *text, policy_choice *out);

// The policies, one file each.
void choose_cheapest(const int32_t *param, const offer &candidates, int64_t *selection,
                     policy_scratch *scratch);
void choose_diverse(const int32_t *param, const offer &candidates, int64_t *selection,
                    policy_scratch *scratch);
void choose_lookahead(const int32_t *param, const offer &candidates, int64_t *selection,
                      policy_scratch *scratch);
void choose_lookband(const int32_t *param, const offer &candidates, int64_t *selection,
                     policy_scratch *scratch);
void choose_lookbranch(const int32_t *param, const offer &candidates, int64_t *selection,
                       policy_scratch *scratch);

}  // namespace nibwell_toolkit

#endif
