// The preset ladder, levels 0 (fastest) to 9 (strongest), as encoder texts.
#include "nibwell_host.h"

namespace {

// Greedy, then the middle search from one survivor to 64, each level about
// two to four times slower than the one before; every level was the best
// setting measured at its speed on the corpus (docs/presets.md). The
// header's table of levels repeats this one (a test holds them equal).
const char *const kLadder[NIBWELL_LEVEL_MAX + 1] = {
    "greedy",
    "mid:K=1:look=1:fork=2:cap=1:ends=1",
    "mid:K=1:look=2:fork=1:cap=1:near=2:ends=2",
    "mid:K=1:look=3:fork=2:cap=1:near=3:ends=2",
    "mid:K=2:look=3:fork=1:cap=1:near=3:ends=2",
    "mid:K=4:look=3:fork=2:cap=1:near=3:ends=2",
    "mid:K=8:look=3:fork=2:cap=2:near=4:ends=2",
    "mid:K=16:look=3:fork=2:cap=2:near=8:ends=2",
    "mid:K=32:look=4:fork=3:cap=3:near=10:ends=2",
    "mid:K=64:look=4:fork=3:cap=6:near=10:ends=2",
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
