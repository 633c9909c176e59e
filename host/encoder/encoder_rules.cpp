// The table of encoder kinds and the check of an encoder's fields.
#include "encoder/encoder_rules.h"

#include <string.h>

#include "mid/mid_params.h"
#include "search/policy.h"

namespace nibwell_toolkit {
namespace {

// Holds the table that says which fields each encoder kind accepts, and checks whole records
// against it. The text parser and formatter look kinds up here by name or number, and
// check_encoder uses the same rows, so a field's takes bit decides both what the text may say and
// what a hand-filled record may hold. In a record, 0 or null stands for a field that was not given
// and passes for each kind.
const encoder_kind kKinds[] = {
    {"greedy", NIBWELL_GREEDY, 0},
    {"classic", NIBWELL_CLASSIC, 0},
    {"beam4", NIBWELL_BEAM4, kTakesChunk},
    {"wide-fast", NIBWELL_WIDE_FAST, kTakesK},
    {"wide", NIBWELL_WIDE, kTakesK | kTakesUnchecked | kTakesPolicy},
    {"mid", NIBWELL_MID, kTakesK | kTakesMid},
};

bool any_mid_setting(const nibwell_mid_settings &s) {
    for (const mid::Field &f : mid::kFields)
        if (s.*(f.member) != 0) return true;
    return false;
}

bool reserved_clear(const nibwell_encoder &e) {
    if (e.reserved != 0) return false;
    for (int32_t v : e.mid.reserved)
        if (v != 0) return false;
    return true;
}

}  // namespace

const encoder_kind *kind_by_number(int32_t kind) {
    for (const encoder_kind &k : kKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

// The name may run on into the fields after it, so the length is compared before the bytes: wide
// with length 4 cannot match wide-fast, whose length is 9.
const encoder_kind *kind_by_name(const char *name, int64_t length) {
    for (const encoder_kind &k : kKinds)
        if ((int64_t)strlen(k.name) == length && memcmp(k.name, name, (size_t)length) == 0)
            return &k;
    return nullptr;
}

int32_t check_encoder(const nibwell_encoder &e, const char **reason) {
    const char *why = nullptr;
    const encoder_kind *kind = kind_by_number(e.kind);
    policy_choice policy;
    // Has to be the first test, because the later ones read kind->takes. The chain stops at the
    // first failure, so just one reason is reported.
    if (kind == nullptr) {
        why = "unknown encoder kind";
    } else if (!reserved_clear(e)) {
        why = "a reserved field is not 0";
    } else if (e.survivors != 0 && !(kind->takes & kTakesK)) {
        why = "K applies to wide, wide-fast and mid only";
    } else if (e.survivors < 0 || e.survivors > kMaxK) {
        why = "K must lie in 1 .. 64";
    } else if (e.chunk != 0 && !(kind->takes & kTakesChunk)) {
        why = "chunk applies to beam4 only";
    } else if (e.chunk < 0) {
        why = "chunk must be at least 1";
    } else if (e.unchecked != 0 && !(kind->takes & kTakesUnchecked)) {
        why = "unchecked applies to wide only";
    } else if (e.unchecked != 0 && e.unchecked != 1) {
        why = "unchecked must be 0 or 1";
    } else if (e.policy != nullptr && !(kind->takes & kTakesPolicy)) {
        why = "a policy applies to wide only";
    } else if (e.policy != nullptr && !parse_policy(e.policy, &policy)) {
        why = "unknown policy or bad parameters";
    } else if (any_mid_setting(e.mid) && !(kind->takes & kTakesMid)) {
        why = "look, fork, cap, band, near, ends and cheap apply to mid only";
    } else {
        // Other kinds get here too, but with all these settings at 0, so the ranges can only fail
        // for mid.
        for (const mid::Field &f : mid::kFields) {
            const int32_t v = e.mid.*(f.member);
            if (v < 0 || v > f.highest) {
                why = f.range;
                break;
            }
        }
        // Runs only once each setting is in its own range; a non-null result is the reason for
        // refusal.
        if (why == nullptr && e.kind == NIBWELL_MID) why = mid::check(e.survivors, e.mid);
    }
    if (why == nullptr) return NIBWELL_OK;
    // On success the caller's reason is left untouched, so it must not be read then.
    if (reason != nullptr) *reason = why;
    return NIBWELL_ERR_ARG;
}

}  // namespace nibwell_toolkit

extern "C" int32_t nibwell_encoder_check(const nibwell_encoder *encoder, const char **reason) {
    if (encoder == nullptr) {
        if (reason != nullptr) *reason = "no encoder";
        return NIBWELL_ERR_ARG;
    }
    return nibwell_toolkit::check_encoder(*encoder, reason);
}
