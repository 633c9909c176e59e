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
// speech-alsa 22 and 44 kHz), two runs sharing the host at a time; levels 0
// and 1 in an earlier run of the same kind, on a busier host:
//
//   level  mean SNR dB  per file                        M samples/s
//   0      31.91        29.22 31.42 30.05 36.97          69.9
//   1      32.65        29.87 31.91 31.03 37.79          14.5
//   2      36.43        36.76 38.55 31.65 38.76          0.540
//   3      36.61        36.99 38.80 31.75 38.90          0.386
//   4      36.73        37.12 38.98 31.84 38.98          0.307
//   5      36.91        37.29 39.15 32.03 39.19          0.173
//   6      37.16        37.54 39.77 32.06 39.27          0.077
//   7      37.24        37.61 39.85 32.14 39.35          0.053
//   8      37.40        37.73 40.27 32.19 39.40          0.019
//   9      37.46        37.77 40.48 32.19 39.40          0.013
//
// Fast mode is not on the ladder: at K = 4 it is slower than beam4 for the
// same SNR, and at K = 16 (0.38 M samples/s, 33.08 dB in the earlier run)
// level 2 is both faster and 3 dB better.
const preset kLadder[NIBWELL_LEVEL_MAX + 1] = {
    {{NIBWELL_GREEDY, 0, 0, nullptr, 0, 0}, "greedy"},
    {{NIBWELL_BEAM4, 0, 1024, nullptr, 0, 0}, "beam4 chunk=1024"},
    {{NIBWELL_WIDE, 2, 0, "lookbranch:2:1:1:3", 0, 0}, "wide K=2 lookbranch:2:1:1:3"},
    {{NIBWELL_WIDE, 3, 0, "lookbranch:2:1:1:3", 0, 0}, "wide K=3 lookbranch:2:1:1:3"},
    {{NIBWELL_WIDE, 4, 0, "lookbranch:2:1:1:3", 0, 0}, "wide K=4 lookbranch:2:1:1:3"},
    {{NIBWELL_WIDE, 8, 0, "lookbranch:2:2:1:3", 0, 0}, "wide K=8 lookbranch:2:2:1:3"},
    {{NIBWELL_WIDE, 16, 0, "lookbranch:2:2:1:3", 0, 0}, "wide K=16 lookbranch:2:2:1:3"},
    {{NIBWELL_WIDE, 24, 0, "lookbranch:2:3:1:3", 0, 0}, "wide K=24 lookbranch:2:3:1:3"},
    {{NIBWELL_WIDE, 48, 0, "lookbranch:2:4:1:3", 0, 0}, "wide K=48 lookbranch:2:4:1:3"},
    {{NIBWELL_WIDE, 64, 0, "lookbranch:2:4:1:3", 0, 0}, "wide K=64 lookbranch:2:4:1:3"},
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
