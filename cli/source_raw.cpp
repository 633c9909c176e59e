// Headerless nibble streams, decoded as their bytes arrive; planar halves,
// whose second half comes last, once they are all read.
#include "codec_step.h"
#include "raw_planar.h"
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
        layout_.form = NIBWELL_FORM_RAW;
        layout_.channels = raw.channels;
        apply_raw_layout(raw.layout, &layout_);
        if (in->seekable()) frames = expected = nibwell_raw_frames(&layout_, in->length());
        if (frames < 0) frames = expected = -1;  // planar halves of an odd length
        if (layout_.planar) return;
        decoder_.create(layout_, NIBWELL_WAV_UNKNOWN,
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
        if (layout_.planar) return planar(buf, got, cause);
        int32_t rc = got > 0 ? decoder_.write(buf, got) : decoder_.finish(-1);
        if (got == 0) ended_ = true;
        if (rc != NIBWELL_OK) {
            *cause = nibwell_strerror(rc);
            return false;
        }
        return true;
    }

    bool planar(const uint8_t *buf, int64_t got, std::string *cause) {
        all_.insert(all_.end(), buf, buf + got);
        if (got > 0) return true;
        ended_ = true;
        std::vector<int16_t> pcm;
        if (!decode_planar(all_, layout_, -1, &pcm, cause)) return false;
        return pcm.empty() || take(pcm.data(), int64_t(pcm.size() / 2));
    }

    Input *in_;
    nibwell_layout layout_ = {};
    StreamDecoder decoder_;
    std::vector<uint8_t> all_;  // planar: the whole stream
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
