// Writing 16-bit PCM in any format libsndfile writes, chosen by file name.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>

namespace nibwell_cli {

// The libsndfile format for a file name's extension, 16-bit PCM where the
// container holds it; 0 with *cause for an extension libsndfile does not know.
int pcm_format_for(const std::string &name, int channels, int rate, std::string *cause);

// Frames written piece by piece to an open descriptor, left open.
class PcmWriter {
  public:
    PcmWriter() = default;
    PcmWriter(const PcmWriter &) = delete;
    PcmWriter &operator=(const PcmWriter &) = delete;
    ~PcmWriter();

    bool open(int fd, int format, int channels, int rate, std::string *cause);
    bool write(const int16_t *frames, int64_t count, std::string *cause);
    bool close(std::string *cause);  // finishes the header

  private:
    SNDFILE *file_ = nullptr;
};

}  // namespace nibwell_cli
