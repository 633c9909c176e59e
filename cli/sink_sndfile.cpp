// Decoded PCM written by libsndfile, in the format the output's name asks
// for, through the Output.
#include <sndfile.h>

#include <cstring>

#include "sink.h"

namespace nibwell_cli {
namespace {

// Lets libsndfile write its formats through an Output instead of a file of its own. The free
// functions are the callbacks of its virtual I/O, each getting the Output back as the user
// pointer. SndfilePcmSink opens the handle, passes frames to it and closes it, and prefers the
// Output's own error text to a general one. The Output must outlive the sink, because closing can
// still write through the callbacks.
sf_count_t vio_length(void *user) {
    return sf_count_t(static_cast<Output *>(user)->size());
}

sf_count_t vio_seek(sf_count_t offset, int whence, void *user) {
    Output *out = static_cast<Output *>(user);
    sf_count_t to = whence == SEEK_SET   ? offset
                    : whence == SEEK_CUR ? sf_count_t(out->position()) + offset
                                         : sf_count_t(out->size()) + offset;
    // A seek to the current place succeeds without touching the Output, so asking for the position
    // by SEEK_CUR and 0 works where out->seek would fail.
    if (to == sf_count_t(out->position())) return to;
    if (to < 0 || !out->seek(int64_t(to))) return -1;
    return to;
}

// The handle is opened with SFM_WRITE, so there is nothing to give back; 0 reports no bytes read.
sf_count_t vio_read(void *, sf_count_t, void *) {
    return 0;
}

sf_count_t vio_write(const void *ptr, sf_count_t count, void *user) {
    // All or nothing: the Output reports no partial count, so a failed write becomes 0 bytes.
    return static_cast<Output *>(user)->write(static_cast<const uint8_t *>(ptr), count) ? count : 0;
}

sf_count_t vio_tell(void *user) {
    return sf_count_t(static_cast<Output *>(user)->position());
}

class SndfilePcmSink : public PcmSink {
  public:
    // Closes a handle that finish never reached, as after a failed write; finish clears file_, so
    // it is not closed twice.
    ~SndfilePcmSink() override {
        if (file_) sf_close(file_);
    }
    bool open(Output *out, int format, const SinkShape &shape, std::string *cause) {
        out_ = out;
        io_ = SF_VIRTUAL_IO{vio_length, vio_seek, vio_read, vio_write, vio_tell};
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        info.channels = shape.channels;
        info.samplerate = shape.rate;
        info.format = format;
        file_ = sf_open_virtual(&io_, SFM_WRITE, &info, out);
        if (file_) return true;
        *cause = !out->cause().empty() ? out->cause()
                 : out->seekable()     ? "libsndfile cannot write this format"
                                       : "this format cannot be written to a pipe or a device";
        return false;
    }
    bool write(const int16_t *pcm, int64_t frames, std::string *cause) override {
        // sf_writef_short counts frames, not single samples, so the result compares directly with
        // `frames`.
        if (sf_writef_short(file_, pcm, frames) == frames) return true;
        *cause = failure();
        return false;
    }
    bool finish(const std::vector<nibwell_wav_chunk> &, std::string *cause) override {
        // Closing may flush data and update the header, so the Output's cause is checked
        // afterwards even when sf_close returns 0. The handle is gone either way, hence file_ is
        // cleared before the result is judged.
        int rc = sf_close(file_);
        file_ = nullptr;
        if (rc == 0 && out_->cause().empty()) return true;
        *cause = failure();
        return false;
    }

  private:
    std::string failure() const {
        return out_->cause().empty() ? "libsndfile could not write the output" : out_->cause();
    }
    Output *out_ = nullptr;
    SF_VIRTUAL_IO io_;
    SNDFILE *file_ = nullptr;
};

}  // namespace

bool open_sndfile_sink(Output *out, int format, const SinkShape &shape,
                       std::unique_ptr<PcmSink> *sink, std::string *cause) {
    std::unique_ptr<SndfilePcmSink> s(new SndfilePcmSink());
    if (!s->open(out, format, shape, cause)) return false;
    *sink = std::move(s);
    return true;
}

}  // namespace nibwell_cli
