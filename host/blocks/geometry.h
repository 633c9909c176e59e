// Where every block of a stored stream lies, resolved once from a layout.
#ifndef NIBWELL_TOOLKIT_GEOMETRY_H
#define NIBWELL_TOOLKIT_GEOMETRY_H

#include <stdint.h>

#include "nibwell_host.h"

namespace nibwell_toolkit {

struct file_geometry {
    int32_t form;
    int32_t channels;
    int32_t rate;
    int32_t block_align;  // bytes of a full block, all channels; raw: 0
    int64_t frames;
    int64_t block_frames;  // samples per channel in a full block
    int64_t blocks;        // the last one possibly short
    int64_t last_frames;   // frames of the input in the last block
    int64_t last_coded;    // samples per channel the last block holds
    int64_t last_bytes;    // bytes of the last block
    int64_t header_bytes;  // before the first block
    int64_t data_bytes;    // of all blocks (raw: the stream)
    int64_t file_bytes;    // header, blocks and a pad byte for an odd data chunk
};

// NIBWELL_OK, or NIBWELL_ERR_ARG for a layout or length the form cannot hold.
int32_t resolve_geometry(const nibwell_layout *layout, int64_t frames, file_geometry *g);

// Samples per channel that block b holds, and where it starts in the data.
inline int64_t block_coded(const file_geometry &g, int64_t b) {
    return b + 1 == g.blocks ? g.last_coded : g.block_frames;
}
inline int64_t block_bytes(const file_geometry &g, int64_t b) {
    return b + 1 == g.blocks ? g.last_bytes : g.block_align;
}

}  // namespace nibwell_toolkit

#endif
