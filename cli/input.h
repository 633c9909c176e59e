// An input file or standard input, read in pieces; a pipe's first bytes can
// be read again, so that a second reader may try what the first refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

namespace nibwell_cli {

class Input {
  public:
    Input() = default;
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    ~Input();

    // "-" is standard input. False with *cause in the command's words.
    bool open(const std::string &name, std::string *cause);
    // The name for messages: the path, or "stdin".
    const std::string &label() const { return label_; }
    const FileInfo &info() const { return info_; }
    bool is_stdin() const { return stdin_; }
    // Regular files: the size in bytes, and seeking. Otherwise 0 and false.
    int64_t length() const { return info_.kind == Kind::regular ? info_.size - base_ : 0; }
    bool seekable() const { return info_.kind == Kind::regular; }

    // Up to n bytes: how many, 0 at the end, -1 on failure (see cause()).
    int64_t read(uint8_t *buf, int64_t n);
    // To an absolute offset. A pipe goes forward by reading, and back only
    // into the bytes kept since the start (see keep_start).
    bool seek(int64_t offset);
    int64_t position() const { return at_; }

    // A pipe keeps what it reads from here on until release_start, so that
    // seek(0) can read it all again; a regular file has no need to.
    void keep_start();
    void release_start();

    // Why the last read or seek failed.
    const std::string &cause() const { return cause_; }

  private:
    Handle handle_ = kNoHandle;
    FileInfo info_;
    std::string label_, cause_;
    bool stdin_ = false;
    int64_t at_ = 0;    // the offset of the next byte read
    int64_t base_ = 0;  // where a regular standard input stood when opened
    bool keeping_ = false;
    // A pipe's bytes 0 .. kept_.size() - 1, while kept_start_ is 0; once
    // they are released, kept_start_ is where the pipe was then.
    std::vector<uint8_t> kept_;
    int64_t kept_start_ = 0;
};

}  // namespace nibwell_cli
