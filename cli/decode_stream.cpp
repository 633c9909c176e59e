// Block forms decoded a run of blocks at a time: every block starts from
// its own header, so a run decodes alone exactly as within the whole file.
#include "decode_stream.h"

#include <vector>

namespace nibwell_cli {

bool decode_blocks_to(ByteView bytes, const nibwell_wav_info &info, PcmWriter *writer,
                      std::string *cause) {
    const bool xbox = info.form == NIBWELL_FORM_XBOX_WAV;
    const int64_t block_bytes =
        xbox ? int64_t(IMA_XBOX_BLOCK_BYTES) * info.channels : int64_t(info.block_align);
    const int64_t block_frames =
        xbox ? IMA_XBOX_BLOCK_SAMPLES : nibwell_ima_block_samples(info.block_align, info.channels);
    if (block_bytes < 1 || block_frames < 1) {
        *cause = nibwell_strerror(NIBWELL_ERR_FORMAT);
        return false;
    }
    // About 64 K frames a run: small enough to stay in cache.
    const int64_t run_blocks = block_frames >= 65536 ? 1 : 65536 / block_frames;
    std::vector<int16_t> buf(size_t(run_blocks * block_frames * info.channels));
    for (int64_t done = 0, block = 0; done < info.frames; block += run_blocks) {
        nibwell_wav_info part = info;
        part.data_offset = info.data_offset + block * block_bytes;
        part.data_length = info.data_length - block * block_bytes;
        if (part.data_length > run_blocks * block_bytes)
            part.data_length = run_blocks * block_bytes;
        part.frames = info.frames - done;
        if (part.frames > run_blocks * block_frames) part.frames = run_blocks * block_frames;
        if (part.data_length < 0) part.data_length = 0;  // fact beyond the data: refused below
        int32_t rc =
            nibwell_decode_file(bytes.data, int64_t(bytes.size), &part, buf.data(), part.frames);
        if (rc != NIBWELL_OK) {
            *cause = rc == NIBWELL_ERR_FORMAT
                         ? "the data holds fewer frames than the fact chunk says"
                         : nibwell_strerror(rc);
            return false;
        }
        if (!writer->write(buf.data(), part.frames, cause)) return false;
        done += part.frames;
    }
    return true;
}

}  // namespace nibwell_cli
