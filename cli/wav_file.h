// The toolkit's WAV reader and writer on the command's inputs and outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input.h"
#include "nibwell_host.h"
#include "output.h"

namespace nibwell_cli {

// True when the first bytes are a RIFF, RF64 or BW64 header.
bool looks_like_wav(const uint8_t *head, int64_t n);

// The toolkit's readers and writers called back through an Input (its seek
// and length where it is a regular file) or an Output (its seek where it
// has one).
nibwell_wav_input toolkit_input(Input *in);
nibwell_wav_output toolkit_output(Output *out);

class WavReader {
  public:
    WavReader() = default;
    WavReader(const WavReader &) = delete;
    WavReader &operator=(const WavReader &) = delete;
    ~WavReader() { nibwell_wav_reader_free(reader_); }

    // Reads the header (and on a regular file the chunks after the data
    // too). False with *cause: the toolkit's reason, or the input's error.
    bool open(Input *in, std::string *cause);
    const nibwell_wav_format &format() const { return *nibwell_wav_reader_format(reader_); }
    // Data bytes: how many, 0 at the end, -1 with *cause.
    int64_t read(uint8_t *buf, int64_t n, std::string *cause);
    // PCM encodings as int16 frames, clipped samples counted.
    int64_t read_pcm16(int16_t *out, int64_t frames, int64_t *clipped, std::string *cause);
    // Reads what follows the data: the format and the chunks are final after it.
    bool finish(std::string *cause);
    // The chunks kept so far, in file order; valid until the next read.
    std::vector<nibwell_wav_chunk> chunks() const;
    // Warnings not yet taken.
    std::vector<std::string> new_warnings();

  private:
    std::string io_cause(const std::string &fallback) const;
    Input *in_ = nullptr;
    nibwell_wav_reader *reader_ = nullptr;
    int32_t warned_ = 0;
};

class WavWriter {
  public:
    WavWriter() = default;
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;
    ~WavWriter() { nibwell_wav_writer_free(writer_); }

    // Writes the header and the chunks before the data. False with *cause.
    bool open(const nibwell_wav_settings &settings, Output *out,
              const std::vector<nibwell_wav_chunk> &chunks, std::string *cause);
    bool write(const uint8_t *data, int64_t n, std::string *cause);
    bool write_pcm16(const int16_t *pcm, int64_t frames, std::string *cause);
    // The chunks after the data, a stream's fact, the sizes. `frames` as
    // nibwell_wav_writer_finish takes it.
    bool finish(int64_t frames, const std::vector<nibwell_wav_chunk> &chunks, std::string *cause);
    std::vector<std::string> new_warnings();

  private:
    bool failed(int32_t rc, std::string *cause);
    Output *out_ = nullptr;
    nibwell_wav_writer *writer_ = nullptr;
    int32_t warned_ = 0;
};

}  // namespace nibwell_cli
