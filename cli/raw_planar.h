// Planar stereo halves of a headerless stream: channel 0's codes, then
// channel 1's, each packed as a mono stream. The toolkit's streaming objects
// cannot hold a half back, so the command codes each channel as its own
// mono stream and puts the second half where it goes: at its offset in a
// file of a known length, else held until the end (half a byte a frame).
// Either way it is complete only at the end: planar never goes to a pipe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "codec_step.h"
#include "nibwell_host.h"

namespace nibwell_cli {

// StreamEncoder's calls for a planar layout: channel 0's bytes reach the
// sink as they are coded, channel 1's at finish, or through `place` as they
// are coded once place_second_half has been called.
class PlanarEncoder {
  public:
    // Writes n bytes at `offset` from the stream's first byte; false stops.
    using Place = std::function<bool(int64_t offset, const uint8_t *data, int64_t n)>;
    int32_t create(const nibwell_layout &layout, const nibwell_options &options, int64_t frames,
                   BytesOut sink);
    int32_t write(const int16_t *pcm, int64_t frames);
    int32_t finish();
    int64_t frames() const { return halves_[0].frames(); }
    // For an input of `frames` frames known before the data: the second half
    // goes to its offset, (frames + 1) / 2, in runs. finish then fails with
    // NIBWELL_ERR_FORMAT when the input held another length.
    void place_second_half(int64_t frames, Place place);

  private:
    bool flush_second(bool all);
    StreamEncoder halves_[2];
    std::vector<uint8_t> second_;
    Place place_;
    int64_t expected_ = -1, placed_ = 0;
    std::vector<int16_t> mono_;
    BytesOut sink_;
};

// Planar halves decoded a run at a time, each half by a mono decoder of the
// same start state and nibble order, read where it lies: from a file that
// seeks, or from memory.
class PlanarDecoder {
  public:
    // n bytes of the stream from `offset` into buf; false with *cause.
    using ReadAt = std::function<bool(int64_t offset, uint8_t *buf, int64_t n, std::string *cause)>;

    // `length`: the stream's bytes (an odd length refused); `frames`: the
    // frames to hand out, -1 for all the halves hold. False with *cause.
    bool open(const nibwell_layout &layout, int64_t length, int64_t frames, ReadAt read_at,
              std::string *cause);
    // Hands the next run of frames to `out`; *done once all are out.
    bool next(const FramesOut &out, bool *done, std::string *cause);

  private:
    StreamDecoder halves_[2];
    std::vector<int16_t> got_[2], frames_out_;
    std::vector<uint8_t> run_;
    ReadAt read_at_;
    int64_t half_ = 0, at_ = 0, left_ = 0;
};

}  // namespace nibwell_cli
