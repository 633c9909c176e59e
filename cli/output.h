// Where an output goes, chosen by what its name is: a regular file (or a
// name not there yet) is written under a temporary name and renamed into
// place; a symbolic link is followed to the file it names; a character
// device or a FIFO is written as it is; "-" is standard output; anything
// else is refused. Nothing is left behind on a failure or an interrupt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

namespace nibwell_cli {

class Output {
  public:
    Output() = default;
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output() { discard(); }

    // Whether `name` may be written: not the input itself (`input` may be
    // NULL), not a folder or a socket, and not an existing file unless
    // `force`. Cheap: for before the work. False with *cause.
    static bool check(const std::string &name, const FileInfo *input, bool force,
                      std::string *cause);
    // Checks again and opens it.
    bool open(const std::string &name, const FileInfo *input, bool force, std::string *cause);

    // The name for messages: the path, or "stdout".
    const std::string &label() const { return label_; }

    // False on failure, with cause(). Writes are gathered into pieces of
    // kBuffer bytes, so that a writer's many small pieces cost few calls.
    bool write(const uint8_t *data, int64_t n);
    // Outputs that seek (regular files) take offsets from their first byte.
    bool seekable() const { return seekable_; }
    bool seek(int64_t offset);
    int64_t position() const { return at_; }
    int64_t size() const { return size_; }  // the furthest byte written, plus one

    // Puts the output in place (renames a temporary file) or closes it.
    bool commit(std::string *cause);
    // Removes a temporary file; a device or a pipe keeps what it was given.
    void discard();

    const std::string &cause() const { return cause_; }

  private:
    static constexpr size_t kBuffer = 256 * 1024;
    Handle handle() const;
    bool flush();
    std::vector<uint8_t> buffer_;
    TempFile temp_;
    Handle direct_ = kNoHandle;  // a device, a FIFO, or standard output
    bool close_direct_ = false;
    bool replace_ = false;
    bool seekable_ = false;
    int64_t base_ = 0;  // where a seekable standard output began
    int64_t at_ = 0, size_ = 0;
    std::string label_, cause_;
};

// True for "-" and for a name of a device or a FIFO: outputs that need not
// be named for their format, and get the command's default form.
bool is_stream_name(const std::string &name);

// Makes sure `dir` is a folder, creating it (one level, as mkdir does) when
// it is not there. False with *cause.
bool prepare_output_dir(const std::string &dir, std::string *cause);

}  // namespace nibwell_cli
