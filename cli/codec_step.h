// The one place where samples become codes and codes samples: PCM in pieces
// to finished ADPCM data, and back, for every form, in bounded memory, by
// the toolkit's streaming encoder and decoder, their callbacks made the
// command's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "nibwell_host.h"

namespace nibwell_cli {

// Receive the next coded bytes or PCM frames; false stops the work, and the
// call that was handing them out returns NIBWELL_ERR_IO.
using BytesOut = std::function<bool(const uint8_t *data, int64_t n)>;
using FramesOut = std::function<bool(const int16_t *pcm, int64_t frames)>;

class StreamEncoder {
  public:
    StreamEncoder();
    ~StreamEncoder();

    // `frames`: the input's length when known, else NIBWELL_WAV_UNKNOWN (for
    // progress). The encoder's policy string must outlive the object. Each
    // call returns NIBWELL_OK or a result code; a failure is kept.
    int32_t create(const nibwell_layout &layout, const nibwell_options &options, int64_t frames,
                   BytesOut sink);
    // Loops to play without a click (before the first write).
    int32_t loops(const std::vector<nibwell_wav_marker> &loops);
    int32_t write(const int16_t *pcm, int64_t frames);
    int32_t finish();
    int64_t frames() const;  // taken so far: after finish, the length

  private:
    struct State;
    std::unique_ptr<State> s_;
};

class StreamDecoder {
  public:
    StreamDecoder();
    ~StreamDecoder();

    // IMA WAV (layout.block_align), Xbox WAV or raw; `frames` the exact
    // length when known before the data, else NIBWELL_WAV_UNKNOWN. An empty
    // sink drops the PCM (for the Xbox counters, or to count frames).
    int32_t create(const nibwell_layout &layout, int64_t frames, FramesOut sink);
    int32_t write(const uint8_t *data, int64_t n);
    // `frames`: the exact length, or -1 for the one given, or all the data holds.
    int32_t finish(int64_t frames);
    int64_t frames() const;  // handed out so far
    // Xbox: the decoder's counters over every whole block given.
    bool xbox_stats(nibwell_xbox_stats *stats) const;

  private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace nibwell_cli
