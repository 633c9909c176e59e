/* The yardstick for the decoders: the plainest IMA ADPCM decode loop. */
#ifndef NIBWELL_BENCH_REFERENCE_DECODE_H
#define NIBWELL_BENCH_REFERENCE_DECODE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Builds the loop's own delta and next-index tables from the IMA step table. */
void nw_reference_init(void);

/* One channel, two codes per byte, low nibble first, from predictor 0 and
 * step index 0: out receives 2n samples. */
void nw_reference_decode(const uint8_t *data, int64_t n, int16_t *out);

#ifdef __cplusplus
}
#endif

#endif
