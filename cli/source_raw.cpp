// Headerless nibble streams, decoded as their bytes arrive; planar halves
// a run of each at a time, read where they lie.
#include <algorithm>

#include "codec_step.h"
#include "raw_planar.h"
#include "source_decoding.h"

namespace nibwell_cli {
namespace {

// Decodes a headerless stream whose shape comes from the caller's RawShape. pull() has two paths:
// data that is not planar is read up to 32768 bytes at a time into decoder_, while planar halves
// go through planar_, which asks for bytes by position. An input that seeks answers those requests
// by seek and read; a pipe is first gathered into all_. Both paths hand their frames to take() and
// set ended_ when done.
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
        // An input that seeks has a known length, which gives the frame count before any data is
        // read.
        if (in->seekable()) frames = expected = nibwell_raw_frames(&layout_, in->length());
        if (frames < 0) frames = expected = -1;  // planar halves of an odd length
        // decoder_ is not created for planar data; planar() opens planar_ during the pulls
        // instead.
        if (layout_.planar) return;
        decoder_.create(layout_, NIBWELL_WAV_UNKNOWN,
                        [this](const int16_t *p, int64_t n) { return take(p, n); });
    }

  private:
    bool pull(std::string *cause) override {
        if (layout_.planar) return planar(cause);
        uint8_t buf[32768];
        int64_t got = in_->read(buf, sizeof buf);
        if (got < 0) {
            *cause = in_->cause();
            return false;
        }
        // A read of 0 bytes is the end, and finish(-1) passes no frame count, as the stream states
        // none.
        int32_t rc = got > 0 ? decoder_.write(buf, got) : decoder_.finish(-1);
        if (got == 0) ended_ = true;
        if (rc != NIBWELL_OK) {
            *cause = nibwell_strerror(rc);
            return false;
        }
        return true;
    }

    // Planar halves: read in runs where they lie in a file; a pipe's are
    // gathered first, since the second half comes last.
    bool planar(std::string *cause) {
        if (!planar_open_) {
            PlanarDecoder::ReadAt read_at;
            int64_t length = 0;
            if (in_->seekable()) {
                length = in_->length();
                read_at = [this](int64_t at, uint8_t *buf, int64_t n, std::string *why) {
                    return read_exactly(at, buf, n, why);
                };
            } else {
                uint8_t buf[32768];
                const int64_t got = in_->read(buf, sizeof buf);
                if (got < 0) {
                    *cause = in_->cause();
                    return false;
                }
                all_.insert(all_.end(), buf, buf + got);
                // Returning with no frames and ended_ still false makes the caller pull again. A
                // read of 0 bytes falls through, with all_ complete and its size the length.
                if (got > 0) return true;
                length = int64_t(all_.size());
                read_at = [this](int64_t at, uint8_t *buf, int64_t n, std::string *) {
                    std::copy(all_.begin() + at, all_.begin() + at + n, buf);
                    return true;
                };
            }
            // Opened once; later pulls go straight to next(). For a pipe, all_ must not change
            // after this, since read_at copies from it.
            if (!planar_.open(layout_, length, -1, std::move(read_at), cause)) return false;
            planar_open_ = true;
        }
        bool done = false;
        if (!planar_.next([this](const int16_t *p, int64_t n) { return take(p, n); }, &done, cause))
            return false;
        ended_ = done;
        return true;
    }

    // Fills buf with exactly n bytes or fails. It seeks on each call, since the two halves lie
    // apart in the input. An early end is a failure here, because the length was taken beforehand.
    bool read_exactly(int64_t at, uint8_t *buf, int64_t n, std::string *cause) {
        if (!in_->seek(at)) {
            *cause = in_->cause();
            return false;
        }
        for (int64_t done = 0; done < n;) {
            const int64_t got = in_->read(buf + done, n - done);
            if (got <= 0) {
                *cause = got < 0 ? in_->cause() : "ends before its length";
                return false;
            }
            done += got;
        }
        return true;
    }

    Input *in_;
    nibwell_layout layout_ = {};
    StreamDecoder decoder_;
    PlanarDecoder planar_;
    bool planar_open_ = false;
    std::vector<uint8_t> all_;  // planar from a pipe: the whole stream
};

}  // namespace

bool raw_source(Input *in, const RawShape &raw, std::unique_ptr<Source> *out, std::string *cause) {
    // Zero, which stands for --channels not given, is refused here too.
    if (raw.channels != 1 && raw.channels != 2) {
        *cause = "a headerless stream needs --channels 1 or 2";
        return false;
    }
    // No other reader is tried after this one, so the start need not be kept.
    in->release_start();
    out->reset(new RawSource(in, raw));
    return true;
}

}  // namespace nibwell_cli
