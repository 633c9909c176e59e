// Planar halves coded as two mono streams, and decoded from memory.
#include "raw_planar.h"

namespace nibwell_cli {

int32_t PlanarEncoder::create(const nibwell_layout &layout, const nibwell_options &options,
                              int64_t frames, BytesOut sink) {
    sink_ = std::move(sink);
    nibwell_layout mono = layout;
    mono.channels = 1;
    mono.planar = 0;
    int32_t rc = halves_[0].create(mono, options, frames, sink_);
    if (rc != NIBWELL_OK) return rc;
    return halves_[1].create(mono, options, frames, [this](const uint8_t *d, int64_t n) {
        second_.insert(second_.end(), d, d + n);
        return true;
    });
}

int32_t PlanarEncoder::write(const int16_t *pcm, int64_t frames) {
    mono_.resize(size_t(frames));
    for (int32_t j = 0; j < 2; ++j) {
        for (int64_t t = 0; t < frames; ++t) mono_[size_t(t)] = pcm[2 * t + j];
        const int32_t rc = halves_[j].write(mono_.data(), frames);
        if (rc != NIBWELL_OK) return rc;
    }
    return NIBWELL_OK;
}

int32_t PlanarEncoder::finish() {
    int32_t rc = halves_[0].finish();
    if (rc == NIBWELL_OK) rc = halves_[1].finish();
    if (rc == NIBWELL_OK && !second_.empty() && !sink_(second_.data(), int64_t(second_.size())))
        rc = NIBWELL_ERR_IO;
    return rc;
}

bool decode_planar(const std::vector<uint8_t> &data, const nibwell_layout &layout, int64_t frames,
                   std::vector<int16_t> *pcm, std::string *cause) {
    const int64_t all = nibwell_raw_frames(&layout, int64_t(data.size()));
    if (all < 0) {
        *cause = "planar halves of an odd length (" + std::to_string(data.size()) +
                 " bytes) cannot be split";
        return false;
    }
    pcm->assign(size_t(all * 2), 0);
    const int32_t rc =
        nibwell_raw_decode(&layout, data.data(), int64_t(data.size()), pcm->data(), all);
    if (rc != NIBWELL_OK) {
        *cause = nibwell_strerror(rc);
        return false;
    }
    if (frames >= 0 && frames < all) pcm->resize(size_t(frames * 2));
    return true;
}

}  // namespace nibwell_cli
