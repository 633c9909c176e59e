// nibwell_encoder_parse: an encoder's text, NAME[:FIELD=VALUE...], into its record.
#include <stdint.h>
#include <string.h>

#include "encoder/encoder_rules.h"
#include "mid/mid_params.h"
#include "nibwell_host.h"
#include "search/policy.h"

namespace nibwell_toolkit {
namespace {

// Turns an encoder's text into a record in two passes. The parser first finds the kind by the name
// before the first colon, then takes the tokens after it one at a time, each allowed or refused by
// that kind's takes mask, with numbers going through read_value. The finished record then goes
// through check_encoder, which applies the rules that a single token cannot show. The caller's
// record is written only when both passes succeed; otherwise it stays as it was and a reason is
// handed back.
enum class value_read { bad, ok, too_large };

// Reads a decimal value of [begin, end): digits only, no leading zero.
value_read read_value(const char *begin, const char *end, int64_t highest, int64_t *out) {
    // A lone 0 passes, while an empty value and 05 are refused.
    if (begin == end || (end - begin > 1 && *begin == '0')) return value_read::bad;
    uint64_t v = 0;
    bool large = false;
    for (const char *p = begin; p < end; ++p) {
        if (*p < '0' || *p > '9') return value_read::bad;
        // Past INT64_MAX / 10 = 922337203685477580 no further digit is added, so v * 10 + 9 still
        // fits in uint64_t. The scan goes on, because a later non-digit must give bad and not
        // too_large.
        large = large || v > (uint64_t)INT64_MAX / 10;
        if (!large) v = v * 10 + (uint64_t)(*p - '0');
    }
    if (large || v > (uint64_t)highest) return value_read::too_large;
    *out = (int64_t)v;
    return value_read::ok;
}

struct parser {
    nibwell_encoder e;
    const encoder_kind *kind;
    uint32_t seen;  // bit 0 K, 1 chunk, 2 unchecked, 4 + f the middle search's field f
    const char *why;

    bool fail(const char *reason) {
        why = reason;
        return false;
    }

    // A FIELD=VALUE token of [begin, end).
    bool assign(const char *begin, const char *end) {
        // Without an = the whole token counts as the name, so a bare chunk given to beam4 is told
        // it needs a value and not that it is unknown.
        const char *eq = static_cast<const char *>(memchr(begin, '=', (size_t)(end - begin)));
        const int64_t length = (eq ? eq : end) - begin;
        int64_t value = 0;
        const auto is = [&](const char *name) {
            return (int64_t)strlen(name) == length && memcmp(name, begin, (size_t)length) == 0;
        };
        const auto take = [&](uint32_t bit, int64_t highest, const char *range) {
            if (eq == nullptr) return fail("a field needs =VALUE");
            // The record alone cannot show a repeat: after K=0 it looks as if K had not been
            // given, yet the mask still refuses a second K.
            if (seen & bit) return fail("a field is given twice");
            seen |= bit;
            switch (read_value(eq + 1, end, highest, &value)) {
                case value_read::bad:
                    return fail("a value is a decimal number, without sign or leading zero");
                case value_read::too_large:
                    return fail(range);
                default:
                    return true;
            }
        };
        if (is("K") && (kind->takes & kTakesK)) {
            if (!take(1u << 0, kMaxK, "K must lie in 1 .. 64")) return false;
            e.survivors = (int32_t)value;
            return true;
        }
        if (is("chunk") && (kind->takes & kTakesChunk)) {
            if (!take(1u << 1, INT64_MAX, "chunk must be at least 1")) return false;
            e.chunk = value;
            return true;
        }
        if (kind->takes & kTakesMid) {
            for (int32_t f = 0; f < mid::kFieldCount; ++f) {
                const mid::Field &field = mid::kFields[f];
                if (!is(field.name)) continue;
                if (!take(1u << (4 + f), field.highest, field.range)) return false;
                e.mid.*(field.member) = (int32_t)value;
                return true;
            }
        }
        return fail("unknown field for this encoder");
    }

    bool read(const char *text) {
        const char *colon = strchr(text, ':');
        const char *name_end = colon ? colon : text + strlen(text);
        kind = kind_by_name(text, name_end - text);
        if (kind == nullptr)
            return fail("unknown encoder name (greedy, classic, beam4, wide-fast, wide or mid)");
        e.kind = kind->kind;
        // p stands on the colon before a token, or on the closing NUL, which ends the loop.
        for (const char *p = name_end; *p == ':';) {
            const char *begin = p + 1;
            const char *end = strchr(begin, ':');
            if (end == nullptr) end = begin + strlen(begin);
            if (begin == end) return fail("an empty field (':' twice, or at the end)");
            const bool is_k = end - begin >= 2 && begin[0] == 'K' && begin[1] == '=';
            const bool is_flag = end - begin == 9 && memcmp(begin, "unchecked", 9) == 0;
            // The first token that is neither K=... nor unchecked starts the policy, so those two
            // must come before it: wide:K=8:cheapest gives survivors 8 and the policy cheapest.
            if ((kind->takes & kTakesPolicy) && !is_k && !is_flag) {
                // The policy string runs to the end of the text.
                policy_choice choice;
                if (!parse_policy(begin, &choice)) return fail("unknown policy or bad parameters");
                // The record points into the caller's text, not at a copy, so the text must
                // outlive the record's use.
                e.policy = begin;
                return true;
            }
            if (is_flag && (kind->takes & kTakesUnchecked)) {
                if (seen & (1u << 2)) return fail("a field is given twice");
                seen |= 1u << 2;
                e.unchecked = 1;
            } else if (!assign(begin, end)) {
                return false;
            }
            p = end;
        }
        return true;
    }
};

}  // namespace
}  // namespace nibwell_toolkit

extern "C" int32_t nibwell_encoder_parse(const char *text, nibwell_encoder *encoder,
                                         const char **reason) {
    using namespace nibwell_toolkit;
    // Zeroed, so a field the text leaves out stays 0 or null, which check_encoder accepts as not
    // given.
    parser p{};
    const char *why = nullptr;
    if (text == nullptr || encoder == nullptr) {
        why = "no text";
    } else if (!p.read(text)) {
        why = p.why;
    } else if (check_encoder(p.e, &why) == NIBWELL_OK) {
        *encoder = p.e;
        return NIBWELL_OK;
    }
    if (reason != nullptr) *reason = why;
    return NIBWELL_ERR_ARG;
}
