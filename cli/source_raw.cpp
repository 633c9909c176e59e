// Headerless nibble streams, decoded as their bytes arrive.
#include <cstring>
#include <vector>

#include "codec_step.h"
#include "source.h"

namespace nibwell_cli {
namespace {

class RawSource : public Source {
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
        decoder_.create(layout, NIBWELL_WAV_UNKNOWN, [this](const int16_t *p, int64_t n) {
            pcm_.insert(pcm_.end(), p, p + n * channels);
            return true;
        });
    }

    int64_t read(int16_t *out, int64_t max, std::string *cause) override {
        while (at_ == pcm_.size()) {
            pcm_.clear();
            at_ = 0;
            if (ended_) return 0;
            uint8_t buf[32768];
            int64_t got = in_->read(buf, sizeof buf);
            if (got < 0) {
                *cause = in_->cause();
                return -1;
            }
            int32_t rc = got > 0 ? decoder_.write(buf, got) : decoder_.finish(-1);
            if (got == 0) ended_ = true;
            if (rc != NIBWELL_OK) {
                *cause = nibwell_strerror(rc);
                return -1;
            }
        }
        int64_t have = int64_t(pcm_.size() - at_) / channels;
        int64_t n = have < max ? have : max;
        std::memcpy(out, pcm_.data() + at_, size_t(n * channels) * sizeof(int16_t));
        at_ += size_t(n * channels);
        return n;
    }

  private:
    Input *in_;
    StreamDecoder decoder_;
    std::vector<int16_t> pcm_;
    size_t at_ = 0;
    bool ended_ = false;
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
