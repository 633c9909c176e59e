// SNR, segmental SNR and peak error of one signal against another.
#pragma once

#include <cstdint>
#include <vector>

#include "audio_buffer.h"

namespace nibwell_cli {

struct Quality {
    double snr;      // dB; infinite when the signals are equal
    double seg_snr;  // dB, the mean over 20 ms frames, each limited to -10 .. 35
    int32_t peak;    // largest absolute difference of one sample
};

// Per channel, then all channels together (the last entry), over the first
// `frames` frames of both.
std::vector<Quality> measure(const Audio &reference, const Audio &test, int64_t frames);

}  // namespace nibwell_cli
