// The middle search's fields and their reading into the search's values.
#include "mid/mid_params.h"

namespace nibwell_toolkit::mid {

// Bounds each setting from above in a table, tests cheap against the actual survivor count in
// check(), and turns accepted settings into search values in params_of().
const Field kFields[kFieldCount] = {
    {"look", &nibwell_mid_settings::look, kMaxLook, "look must lie in 0 .. 8"},
    {"fork", &nibwell_mid_settings::fork, 3, "fork must lie in 0 .. 3"},
    {"cap", &nibwell_mid_settings::cap, kMaxWidth, "cap must lie in 0 .. 64"},
    {"band", &nibwell_mid_settings::band, 89, "band must lie in 1 .. 89"},
    {"near", &nibwell_mid_settings::near_codes, 16, "near must lie in 1 .. 16"},
    {"ends", &nibwell_mid_settings::ends, 2, "ends must lie in 0 .. 2"},
    {"cheap", &nibwell_mid_settings::cheap, kMaxWidth - 1, "cheap must lie below K"},
};

const char *check(int32_t survivors, const nibwell_mid_settings &s) {
    // With 8 survivors, cheap 7 passes and 8 fails; 0 survivors counts as 1, so only cheap 0
    // passes. The search reads its ranked list at width - cheap - 1, which must not go negative.
    return s.cheap >= (survivors > 0 ? survivors : 1) ? "cheap must lie below K" : nullptr;
}

Params params_of(int32_t survivors, const nibwell_mid_settings &s) {
    Params p;
    if (survivors > 0) p.width = survivors;
    p.look = s.look;
    p.fork = s.fork;
    p.cap = s.cap;
    // A 0 leaves the default 1, as encode() divides step indices by band.
    if (s.band > 0) p.band = s.band;
    if (s.near_codes > 0) p.near = s.near_codes;
    p.ends = s.ends;
    p.cheap = s.cheap;
    return p;
}

}  // namespace nibwell_toolkit::mid
