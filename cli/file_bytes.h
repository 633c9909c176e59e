// Whole input files in memory: mapped where the system allows, else read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nibwell_cli {

struct ByteView {
    const uint8_t *data;
    size_t size;
};

class FileBytes {
  public:
    FileBytes() = default;
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;
    ~FileBytes();

    // False with *cause (strerror-like) on failure.
    bool open(const std::string &path, std::string *cause);
    ByteView view() const;

  private:
    void *map_ = nullptr;
    size_t mapped_ = 0;
    std::vector<uint8_t> copy_;  // pipes and the like, which cannot be mapped
};

// True when the bytes start like a RIFF file.
bool looks_like_riff(ByteView bytes);

}  // namespace nibwell_cli
