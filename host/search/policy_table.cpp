// The table of survivor policies and the reader of policy strings.
#include <stdlib.h>
#include <string.h>

#include "nibwell_host.h"
#include "search/policy.h"

namespace nibwell_toolkit {

// Turns a policy string into a table row plus parameter values, and lists the row names to C
// callers. The text before the first colon picks the row; its defaults are then replaced, left to
// right, by the numbers that follow. Each row gives the parameter count, the lowest, highest and
// default values, and the function that chooses survivors. For example "lookband:4" yields 4, 2,
// 2.
const policy_entry kPolicies[] = {
    {"cheapest", 0, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, choose_cheapest},
    {"diverse", 1, {1, 0, 0, 0}, {64, 0, 0, 0}, {2, 0, 0, 0}, choose_diverse},
    {"lookahead", 2, {1, 1, 0, 0}, {16, 64, 0, 0}, {2, 2, 0, 0}, choose_lookahead},
    {"lookband", 3, {1, 1, 1, 0}, {16, 64, 89, 0}, {2, 2, 2, 0}, choose_lookband},
    {"lookbranch", 4, {1, 1, 1, 0}, {16, 64, 4, 15}, {2, 2, 1, 0}, choose_lookbranch},
};
const int32_t kPolicyCount = sizeof kPolicies / sizeof kPolicies[0];

namespace {

// A decimal number without sign, spaces or leading zeros, up to 9 digits.
bool read_number(const char *begin, const char *end, int32_t *out) {
    int64_t length = end - begin;
    // Nine digits reach at most 999999999, so value cannot overflow int32_t. "0" passes, "02" and
    // an empty field do not.
    if (length < 1 || length > 9 || (length > 1 && begin[0] == '0')) return false;
    int32_t value = 0;
    for (const char *p = begin; p < end; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
    }
    *out = value;
    return true;
}

}  // namespace

bool parse_policy(const char *text, policy_choice *out) {
    if (text == nullptr) return false;
    const char *name_end = strchr(text, ':');
    if (name_end == nullptr) name_end = text + strlen(text);
    size_t name_length = size_t(name_end - text);
    const policy_entry *entry = nullptr;
    for (int32_t i = 0; i < kPolicyCount; ++i) {
        // Comparing lengths first keeps a prefix such as "look" from matching and memcmp within
        // the name.
        if (strlen(kPolicies[i].name) == name_length &&
            memcmp(kPolicies[i].name, text, name_length) == 0) {
            entry = &kPolicies[i];
        }
    }
    if (entry == nullptr) return false;
    // Filled in a local copy, so *out is untouched when a later parameter is refused.
    policy_choice choice{
        entry, {entry->defaults[0], entry->defaults[1], entry->defaults[2], entry->defaults[3]}};
    const char *p = name_end;
    for (int32_t i = 0; *p == ':'; ++i) {
        // Checked before param[i] is written; "cheapest:1" fails here.
        if (i == entry->params) return false;
        const char *begin = p + 1;
        const char *end = strchr(begin, ':');
        if (end == nullptr) end = begin + strlen(begin);
        if (!read_number(begin, end, &choice.param[i])) return false;
        if (choice.param[i] < entry->lowest[i] || choice.param[i] > entry->highest[i]) {
            return false;
        }
        // Lands on the next colon or on the terminator, which ends the loop.
        p = end;
    }
    *out = choice;
    return true;
}

}  // namespace nibwell_toolkit

extern "C" int32_t nibwell_policy_check(const char *text) {
    nibwell_toolkit::policy_choice choice;
    return nibwell_toolkit::parse_policy(text, &choice) ? NIBWELL_OK : NIBWELL_ERR_ARG;
}

extern "C" const char *nibwell_policy_name(int32_t i) {
    // Null past the last row lets a caller list the names by counting up from 0.
    if (i < 0 || i >= nibwell_toolkit::kPolicyCount) return nullptr;
    return nibwell_toolkit::kPolicies[i].name;
}
