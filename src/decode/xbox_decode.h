// Decoder of Xbox ADPCM blocks (1 to 8 channels) with stream-health counters.
#pragma once

#include <cstdint>

#include "nibwell.h"

namespace nibwell {

// Same contract as the exported ima_xbox_decode.
int32_t decode_xbox(const uint8_t *data, int64_t length, int32_t channels, int16_t *out,
                    ima_xbox_stats *stats);

}  // namespace nibwell
