// Where the command's results go: coded data into IMA WAV, Xbox WAV, IMA4
// CAF or AIFF-C, or a headerless stream, and decoded PCM into a 16-bit WAV
// or any format libsndfile writes. The chunks of a WAV input are copied to
// a WAV output; IMA4 keeps loops alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "c_array.h"
#include "ima4_file.h"
#include "nibwell_host.h"
#include "output.h"
#include "wav_file.h"

namespace nibwell_cli {

// What a sink writes around the data.
struct SinkShape {
    int32_t channels = 0, rate = 0;
    int64_t frames = NIBWELL_WAV_UNKNOWN;  // the exact length when known before the data
    bool drop_chunks = false;
    std::vector<nibwell_wav_marker> loops;  // IMA4: the loops its container keeps
};

class CodedSink {
  public:
    // `layout` as the encoder's; chunks: the input's, all of them.
    bool open(Output *out, const nibwell_layout &layout, const SinkShape &shape,
              const std::vector<nibwell_wav_chunk> &chunks, std::string *cause);
    bool write(const uint8_t *data, int64_t n, std::string *cause);
    // `frames`: the length coded; chunks: the input's, all of them, now.
    bool finish(int64_t frames, const std::vector<nibwell_wav_chunk> &chunks, std::string *cause);
    std::vector<std::string> new_warnings();
    // A headerless stream written as a C array (after open).
    bool open_c_array(const CArraySettings &settings, std::string *cause);

  private:
    Output *out_ = nullptr;
    std::unique_ptr<WavWriter> wav_;  // none for a headerless stream
    std::unique_ptr<CArrayWriter> c_array_;
    std::unique_ptr<Ima4Writer> ima4_;  // or IMA4 in its container
};

class PcmSink {
  public:
    virtual ~PcmSink() = default;
    virtual bool write(const int16_t *pcm, int64_t frames, std::string *cause) = 0;
    virtual bool finish(const std::vector<nibwell_wav_chunk> &chunks, std::string *cause) = 0;
    virtual std::vector<std::string> new_warnings() { return {}; }
};

// A 16-bit PCM WAV by the toolkit's writer, or with `sndfile_format` not 0
// that format by libsndfile (which keeps no chunks).
bool open_pcm_sink(Output *out, int sndfile_format, const SinkShape &shape,
                   const std::vector<nibwell_wav_chunk> &chunks, std::unique_ptr<PcmSink> *sink,
                   std::string *cause);

// libsndfile's writer behind open_pcm_sink.
bool open_sndfile_sink(Output *out, int format, const SinkShape &shape,
                       std::unique_ptr<PcmSink> *sink, std::string *cause);

}  // namespace nibwell_cli
