// The preset ladder, levels 0 (fastest) to 9 (strongest), one table.
#include "nibwell_host.h"

namespace {

struct preset {
    nibwell_encoder encoder;
    const char *description;
};

// Each level is a point of the measured frontier of SNR against speed: no
// faster level is better and no slower one worse. Measured with
// bench/toolkit_bench.cpp as one stream from (0, 0), the first 300,000
// samples of each mono file of the corpus; fast mode was left out because
// the two-survivor branching lookahead is both faster and better than it
// from K = 16 down, and beam4 matches its K = 4.
const preset kLadder[NIBWELL_LEVEL_MAX + 1] = {
    {{NIBWELL_GREEDY, 0, 0, nullptr, 0, 0}, "greedy"},
    {{NIBWELL_BEAM4, 0, 1024, nullptr, 0, 0}, "beam4 chunk=1024"},
    {{NIBWELL_WIDE, 2, 0, "lookbranch:2:1", 0, 0}, "wide K=2 lookbranch:2:1"},
    {{NIBWELL_WIDE, 3, 0, "lookbranch:2:1", 0, 0}, "wide K=3 lookbranch:2:1"},
    {{NIBWELL_WIDE, 4, 0, "lookbranch:2:1", 0, 0}, "wide K=4 lookbranch:2:1"},
    {{NIBWELL_WIDE, 8, 0, "lookbranch:2:2", 0, 0}, "wide K=8 lookbranch:2:2"},
    {{NIBWELL_WIDE, 16, 0, "lookbranch:2:2", 0, 0}, "wide K=16 lookbranch:2:2"},
    {{NIBWELL_WIDE, 24, 0, "lookbranch:2:3", 0, 0}, "wide K=24 lookbranch:2:3"},
    {{NIBWELL_WIDE, 32, 0, "lookbranch:2:4", 0, 0}, "wide K=32 lookbranch:2:4"},
    {{NIBWELL_WIDE, 64, 0, "lookbranch:2:6", 0, 0}, "wide K=64 lookbranch:2:6"},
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
