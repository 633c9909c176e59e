// The preset ladder, levels 0 (fastest) to 9 (strongest), one table.
#include "nibwell_host.h"

namespace {

struct preset {
    nibwell_encoder encoder;
    const char *description;
};

// Each level is a point of the measured frontier of SNR against speed: no
// faster level is better, no slower one worse. Measured with
// bench/toolkit_bench.cpp as one stream from (0, 0) over the first 300,000
// samples of each mono file of the corpus (music-synth 22 and 44 kHz,
// speech-alsa 22 and 44 kHz), three runs sharing the host at a time:
//
//   level  mean SNR dB  per file                        M samples/s
//   0      31.91        29.22 31.42 30.05 36.97          69.9
//   1      32.65        29.87 31.91 31.03 37.79          14.5
//   2      36.31        36.38 38.42 31.65 38.79          0.257
//   3      36.49        36.65 38.66 31.76 38.88          0.190
//   4      36.63        36.79 38.86 31.84 39.01          0.155
//   5      36.80        37.00 39.02 31.99 39.21          0.083
//   6      37.04        37.28 39.58 32.06 39.23          0.045
//   7      37.13        37.37 39.67 32.13 39.35          0.031
//   8      37.17        37.41 39.70 32.18 39.38          0.026
//   9      37.35        37.54 40.23 32.21 39.41          0.008
//
// Fast mode is not on the ladder: at K = 4 it is slower than beam4 for the
// same SNR, and at K = 16 two survivors with the branching lookahead gain
// 3 dB over it at two thirds of its speed.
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
    {{NIBWELL_WIDE, 64, 0, "lookbranch:2:4", 0, 0}, "wide K=64 lookbranch:2:4"},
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
