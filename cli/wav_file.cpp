// The toolkit's WAV reader and writer, called back through Input and Output.
#include "wav_file.h"

#include <cstring>

namespace nibwell_cli {
namespace {

// Joins the C reader and writer of the library to the command's Input and Output. The callbacks
// get the object back through `user` and turn its bool results into the codes the library expects.
// toolkit_input and toolkit_output bundle them, and WavReader and WavWriter each own one library
// handle that open fills in and the later calls use. Both also keep the Input or Output pointer to
// fetch its error text, so that object must stay alive as long as they are in use.
int64_t input_read(void *user, uint8_t *buf, int64_t n) {
    return static_cast<Input *>(user)->read(buf, n);
}

int32_t input_seek(void *user, int64_t offset) {
    return static_cast<Input *>(user)->seek(offset) ? 0 : -1;
}

// All or nothing: success reports the full n, so the library sees no short count from here.
int64_t output_write(void *user, const uint8_t *buf, int64_t n) {
    return static_cast<Output *>(user)->write(buf, n) ? n : -1;
}

int32_t output_seek(void *user, int64_t offset) {
    return static_cast<Output *>(user)->seek(offset) ? 0 : -1;
}

// An empty vector's data() may or may not be null; this makes a list of no chunks null on every
// platform.
const nibwell_wav_chunk *first(const std::vector<nibwell_wav_chunk> &v) {
    return v.empty() ? nullptr : v.data();
}

}  // namespace

nibwell_wav_input toolkit_input(Input *in) {
    nibwell_wav_input io = {};
    io.read = input_read;
    io.user = in;
    // Without seeking, the zeroed struct leaves seek null and length 0.
    if (in->seekable()) {
        io.seek = input_seek;
        io.length = in->length();
    }
    return io;
}

nibwell_wav_output toolkit_output(Output *out) {
    nibwell_wav_output io = {};
    io.write = output_write;
    io.user = out;
    if (out->seekable()) io.seek = output_seek;
    return io;
}

bool looks_like_wav(const uint8_t *head, int64_t n) {
    // The length test comes first because the form name occupies bytes 8 to 11. The size in bytes
    // 4 to 7 is not looked at.
    if (n < 12 || std::memcmp(head + 8, "WAVE", 4) != 0) return false;
    return std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0 ||
           std::memcmp(head, "BW64", 4) == 0;
}

std::string WavReader::io_cause(const std::string &fallback) const {
    return in_->cause().empty() ? fallback : in_->cause();
}

bool WavReader::open(Input *in, std::string *cause) {
    in_ = in;
    const nibwell_wav_input io = toolkit_input(in);
    const char *reason = nullptr;
    // Only an I/O error asks the input for its text; a refused header keeps the library's reason,
    // or the code's general text if reason stayed null.
    int32_t rc = nibwell_wav_reader_open(&io, &reader_, &reason);
    if (rc == NIBWELL_OK) return true;
    if (rc == NIBWELL_ERR_IO)
        *cause = io_cause("cannot be read");
    else
        *cause = reason ? reason : nibwell_strerror(rc);
    return false;
}

int64_t WavReader::read(uint8_t *buf, int64_t n, std::string *cause) {
    int64_t got = nibwell_wav_reader_read(reader_, buf, n);
    // A negative count is an error code, turned into text here and then flattened to -1 for the
    // caller.
    if (got < 0) *cause = io_cause(nibwell_strerror(int32_t(got)));
    return got < 0 ? -1 : got;
}

int64_t WavReader::read_pcm16(int16_t *out, int64_t frames, int64_t *clipped, std::string *cause) {
    int64_t got = nibwell_wav_reader_read_pcm16(reader_, out, frames, clipped);
    if (got < 0) *cause = io_cause(nibwell_strerror(int32_t(got)));
    return got < 0 ? -1 : got;
}

bool WavReader::finish(std::string *cause) {
    int32_t rc = nibwell_wav_reader_finish(reader_);
    if (rc != NIBWELL_OK) *cause = io_cause(nibwell_strerror(rc));
    return rc == NIBWELL_OK;
}

std::vector<nibwell_wav_chunk> WavReader::chunks() const {
    const nibwell_wav_chunk *c = nullptr;
    int32_t n = nibwell_wav_reader_chunks(reader_, &c);
    // With no chunks c may still be null, and null plus 0 is a valid empty range.
    return std::vector<nibwell_wav_chunk>(c, c + n);
}

std::vector<std::string> WavReader::new_warnings() {
    std::vector<std::string> out;
    // warned_ is an index that outlives the call: after two warnings are taken it is 2, so the
    // next call starts at the third. A null ends the list.
    while (const char *w = nibwell_wav_reader_warning(reader_, warned_)) {
        out.push_back(w);
        ++warned_;
    }
    return out;
}

// True means failure, so callers negate it. On success *cause is left as it was.
bool WavWriter::failed(int32_t rc, std::string *cause) {
    if (rc == NIBWELL_OK) return false;
    if (rc == NIBWELL_ERR_IO && !out_->cause().empty())
        *cause = out_->cause();
    else
        *cause = nibwell_strerror(rc);
    return true;
}

bool WavWriter::open(const nibwell_wav_settings &settings, Output *out,
                     const std::vector<nibwell_wav_chunk> &chunks, std::string *cause) {
    out_ = out;
    const nibwell_wav_output io = toolkit_output(out);
    return !failed(
        nibwell_wav_writer_open(&settings, &io, first(chunks), int32_t(chunks.size()), &writer_),
        cause);
}

bool WavWriter::write(const uint8_t *data, int64_t n, std::string *cause) {
    return !failed(nibwell_wav_writer_write(writer_, data, n), cause);
}

bool WavWriter::write_pcm16(const int16_t *pcm, int64_t frames, std::string *cause) {
    return !failed(nibwell_wav_writer_write_pcm16(writer_, pcm, frames), cause);
}

bool WavWriter::finish(int64_t frames, const std::vector<nibwell_wav_chunk> &chunks,
                       std::string *cause) {
    return !failed(
        nibwell_wav_writer_finish(writer_, frames, first(chunks), int32_t(chunks.size())), cause);
}

std::vector<std::string> WavWriter::new_warnings() {
    std::vector<std::string> out;
    while (const char *w = nibwell_wav_writer_warning(writer_, warned_)) {
        out.push_back(w);
        ++warned_;
    }
    return out;
}

}  // namespace nibwell_cli
