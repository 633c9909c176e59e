// Decoder of headerless nibble streams, one channel or two.
#pragma once

#include <cstdint>

namespace nibwell {

// Same contract as the exported ima_pc_decode.
int32_t decode_pc(const uint8_t *data, int64_t n, int32_t layout, int16_t *out);

}  // namespace nibwell
