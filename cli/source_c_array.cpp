// C arrays this command wrote, decoded as their text arrives: the constants
// before the array give the layout, the one after it the exact length.
#include <algorithm>

#include "c_array.h"
#include "codec_step.h"
#include "forms.h"
#include "raw_planar.h"
#include "source_decoding.h"

namespace nibwell_cli {
namespace {

// Turns the text of a C array into frames. open() feeds text to the CArrayReader until the array
// opens, checks the layout and loop constants and sets up the decoder. pull() then feeds the rest,
// and the bytes parsed out of it collect in batch_. Data that is not planar goes to decoder_ as it
// comes, all but its newest byte, while planar halves gather in all_ and are decoded once the text
// has ended. The frame count is taken only at that end, so limit_ is set there, before the held
// byte is decoded.
constexpr int64_t kText = 32768;          // bytes of text read at a time
constexpr int64_t kHeaderMost = 1 << 20;  // text before the array opens

class CArraySource : public DecodingSource {
  public:
    explicit CArraySource(Input *in) : in_(in) {}

    bool open(std::string *cause) {
        int64_t seen = 0;
        while (!reader_.opened()) {
            if (!read_text(cause)) return false;
            if (text_.empty()) {
                *cause = "C array: no array in the file";
                return false;
            }
            const int64_t took =
                reader_.feed(text_.data(), int64_t(text_.size()), true, ignore_bytes, cause);
            if (took < 0) return false;
            // What feed() did not take stays in text_ and is the first text pull() feeds.
            text_.erase(0, size_t(took));
            seen += took;
            // Checked after a chunk has been fed, so an array that opens in the chunk crossing the
            // mark is still accepted. 32 full chunks come to exactly 1048576 bytes and pass; a
            // 33rd without an array fails.
            if (!reader_.opened() && seen > kHeaderMost) {
                *cause = "C array: no array in its first megabyte";
                return false;
            }
        }
        const CArrayInfo &c = reader_.info();
        channels = c.channels;
        rate = c.rate;
        form = kFormCArray;
        description =
            "C array " + c.name + " (headerless IMA ADPCM" + describe_raw_layout(c.raw) + ")";
        if (c.raw.planar && c.channels != 2) {
            *cause = "C array: planar halves need 2 channels, not " + std::to_string(c.channels);
            return false;
        }
        // A negative value counts as absent. Both absent is no loop, one alone is refused, and so
        // is a start equal to its end.
        if ((c.loop_start >= 0) != (c.loop_end >= 0) ||
            (c.loop_start >= 0 && c.loop_start >= c.loop_end)) {
            *cause = c.loop_start < 0 || c.loop_end < 0
                         ? "C array: a loop needs both LOOP_START and LOOP_END before the array"
                         : "C array: its loop ends at " + std::to_string(c.loop_end) +
                               ", not past its start " + std::to_string(c.loop_start);
            return false;
        }
        loop_start = c.loop_start;
        loop_end = c.loop_end;
        layout_.form = NIBWELL_FORM_RAW;
        layout_.channels = c.channels;
        apply_raw_layout(c.raw, &layout_);
        // decoder_ stays uncreated for planar data; pull() opens planar_ instead, which needs the
        // whole length first.
        if (c.raw.planar) return true;
        const int32_t rc =
            decoder_.create(layout_, NIBWELL_WAV_UNKNOWN, [this](const int16_t *p, int64_t n) {
                // While limit_ is -1 nothing is cut. Once it is set, a run is cut to what is left:
                // with limit_ 1001 and 1000 handed out, a run of 2 frames gives 1. A run cut to
                // nothing returns true, so that the decoder is not told to stop.
                if (limit_ >= 0 && handed_ + n > limit_) n = limit_ - handed_;
                handed_ += n;
                return n <= 0 || take(p, n);
            });
        if (rc != NIBWELL_OK) *cause = nibwell_strerror(rc);
        return rc == NIBWELL_OK;
    }

    const CArrayInfo &info() const { return reader_.info(); }

  private:
    static bool ignore_bytes(const uint8_t *, int64_t) { return true; }

    bool read_text(std::string *cause) {
        // Text left over is used before more is read. If text_ is still empty after a true return,
        // the input has ended.
        if (!text_.empty()) return true;
        char buf[kText];
        const int64_t got = in_->read(reinterpret_cast<uint8_t *>(buf), kText);
        if (got < 0) {
            *cause = in_->cause();
            return false;
        }
        text_.assign(buf, size_t(got));
        return true;
    }

    // The bytes of the array, the last of them held until the end shows
    // whether it is a placeholder and how many of its codes count.
    bool pass_on(std::string *cause) {
        // Of 5 bytes, 4 go on and 1 stays; a lone byte waits. So batch_ holds at most one byte
        // when the text ends, which the single-byte write in pull() relies on.
        if (batch_.size() < 2) return true;
        const int64_t n = int64_t(batch_.size()) - 1;
        bool ok = true;
        if (layout_.planar) {
            all_.insert(all_.end(), batch_.begin(), batch_.begin() + n);
        } else {
            const int32_t rc = decoder_.write(batch_.data(), n);
            ok = rc == NIBWELL_OK;
            if (!ok) *cause = nibwell_strerror(rc);
        }
        batch_.erase(batch_.begin(), batch_.begin() + n);
        return ok;
    }

    bool pull(std::string *cause) override {
        if (text_done_) {
            // Planar halves, once the whole array is read.
            bool done = false;
            if (!planar_.next([this](const int16_t *p, int64_t n) { return take(p, n); }, &done,
                              cause))
                return false;
            ended_ = done;
            return true;
        }
        if (!read_text(cause)) return false;
        auto sink = [this](const uint8_t *d, int64_t n) {
            batch_.insert(batch_.end(), d, d + n);
            return true;
        };
        if (!text_.empty()) {
            const bool ok =
                reader_.feed(text_.data(), int64_t(text_.size()), false, sink, cause) >= 0;
            text_.clear();
            return ok && pass_on(cause);
        }
        // The end of the text.
        if (!reader_.end(cause)) return false;
        const CArrayInfo &c = reader_.info();
        if (c.bytes == 0) batch_.clear();
        // A loop may end exactly at FRAMES: with 1000 frames an end of 1000 passes and 1001 is
        // refused.
        if (c.frames >= 0 && loop_end > c.frames) {
            *cause = "C array: its loop ends at " + std::to_string(loop_end) +
                     ", past its FRAMES " + std::to_string(c.frames);
            return false;
        }
        // Set before the held byte is written, so that the callback can drop a frame of that byte
        // which FRAMES does not count.
        limit_ = c.frames;
        ended_ = true;
        if (layout_.planar) {
            all_.insert(all_.end(), batch_.begin(), batch_.end());
            // The frames are still to come: with ended_ false the caller pulls again, and
            // text_done_ sends those calls to planar_. all_ must not change from here on, as the
            // reading callback copies from it.
            ended_ = false;
            text_done_ = true;
            return planar_.open(
                layout_, int64_t(all_.size()), limit_,
                [this](int64_t at, uint8_t *buf, int64_t n, std::string *) {
                    std::copy(all_.begin() + at, all_.begin() + at + n, buf);
                    return true;
                },
                cause);
        }
        int32_t rc = batch_.empty() ? NIBWELL_OK : decoder_.write(batch_.data(), 1);
        if (rc == NIBWELL_OK) rc = decoder_.finish(-1);
        if (rc != NIBWELL_OK) *cause = nibwell_strerror(rc);
        if (rc == NIBWELL_OK && limit_ > handed_) {
            *cause = "C array: " + std::to_string(handed_) +
                     " frames, but its FRAMES constant says " + std::to_string(limit_);
            return false;
        }
        return rc == NIBWELL_OK;
    }

    Input *in_;
    CArrayReader reader_;
    nibwell_layout layout_ = {};
    StreamDecoder decoder_;
    std::string text_;
    std::vector<uint8_t> batch_, all_;  // all_: planar halves, held whole
    PlanarDecoder planar_;
    bool text_done_ = false;
    int64_t limit_ = -1, handed_ = 0;
};

}  // namespace

// When open() fails, *out is left as it was and *cause says why.
bool c_array_source(Input *in, std::unique_ptr<Source> *out, std::string *cause) {
    in->release_start();
    std::unique_ptr<CArraySource> s(new CArraySource(in));
    if (!s->open(cause)) return false;
    out->reset(s.release());
    return true;
}

}  // namespace nibwell_cli
