// The preset ladder, levels 0 (fastest) to 9 (strongest), one table.
#include "nibwell_host.h"

namespace {

struct preset {
    nibwell_encoder encoder;
    const char *description;
};

// Greedy, then the middle search from one survivor to 64, from level 3 on
// with four samples of continuation, from K = 4 with a share of the
// survivors taken by cost alone, which high partials need. Each level takes
// at least 1.3 times the CPU time of the one below and gives at least its
// SNR on every corpus file in every form (docs/presets.md). The block
// drivers guard every level with greedy.
const preset kLadder[NIBWELL_LEVEL_MAX + 1] = {
    {{NIBWELL_GREEDY, 0, 0, nullptr, 0, 0}, "greedy"},
    {{NIBWELL_MID, 1, 0, "look=1:near=1:ends=1", 0, 0}, "mid K=1 look=1:near=1:ends=1"},
    {{NIBWELL_MID, 1, 0, "look=2:fork=1:near=2:ends=2", 0, 0},
     "mid K=1 look=2:fork=1:near=2:ends=2"},
    {{NIBWELL_MID, 1, 0, "look=4:fork=3:near=3:ends=2", 0, 0},
     "mid K=1 look=4:fork=3:near=3:ends=2"},
    {{NIBWELL_MID, 2, 0, "look=4:fork=2:cap=1:near=3:ends=2", 0, 0},
     "mid K=2 look=4:fork=2:cap=1:near=3:ends=2"},
    {{NIBWELL_MID, 4, 0, "look=4:fork=2:cap=1:near=3:ends=2:cheap=1", 0, 0},
     "mid K=4 look=4:fork=2:cap=1:near=3:ends=2:cheap=1"},
    {{NIBWELL_MID, 8, 0, "look=4:fork=2:cap=2:near=4:ends=2:cheap=2", 0, 0},
     "mid K=8 look=4:fork=2:cap=2:near=4:ends=2:cheap=2"},
    {{NIBWELL_MID, 16, 0, "look=4:fork=2:cap=2:near=6:ends=2:cheap=6", 0, 0},
     "mid K=16 look=4:fork=2:cap=2:near=6:ends=2:cheap=6"},
    {{NIBWELL_MID, 32, 0, "look=4:fork=2:cap=3:near=8:ends=2:cheap=16", 0, 0},
     "mid K=32 look=4:fork=2:cap=3:near=8:ends=2:cheap=16"},
    {{NIBWELL_MID, 64, 0, "look=4:fork=3:cap=6:near=10:ends=2:cheap=32", 0, 0},
     "mid K=64 look=4:fork=3:cap=6:near=10:ends=2:cheap=32"},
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
