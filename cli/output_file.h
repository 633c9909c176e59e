// An output written beside its target under a temporary name and renamed
// into place, so a failure or an interrupt never leaves a partial file.
#pragma once

#include <cstdint>
#include <string>

namespace nibwell_cli {

// Removes every temporary file still open when SIGINT, SIGTERM or SIGHUP
// arrives, then dies of the signal. Call once, early.
void install_interrupt_cleanup();

// Checks that `target` may be written: not the input itself, and absent
// unless `force`. False with *cause.
bool output_allowed(const std::string &target, const std::string &input, bool force,
                    std::string *cause);

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile();  // removes the temporary file unless committed

    // Creates the temporary file beside target.
    bool open(const std::string &target, std::string *cause);
    int fd() const { return fd_; }
    bool write_all(const uint8_t *data, int64_t size, std::string *cause);
    // Flushes and renames into place; without `force` an output that
    // appeared meanwhile is not replaced.
    bool commit(bool force, std::string *cause);

  private:
    void discard();
    std::string target_, temp_;
    int fd_ = -1;
    int slot_ = -1;
};

}  // namespace nibwell_cli
