// Planar stereo halves of a headerless stream: channel 0's codes, then
// channel 1's, each packed as a mono stream. The toolkit's streaming objects
// cannot hold a half back, so the command codes each channel as its own
// mono stream and keeps the second half until the end: half a byte a frame,
// which is why planar never goes to a pipe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec_step.h"
#include "nibwell_host.h"

namespace nibwell_cli {

// StreamEncoder's calls for a planar layout: channel 0's bytes reach the
// sink as they are coded, channel 1's at finish.
class PlanarEncoder {
  public:
    int32_t create(const nibwell_layout &layout, const nibwell_options &options, int64_t frames,
                   BytesOut sink);
    int32_t write(const int16_t *pcm, int64_t frames);
    int32_t finish();
    int64_t frames() const { return halves_[0].frames(); }

  private:
    StreamEncoder halves_[2];
    std::vector<uint8_t> second_;
    std::vector<int16_t> mono_;
    BytesOut sink_;
};

// Decodes a whole planar stream held in memory (an odd length refused) into
// interleaved PCM, at most `frames` frames of it (-1: all). False with *cause.
bool decode_planar(const std::vector<uint8_t> &data, const nibwell_layout &layout, int64_t frames,
                   std::vector<int16_t> *pcm, std::string *cause);

}  // namespace nibwell_cli
