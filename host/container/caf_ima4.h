// CAF files of IMA4 packets: the reader of their chunks and the writer of
// their header, behind the container-neutral calls of ima4_file.h.
#ifndef NIBWELL_TOOLKIT_CAF_IMA4_H
#define NIBWELL_TOOLKIT_CAF_IMA4_H

#include <stdint.h>

#include "container/ima4_file.h"

namespace nibwell_toolkit {

const char *read_caf(chunk_reader &source, int64_t input_size, ima4_file_info *info);
const char *read_caf_tail(chunk_reader &source, ima4_file_info *info);
int32_t write_caf_header(int32_t channels, int32_t rate, int64_t frames,
                         const nibwell_wav_marker *loops, int32_t loop_count, uint8_t *out);
// Bytes of the marker chunk that holds `loops` loops (0 for none).
int64_t caf_marker_chunk_bytes(int32_t loops);

}  // namespace nibwell_toolkit

#endif
