// IMA4 inputs (CAF and AIFF-C) by the toolkit's reader, their packets
// decoded a run at a time as FFmpeg decodes them; a CAF's priming frames
// are passed over.
#include <vector>

#include "codec_step.h"
#include "ima4_file.h"
#include "source_decoding.h"

namespace nibwell_cli {
namespace {

// Decodes the packets of an Ima4Reader into frames for DecodingSource. The constructor copies the
// format into the source's fields and creates the decoder, whose callback first drops the priming
// frames. Each pull() reads up to 256 KiB and writes it to the decoder. When the reader gives no
// more, pull() finishes the reader, then the decoder, and takes the final frame count from the
// reader.
class Ima4Source : public DecodingSource {
  public:
    explicit Ima4Source(std::unique_ptr<Ima4Reader> reader) : reader_(std::move(reader)) {
        const nibwell_ima4_format &f = reader_->format();
        channels = f.channels;
        rate = f.rate;
        form = f.form;
        frames = f.frames;
        expected = f.frames;
        ima4 = reader_.get();
        description = f.form == NIBWELL_FORM_IMA4_CAF ? "CAF, IMA4" : "AIFF-C, IMA4";
        skip_ = f.priming;
        nibwell_layout layout = {};
        layout.form = f.form;
        layout.channels = f.channels;
        layout.rate = f.rate;
        // The decoder's count includes the priming, because the callback drops those frames after
        // they are decoded.
        ok_ = decoder_.create(layout, f.frames >= 0 ? f.priming + f.frames : NIBWELL_WAV_UNKNOWN,
                              [this](const int16_t *p, int64_t n) {
                                  // With skip_ 100 and runs of 64, the first run is dropped whole
                                  // and leaves 36; the second loses 36 and passes on 28.
                                  const int64_t skip = skip_ < n ? skip_ : n;
                                  skip_ -= skip;
                                  return n == skip || take(p + skip * channels, n - skip);
                              }) == NIBWELL_OK;
    }

  private:
    bool pull(std::string *cause) override {
        // The constructor has no way to return a cause, so a failed create() is reported at the
        // first pull.
        if (!ok_) {
            *cause = "a geometry the decoder does not take";
            return false;
        }
        bytes_.resize(256 * 1024);
        const int64_t got = reader_->read(bytes_.data(), int64_t(bytes_.size()), cause);
        if (got < 0) return false;
        int32_t rc;
        if (got > 0) {
            rc = decoder_.write(bytes_.data(), got);
        } else {
            // Comes before format() is read again, since the frame count can be unknown until the
            // reader has finished.
            if (!reader_->finish(cause)) return false;
            ended_ = true;
            const nibwell_ima4_format &f = reader_->format();
            rc = decoder_.finish(f.priming + f.frames);
            frames = f.frames;
        }
        if (rc != NIBWELL_OK) {
            *cause = rc == NIBWELL_ERR_FORMAT ? "the data holds fewer frames than the header says"
                                              : nibwell_strerror(rc);
            return false;
        }
        return true;
    }

    std::unique_ptr<Ima4Reader> reader_;
    StreamDecoder decoder_;
    std::vector<uint8_t> bytes_;
    int64_t skip_ = 0;
    bool ok_ = false;
};

}  // namespace

std::unique_ptr<Source> ima4_source(std::unique_ptr<Ima4Reader> reader) {
    return std::unique_ptr<Source>(new Ima4Source(std::move(reader)));
}

}  // namespace nibwell_cli
