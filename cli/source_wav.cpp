// WAV inputs by the toolkit's reader: PCM converted as it reads, IMA and
// Xbox ADPCM decoded a run of blocks at a time.
#include <vector>

#include "codec_step.h"
#include "source_decoding.h"

namespace nibwell_cli {
namespace {

class WavPcmSource : public Source {
  public:
    explicit WavPcmSource(std::unique_ptr<WavReader> reader) : reader_(std::move(reader)) {
        const nibwell_wav_format &f = reader_->format();
        channels = f.channels;
        rate = f.rate;
        frames = f.frames;
        expected = f.frames >= 0 ? f.frames : f.header_frames;
        wav = reader_.get();
        description = "WAV, " + wav_encoding_words(f.encoding, f.bits_per_sample);
    }
    int64_t read(int16_t *out, int64_t max, std::string *cause) override {
        if (done_) return 0;
        int64_t got = reader_->read_pcm16(out, max, &clipped, cause);
        if (got == 0) {
            // The chunks after the data, for the output's copy of them.
            if (!reader_->finish(cause)) return -1;
            done_ = true;
        }
        return got;
    }

  private:
    std::unique_ptr<WavReader> reader_;
    bool done_ = false;
};

// Frames the data of `bytes` bytes holds in this geometry.
int64_t decodable(const nibwell_wav_format &f, int64_t bytes) {
    const int64_t whole = bytes / f.block_align, rem = bytes % f.block_align;
    int64_t n = whole * f.frames_per_block;
    const int64_t word = 4 * int64_t(f.channels);
    if (f.encoding == NIBWELL_WAV_IMA && rem >= word) n += 1 + 8 * ((rem - word) / word);
    return n;
}

class WavAdpcmSource : public DecodingSource {
  public:
    explicit WavAdpcmSource(std::unique_ptr<WavReader> reader) : reader_(std::move(reader)) {
        const nibwell_wav_format &f = reader_->format();
        channels = f.channels;
        rate = f.rate;
        form = f.encoding == NIBWELL_WAV_IMA ? NIBWELL_FORM_IMA_WAV : NIBWELL_FORM_XBOX_WAV;
        frames = f.frames;
        expected = f.frames >= 0 ? f.frames : f.header_frames;
        wav = reader_.get();
        description = std::string("WAV, ") + wav_encoding_words(f.encoding, f.bits_per_sample);
        // A length is exact before the data on a file that seeks, or from a
        // fact chunk before the data: a count other than the data's size
        // gives, which nothing after the data overrules.
        int64_t limit = f.frames;
        if (limit < 0 && f.header_frames >= 0 &&
            (f.declared < 0 || f.header_frames != decodable(f, f.declared)))
            limit = f.header_frames;
        nibwell_layout layout = {};
        layout.form = form;
        layout.channels = f.channels;
        layout.rate = f.rate;
        layout.block_align = f.block_align;
        ok_ = decoder_.create(layout, limit >= 0 ? limit : NIBWELL_WAV_UNKNOWN,
                              [this](const int16_t *p, int64_t n) { return take(p, n); }) ==
              NIBWELL_OK;
    }

  private:
    bool pull(std::string *cause) override {
        if (!ok_) {
            *cause = "a block geometry the decoder does not take";
            return false;
        }
        // Four times the reader's own buffer: most bytes come straight from
        // the input into this one.
        bytes_.resize(256 * 1024);
        int64_t got = reader_->read(bytes_.data(), int64_t(bytes_.size()), cause);
        if (got < 0) return false;
        int32_t rc;
        if (got > 0) {
            rc = decoder_.write(bytes_.data(), got);
        } else {
            if (!reader_->finish(cause)) return false;
            ended_ = true;
            rc = decoder_.finish(reader_->format().frames);
            frames = reader_->format().frames;
        }
        if (rc != NIBWELL_OK) {
            *cause = rc == NIBWELL_ERR_FORMAT ? "the data holds fewer frames than the header says"
                                              : nibwell_strerror(rc);
            return false;
        }
        return true;
    }

    std::unique_ptr<WavReader> reader_;
    StreamDecoder decoder_;
    std::vector<uint8_t> bytes_;
    bool ok_ = false;
};

}  // namespace

std::unique_ptr<Source> wav_pcm_source(std::unique_ptr<WavReader> reader) {
    return std::unique_ptr<Source>(new WavPcmSource(std::move(reader)));
}

std::unique_ptr<Source> wav_adpcm_source(std::unique_ptr<WavReader> reader) {
    return std::unique_ptr<Source>(new WavAdpcmSource(std::move(reader)));
}

}  // namespace nibwell_cli
