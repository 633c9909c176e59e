// What each kind of encoder takes: its name in the text, the fields that
// apply to it, and the one check every entry point makes.
#ifndef NIBWELL_TOOLKIT_ENCODER_RULES_H
#define NIBWELL_TOOLKIT_ENCODER_RULES_H

#include <stdint.h>

#include "nibwell_host.h"

namespace nibwell_toolkit {

// The fields of nibwell_encoder beside its kind, as a mask.
constexpr uint32_t kTakesK = 1;
constexpr uint32_t kTakesChunk = 2;
constexpr uint32_t kTakesUnchecked = 4;
constexpr uint32_t kTakesPolicy = 8;
constexpr uint32_t kTakesMid = 16;

constexpr int32_t kMaxK = 64;
constexpr int32_t kDefaultWideK = 16;
constexpr int64_t kDefaultChunk = 1024;

struct encoder_kind {
    const char *name;
    int32_t kind;
    uint32_t takes;
};

// The kinds in the order the header lists them; NULL for an unknown one.
const encoder_kind *kind_by_number(int32_t kind);
const encoder_kind *kind_by_name(const char *name, int64_t length);

// NIBWELL_OK, or NIBWELL_ERR_ARG with *reason (when not NULL) set.
int32_t check_encoder(const nibwell_encoder &encoder, const char **reason);

}  // namespace nibwell_toolkit

#endif
