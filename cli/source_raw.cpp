// Headerless nibble streams, decoded as their bytes arrive.
#include "codec_step.h"
#include "source_decoding.h"

namespace nibwell_cli {
namespace {

class RawSource : public DecodingSource {
  public:
    RawSource(Input *in, const RawShape &raw) : in_(in) {
        channels = raw.channels;
        rate = raw.rate;
        form = NIBWELL_FORM_RAW;
        description = "headerless IMA ADPCM nibble stream";
        nibwell_layout layout = {};
        layout.form = NIBWELL_FORM_RAW;
        layout.channels = raw.channels;
        if (in->seekable()) frames = expected = nibwell_raw_frames(&layout, in->length());
        decoder_.create(layout, NIBWELL_WAV_UNKNOWN,
                        [this](const int16_t *p, int64_t n) { return take(p, n); });
    }

  private:
    bool pull(std::string *cause) override {
        uint8_t buf[32768];
        int64_t got = in_->read(buf, sizeof buf);
        if (got < 0) {
            *cause = in_->cause();
            return false;
        }
        int32_t rc = got > 0 ? decoder_.write(buf, got) : decoder_.finish(-1);
        if (got == 0) ended_ = true;
        if (rc != NIBWELL_OK) {
            *cause = nibwell_strerror(rc);
            return false;
        }
        return true;
    }

    Input *in_;
    StreamDecoder decoder_;
};

}  // namespace

bool raw_source(Input *in, const RawShape &raw, std::unique_ptr<Source> *out, std::string *cause) {
    if (raw.channels != 1 && raw.channels != 2) {
        *cause = "a headerless stream needs --channels 1 or 2";
        return false;
    }
    in->release_start();
    out->reset(new RawSource(in, raw));
    return true;
}

}  // namespace nibwell_cli
