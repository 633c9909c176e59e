// The RIFF header the toolkit writes before IMA ADPCM and Xbox ADPCM blocks.
#ifndef NIBWELL_TOOLKIT_WAV_HEADER_H
#define NIBWELL_TOOLKIT_WAV_HEADER_H

#include <stdint.h>

namespace nibwell_toolkit {

// The fmt chunk of the block forms: its header and 20-byte body, the last
// two its extension (samples per block).
constexpr int64_t kAdpcmFmtBytes = 8 + 20;

// RIFF and WAVE, fmt with its 2-byte extension, fact, and the data chunk's
// own header.
constexpr int64_t kWavHeaderBytes = 12 + kAdpcmFmtBytes + (8 + 4) + 8;

constexpr uint32_t kTagImaAdpcm = 0x0011;
constexpr uint32_t kTagXboxAdpcm = 0x0069;

struct wav_header_fields {
    uint32_t format_tag;
    uint32_t channels;
    uint32_t rate;
    uint32_t block_align;
    uint32_t samples_per_block;
    uint32_t frames;
    uint32_t data_bytes;
};

// Writes kAdpcmFmtBytes bytes: the fmt chunk of f's form.
void write_adpcm_fmt(const wav_header_fields &f, uint8_t *out);

// Writes kWavHeaderBytes bytes. A data chunk of odd size is the caller's to pad.
void write_wav_header(const wav_header_fields &f, uint8_t *out);

}  // namespace nibwell_toolkit

#endif
