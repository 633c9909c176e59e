// The toolkit's IMA4 reader and writer, called back through Input and Output.
#include "ima4_file.h"

#include <cstring>

#include "wav_file.h"

namespace nibwell_cli {

// Runs the toolkit's IMA4 reader and writer over an Input or Output that the classes borrow and do
// not own. Each object is used in the order open, read or write, then finish, and its destructor
// frees the toolkit's handle. The toolkit reports failures as codes, so the text comes from the
// Input or Output where that recorded a cause, and from the toolkit otherwise. The header test
// treats a head too short to decide as no match.
bool looks_like_ima4_container(const uint8_t *head, int64_t n) {
    if (n >= 4 && std::memcmp(head, "caff", 4) == 0) return true;
    return n >= 12 && std::memcmp(head, "FORM", 4) == 0 &&
           (std::memcmp(head + 8, "AIFC", 4) == 0 || std::memcmp(head + 8, "AIFF", 4) == 0);
}

std::string Ima4Reader::io_cause(const std::string &fallback) const {
    return in_->cause().empty() ? fallback : in_->cause();
}

bool Ima4Reader::open(Input *in, std::string *cause, bool *format_fault) {
    in_ = in;
    const nibwell_wav_input io = toolkit_input(in);
    const char *reason = nullptr;
    const int32_t rc = nibwell_ima4_reader_open(&io, &reader_, &reason);
    *format_fault = rc == NIBWELL_ERR_FORMAT;
    if (rc == NIBWELL_OK) return true;
    *cause = rc == NIBWELL_ERR_IO ? io_cause("cannot be read")
                                  : (reason ? reason : nibwell_strerror(rc));
    return false;
}

int64_t Ima4Reader::read(uint8_t *buf, int64_t n, std::string *cause) {
    const int64_t got = nibwell_ima4_reader_read(reader_, buf, n);
    if (got < 0) *cause = io_cause(nibwell_strerror(int32_t(got)));
    // Every negative code becomes -1, so the code has to be put into words before this.
    return got < 0 ? -1 : got;
}

bool Ima4Reader::finish(std::string *cause) {
    const int32_t rc = nibwell_ima4_reader_finish(reader_);
    if (rc != NIBWELL_OK)
        *cause = rc == NIBWELL_ERR_FORMAT ? "a malformed chunk after the sound data"
                                          : io_cause(nibwell_strerror(rc));
    return rc == NIBWELL_OK;
}

std::vector<nibwell_wav_marker> Ima4Reader::loops() const {
    // The call without a buffer only counts the loops; the second one fills the vector sized from
    // that count.
    std::vector<nibwell_wav_marker> out(size_t(nibwell_ima4_reader_loops(reader_, nullptr, 0)));
    if (!out.empty()) nibwell_ima4_reader_loops(reader_, out.data(), int32_t(out.size()));
    return out;
}

// Returns true on failure, hence the negation in the callers. The output's own cause is used for
// I/O errors alone, since it would not explain another code.
bool Ima4Writer::failed(int32_t rc, std::string *cause) {
    if (rc == NIBWELL_OK) return false;
    *cause = rc == NIBWELL_ERR_IO && !out_->cause().empty() ? out_->cause() : nibwell_strerror(rc);
    return true;
}

bool Ima4Writer::open(const nibwell_ima4_settings &settings, Output *out, std::string *cause) {
    out_ = out;
    const nibwell_wav_output io = toolkit_output(out);
    return !failed(nibwell_ima4_writer_open(&settings, &io, &writer_), cause);
}

bool Ima4Writer::write(const uint8_t *data, int64_t n, std::string *cause) {
    return !failed(nibwell_ima4_writer_write(writer_, data, n), cause);
}

bool Ima4Writer::finish(int64_t frames, std::string *cause) {
    return !failed(nibwell_ima4_writer_finish(writer_, frames), cause);
}

}  // namespace nibwell_cli
