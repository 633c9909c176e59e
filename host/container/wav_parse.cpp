// nibwell_wav_parse: a WAV file held in memory, read by the streaming reader
// with seek, so that only its header and what follows the data are touched.
#include <string.h>

#include "container/wav_format.h"
#include "nibwell_host.h"

namespace nibwell_toolkit {
namespace {

// The cursor both callbacks share. The bytes stay the caller's, and at keeps between 0 and size.
struct memory_file {
    const uint8_t *bytes;
    int64_t size, at;
};

int64_t memory_read(void *user, uint8_t *buf, int64_t n) {
    memory_file *m = static_cast<memory_file *>(user);
    // A read near the end is cut to what is left: with size 100 and at 96, a request for 12 copies
    // 4 and returns 4, and the next one returns 0.
    const int64_t k = m->size - m->at < n ? m->size - m->at : n;
    memcpy(buf, m->bytes + m->at, (size_t)k);
    m->at += k;
    return k;
}

int32_t memory_seek(void *user, int64_t offset) {
    memory_file *m = static_cast<memory_file *>(user);
    // An offset equal to size is accepted, since the reader seeks there when nothing follows the
    // data.
    if (offset < 0 || offset > m->size) return -1;
    m->at = offset;
    return 0;
}

// The first warning, kept for the caller past the reader's life.
thread_local char warning_line[128];

}  // namespace
}  // namespace nibwell_toolkit

extern "C" int32_t nibwell_wav_parse(const uint8_t *file, int64_t size, nibwell_wav_info *info,
                                     const char **reason) {
    using namespace nibwell_toolkit;
    if (reason) *reason = nullptr;
    if (!file || size < 12) {
        if (reason) *reason = "truncated RIFF header";
        return NIBWELL_ERR_FORMAT;
    }
    memory_file m{file, size, 0};
    // Giving both seek and length makes the reader look ahead while opening, so present and frames
    // are already final when they are copied below.
    nibwell_wav_input in{memory_read, memory_seek, &m, size};
    nibwell_wav_reader *r = nullptr;
    const int32_t code = nibwell_wav_reader_open(&in, &r, reason);
    if (code != NIBWELL_OK) return code;
    const nibwell_wav_format &f = *nibwell_wav_reader_format(r);
    nibwell_wav_info parsed{};
    parsed.format_tag = f.format_tag;
    parsed.form = f.encoding == NIBWELL_WAV_IMA    ? NIBWELL_FORM_IMA_WAV
                  : f.encoding == NIBWELL_WAV_XBOX ? NIBWELL_FORM_XBOX_WAV
                                                   : 0;
    parsed.channels = f.channels;
    parsed.rate = f.rate;
    parsed.block_align = f.block_align;
    parsed.bits_per_sample = f.bits_per_sample;
    parsed.samples_per_block = f.frames_per_block;
    parsed.frames = f.frames;
    parsed.blocks = data_blocks(f, f.present);
    parsed.data_offset = f.data_offset;
    parsed.data_length = f.present;
    // A warning leaves the code at NIBWELL_OK, so a caller may see a reason on success too. The
    // line lives inside the reader and must be copied before the free below. The copy fills at
    // most 127 bytes and the last byte of the static buffer stays zero, so the text is terminated;
    // the next warning on this thread overwrites it.
    const char *warning = nibwell_wav_reader_warning(r, 0);
    if (warning && reason) {
        strncpy(warning_line, warning, sizeof warning_line - 1);
        *reason = warning_line;
    }
    nibwell_wav_reader_free(r);
    if (info) *info = parsed;
    return NIBWELL_OK;
}
