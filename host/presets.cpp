// The preset ladder, levels 0 (fastest) to 9 (strongest), one table.
#include "nibwell_host.h"

namespace {

struct preset {
    nibwell_encoder encoder;
    const char *description;
};

// Provisional: to be replaced by levels measured on the corpus.
const preset kLadder[NIBWELL_LEVEL_MAX + 1] = {
    {{NIBWELL_GREEDY, 0, 0, nullptr, 0, 0}, "greedy"},
    {{NIBWELL_BEAM4, 0, 1024, nullptr, 0, 0}, "beam4 chunk=1024"},
    {{NIBWELL_WIDE_FAST, 2, 0, nullptr, 0, 0}, "wide-fast K=2"},
    {{NIBWELL_WIDE_FAST, 4, 0, nullptr, 0, 0}, "wide-fast K=4"},
    {{NIBWELL_WIDE_FAST, 8, 0, nullptr, 0, 0}, "wide-fast K=8"},
    {{NIBWELL_WIDE_FAST, 12, 0, nullptr, 0, 0}, "wide-fast K=12"},
    {{NIBWELL_WIDE_FAST, 16, 0, nullptr, 0, 0}, "wide-fast K=16"},
    {{NIBWELL_WIDE_FAST, 24, 0, nullptr, 0, 0}, "wide-fast K=24"},
    {{NIBWELL_WIDE_FAST, 32, 0, nullptr, 0, 0}, "wide-fast K=32"},
    {{NIBWELL_WIDE_FAST, 64, 0, nullptr, 0, 0}, "wide-fast K=64"},
};

}  // namespace

extern "C" int32_t nibwell_preset(int32_t level, nibwell_encoder *encoder) {
    if (level < 0 || level > NIBWELL_LEVEL_MAX || encoder == nullptr) return IMA_ERR_ARG;
    *encoder = kLadder[level].encoder;
    return IMA_OK;
}

extern "C" const char *nibwell_preset_describe(int32_t level) {
    if (level < 0 || level > NIBWELL_LEVEL_MAX) return nullptr;
    return kLadder[level].description;
}
