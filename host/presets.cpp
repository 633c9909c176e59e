// The preset ladder, levels 0 (fastest) to 9 (strongest), as encoder texts.
#include "nibwell_host.h"

namespace {

// Greedy, then the middle search from one survivor to 64, from level 3 on
// with four samples of continuation, from K = 4 with a share of the
// survivors taken by cost alone, which high partials need. Each level takes
// at least 1.3 times the CPU time of the one below and gives at least its
// SNR on every corpus file in every form (docs/presets.md); the block
// drivers guard every level with greedy. The header's table of levels
// repeats this one (a test holds them equal).
const char *const kLadder[NIBWELL_LEVEL_MAX + 1] = {
    "greedy",
    "mid:K=1:look=1:fork=2:cap=1:ends=1",
    "mid:K=1:look=2:fork=1:cap=1:near=2:ends=2",
    "mid:K=1:look=5:fork=3:cap=1:near=3:ends=2",
    "mid:K=2:look=4:fork=2:cap=1:near=3:ends=2",
    "mid:K=4:look=4:fork=2:cap=1:near=3:ends=2:cheap=1",
    "mid:K=8:look=4:fork=2:cap=2:near=4:ends=2:cheap=2",
    "mid:K=16:look=4:fork=2:cap=2:near=6:ends=2:cheap=6",
    "mid:K=32:look=4:fork=2:cap=3:near=8:ends=2:cheap=16",
    "mid:K=64:look=4:fork=3:cap=6:near=10:ends=2:cheap=32",
};

}  // namespace

extern "C" const char *nibwell_preset_text(int32_t level) {
    if (level < 0 || level > NIBWELL_LEVEL_MAX) return nullptr;
    return kLadder[level];
}

extern "C" int32_t nibwell_preset(int32_t level, nibwell_encoder *encoder) {
    const char *text = nibwell_preset_text(level);
    if (text == nullptr || encoder == nullptr) return NIBWELL_ERR_ARG;
    return nibwell_encoder_parse(text, encoder, nullptr);
}

extern "C" int32_t nibwell_level_max(void) {
    return NIBWELL_LEVEL_MAX;
}

extern "C" int32_t nibwell_level_default(void) {
    return NIBWELL_LEVEL_DEFAULT;
}
