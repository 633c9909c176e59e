// Export: ima_pc_decode.
#include "decode/pc_decode.h"
#include "nibwell.h"

// Forwards to decode_pc with C linkage, checking no argument itself and returning its result.
extern "C" NIBWELL_API int32_t ima_pc_decode(const uint8_t *data, int64_t n, int32_t layout,
                                             int16_t *out) {
    return nibwell::decode_pc(data, n, layout, out);
}
