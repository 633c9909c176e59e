// Planar halves coded as two mono streams, and decoded a run at a time.
#include "raw_planar.h"

namespace nibwell_cli {
namespace {

// Splits interleaved stereo into two mono code streams, and joins two such streams back into
// stereo. While encoding, the first half flows straight to the sink and the second gathers in
// second_, from where it is placed in runs or sent after the first half at the end. Decoding reads
// runs of equal size from both halves, so the two mono decoders stay in step and their samples can
// be paired by index. An encoder needs create, then place_second_half if wanted, before the first
// write; a decoder needs open before next.
constexpr size_t kPlaceBytes = 1 << 20;  // of the second half, placed at a time
constexpr int64_t kRunBytes = 16384;     // of each half, decoded at a time

}  // namespace

int32_t PlanarEncoder::create(const nibwell_layout &layout, const nibwell_options &options,
                              int64_t frames, BytesOut sink) {
    // Kept as a member because finish sends an unplaced second half through it.
    sink_ = std::move(sink);
    nibwell_layout mono = layout;
    // Start state and nibble order carry over from the stereo layout, so both halves begin from
    // the same predictor and index.
    mono.channels = 1;
    mono.planar = 0;
    int32_t rc = halves_[0].create(mono, options, frames, sink_);
    if (rc != NIBWELL_OK) return rc;
    // The callback holds this, so the encoder must stay at the same address from create on.
    return halves_[1].create(mono, options, frames, [this](const uint8_t *d, int64_t n) {
        second_.insert(second_.end(), d, d + n);
        return flush_second(false);
    });
}

void PlanarEncoder::place_second_half(int64_t frames, Place place) {
    expected_ = frames;
    place_ = std::move(place);
}

// Without a place_ the bytes stay in second_ for finish, and that counts as success. Unless `all`
// is set, runs under kPlaceBytes wait as well.
bool PlanarEncoder::flush_second(bool all) {
    if (!place_ || second_.empty() || (!all && second_.size() < kPlaceBytes)) return true;
    // Two codes share a byte and an odd count rounds up: for 5 expected frames the first half
    // takes 3 bytes, so the second starts at offset 3, plus what was placed before.
    if (!place_((expected_ + 1) / 2 + placed_, second_.data(), int64_t(second_.size())))
        return false;
    placed_ += int64_t(second_.size());
    second_.clear();
    return true;
}

int32_t PlanarEncoder::write(const int16_t *pcm, int64_t frames) {
    mono_.resize(size_t(frames));
    for (int32_t j = 0; j < 2; ++j) {
        // Frame t of channel j lies at 2 * t + j, so frame 1 of channel 1 is pcm[3].
        for (int64_t t = 0; t < frames; ++t) mono_[size_t(t)] = pcm[2 * t + j];
        const int32_t rc = halves_[j].write(mono_.data(), frames);
        if (rc != NIBWELL_OK) return rc;
    }
    return NIBWELL_OK;
}

int32_t PlanarEncoder::finish() {
    // Both halves finish before second_ is emptied, since finishing may still bring out their last
    // bytes.
    int32_t rc = halves_[0].finish();
    if (rc == NIBWELL_OK) rc = halves_[1].finish();
    if (rc != NIBWELL_OK) return rc;
    if (place_) {
        // The halves were placed for the length the input promised.
        if (frames() != expected_) return NIBWELL_ERR_FORMAT;
        return flush_second(true) ? NIBWELL_OK : NIBWELL_ERR_IO;
    }
    if (!second_.empty() && !sink_(second_.data(), int64_t(second_.size()))) return NIBWELL_ERR_IO;
    return NIBWELL_OK;
}

bool PlanarDecoder::open(const nibwell_layout &layout, int64_t length, int64_t frames,
                         ReadAt read_at, std::string *cause) {
    const int64_t all = nibwell_raw_frames(&layout, length);
    if (all < 0) {
        *cause =
            "planar halves of an odd length (" + std::to_string(length) + " bytes) cannot be split";
        return false;
    }
    read_at_ = std::move(read_at);
    half_ = length / 2;
    // A negative count, or one above what the halves hold, means all of them.
    left_ = frames >= 0 && frames < all ? frames : all;
    nibwell_layout mono = layout;
    mono.channels = 1;
    mono.planar = 0;
    for (int32_t j = 0; j < 2; ++j) {
        // The callback keeps a pointer into this object, so the decoder must not move after open.
        std::vector<int16_t> *got = &got_[j];
        const int32_t rc =
            halves_[j].create(mono, NIBWELL_WAV_UNKNOWN, [got](const int16_t *p, int64_t n) {
                got->insert(got->end(), p, p + n);
                return true;
            });
        if (rc != NIBWELL_OK) {
            *cause = nibwell_strerror(rc);
            return false;
        }
    }
    return true;
}

bool PlanarDecoder::next(const FramesOut &out, bool *done, std::string *cause) {
    // With halves of 20000 bytes the runs are 16384 and then 3616 bytes. *done is set by the call
    // after the last run, not by the one that delivers it.
    const int64_t n = half_ - at_ < kRunBytes ? half_ - at_ : kRunBytes;
    *done = n == 0 || left_ == 0;
    if (*done) return true;
    run_.resize(size_t(n));
    for (int32_t j = 0; j < 2; ++j) {
        got_[j].clear();
        // In that example the second run is read at offset 16384 for channel 0 and at 36384 for
        // channel 1.
        if (!read_at_(j * half_ + at_, run_.data(), n, cause)) return false;
        const int32_t rc = halves_[j].write(run_.data(), n);
        if (rc != NIBWELL_OK) {
            *cause = nibwell_strerror(rc);
            return false;
        }
    }
    at_ += n;
    int64_t frames = int64_t(got_[0].size());
    // Drops codes past the wanted length: 5 frames take 3 bytes a half, which decode to 6 samples,
    // and the last is padding.
    if (frames > left_) frames = left_;
    frames_out_.resize(size_t(2 * frames));
    for (int64_t t = 0; t < frames; ++t) {
        frames_out_[size_t(2 * t)] = got_[0][size_t(t)];
        frames_out_[size_t(2 * t + 1)] = got_[1][size_t(t)];
    }
    left_ -= frames;
    // An empty run is not handed on. When `out` returns false, *cause is left as it was.
    return frames == 0 || out(frames_out_.data(), frames);
}

}  // namespace nibwell_cli
