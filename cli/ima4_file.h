// The toolkit's IMA4 reader and writer (CAF and AIFF-C) on the command's
// inputs and outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input.h"
#include "nibwell_host.h"
#include "output.h"

namespace nibwell_cli {

// True when the first bytes are a CAF header, or an AIFF or AIFF-C FORM.
bool looks_like_ima4_container(const uint8_t *head, int64_t n);

class Ima4Reader {
  public:
    Ima4Reader() = default;
    Ima4Reader(const Ima4Reader &) = delete;
    Ima4Reader &operator=(const Ima4Reader &) = delete;
    ~Ima4Reader() { nibwell_ima4_reader_free(reader_); }

    // Reads the chunks up to the first packet. False with *cause: the
    // toolkit's reason (*format_fault true), or the input's error.
    bool open(Input *in, std::string *cause, bool *format_fault);
    const nibwell_ima4_format &format() const { return *nibwell_ima4_reader_format(reader_); }
    // Packet bytes: how many, 0 at the end, -1 with *cause.
    int64_t read(uint8_t *buf, int64_t n, std::string *cause);
    // Reads what follows the data: the format is final after it.
    bool finish(std::string *cause);
    std::vector<nibwell_wav_marker> loops() const;

  private:
    std::string io_cause(const std::string &fallback) const;
    Input *in_ = nullptr;
    nibwell_ima4_reader *reader_ = nullptr;
};

class Ima4Writer {
  public:
    Ima4Writer() = default;
    Ima4Writer(const Ima4Writer &) = delete;
    Ima4Writer &operator=(const Ima4Writer &) = delete;
    ~Ima4Writer() { nibwell_ima4_writer_free(writer_); }

    // Writes the header, with the loops given. False with *cause.
    bool open(const nibwell_ima4_settings &settings, Output *out, std::string *cause);
    bool write(const uint8_t *data, int64_t n, std::string *cause);
    // The exact length; the header again where the output seeks.
    bool finish(int64_t frames, std::string *cause);

  private:
    bool failed(int32_t rc, std::string *cause);
    Output *out_ = nullptr;
    nibwell_ima4_writer *writer_ = nullptr;
};

}  // namespace nibwell_cli
