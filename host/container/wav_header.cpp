// Writes the fmt, fact and data chunk headers of an ADPCM WAV file.
#include "container/wav_header.h"

#include "container/riff.h"

namespace nibwell_toolkit {

void write_adpcm_fmt(const wav_header_fields &f, uint8_t *p) {
    put_tag(p, "fmt ");
    put_u32(p + 4, 20);
    put_u16(p + 8, f.format_tag);
    put_u16(p + 10, f.channels);
    put_u32(p + 12, f.rate);
    // Bytes per second as players compute it from the block geometry.
    const uint64_t avg = (uint64_t)f.rate * f.block_align / f.samples_per_block;
    put_u32(p + 16, avg > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)avg);
    put_u16(p + 20, f.block_align);
    put_u16(p + 22, 4);
    put_u16(p + 24, 2);
    put_u16(p + 26, f.samples_per_block);
}

void write_wav_header(const wav_header_fields &f, uint8_t *out) {
    const uint32_t pad = f.data_bytes & 1;
    uint8_t *p = out;
    put_tag(p, "RIFF");
    put_u32(p + 4, (uint32_t)(kWavHeaderBytes - 8) + f.data_bytes + pad);
    put_tag(p + 8, "WAVE");
    p += 12;
    write_adpcm_fmt(f, p);
    p += kAdpcmFmtBytes;
    put_tag(p, "fact");
    put_u32(p + 4, 4);
    put_u32(p + 8, f.frames);
    p += 12;
    put_tag(p, "data");
    put_u32(p + 4, f.data_bytes);
}

}  // namespace nibwell_toolkit
