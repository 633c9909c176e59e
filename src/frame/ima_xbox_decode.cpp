// Export: ima_xbox_decode.
#include "decode/xbox_decode.h"
#include "nibwell.h"

// Forwards to decode_xbox with C linkage, checking neither the length nor the channel count before
// the call.
extern "C" NIBWELL_API int32_t ima_xbox_decode(const uint8_t *data, int64_t length,
                                               int32_t channels, int16_t *out,
                                               ima_xbox_stats *stats) {
    return nibwell::decode_xbox(data, length, channels, out, stats);
}
