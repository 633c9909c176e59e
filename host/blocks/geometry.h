// Where every block of a stored stream lies, resolved once from a layout.
#ifndef NIBWELL_TOOLKIT_GEOMETRY_H
#define NIBWELL_TOOLKIT_GEOMETRY_H

#include <stdint.h>

#include "nibwell_host.h"

namespace nibwell_toolkit {

// A form's blocks, whatever the stream's length: what a streaming object
// needs before the first frame.
struct form_geometry {
    int32_t form;
    int32_t channels;
    int32_t rate;
    int32_t block_align;   // bytes of a full block, all channels; raw: 0
    int64_t block_frames;  // samples per channel in a full block; raw: 0
    int32_t pad_last;      // IMA WAV: the last block is full size
    int32_t nibbles;       // raw: NIBWELL_NIBBLES_*
    int32_t start[2];      // raw: every channel's first predictor and step index
    int32_t planar;        // raw stereo: two halves rather than interleaved
};

// Whether the raw fields of a layout (nibbles, start state, halves) are ones
// the form can hold: any for a headerless stream of 1 or 2 channels (halves
// for 2 only), none for the others.
bool raw_fields_valid(const nibwell_layout &layout);

// NIBWELL_OK, or NIBWELL_ERR_ARG for a layout the form cannot hold.
int32_t resolve_form(const nibwell_layout *layout, form_geometry *g);

// Samples per channel that the stream's last block holds when `frames`
// (1 .. block_frames) frames of the input fall in it, and its bytes: a short
// IMA block keeps whole words of eight codes per channel; the others are
// full, padded by repeating the last sample.
int64_t last_block_coded(const form_geometry &g, int64_t frames);
int64_t last_block_bytes(const form_geometry &g, int64_t frames);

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

}  // namespace nibwell_toolkit

#endif
