// A source whose frames come from a decoder a run of blocks at a time: what
// the decoder hands out waits here until it is read.
#pragma once

#include <cstring>
#include <vector>

#include "source.h"

namespace nibwell_cli {

class DecodingSource : public Source {
  public:
    int64_t read(int16_t *out, int64_t max, std::string *cause) override {
        if (!fill(cause)) return -1;
        int64_t n = have() < max ? have() : max;
        std::memcpy(out, pcm_.data() + at_, size_t(n * channels) * sizeof(int16_t));
        at_ += size_t(n * channels);
        return n;
    }
    int64_t next(const int16_t **pcm, std::string *cause) override {
        if (!fill(cause)) return -1;
        int64_t n = have();
        *pcm = pcm_.data() + at_;
        at_ = pcm_.size();
        return n;
    }

    // The decoder's frames go straight on, without waiting here.
    int drain(const std::function<bool(const int16_t *, int64_t)> &to,
              std::string *cause) override {
        const int16_t *p = nullptr;
        int64_t n = next(&p, cause);
        if (n < 0) return 0;
        if (n > 0 && !to(p, n)) return -1;
        direct_ = &to;
        stopped_ = false;
        while (!ended_) {
            if (!pull(cause)) {
                direct_ = nullptr;
                return stopped_ ? -1 : 0;
            }
        }
        direct_ = nullptr;
        return 1;
    }

  protected:
    // Gives the decoder more bytes, or ends it; false with *cause.
    virtual bool pull(std::string *cause) = 0;
    // For the decoder's callback.
    bool take(const int16_t *p, int64_t frames) {
        if (direct_) return !(stopped_ = !(*direct_)(p, frames));
        pcm_.insert(pcm_.end(), p, p + frames * channels);
        return true;
    }
    bool ended_ = false;
    bool stopped_ = false;  // the consumer of drain stopped the decoder

  private:
    int64_t have() const { return int64_t(pcm_.size() - at_) / channels; }
    // Frames to hand out, unless the end has come.
    bool fill(std::string *cause) {
        while (at_ == pcm_.size()) {
            pcm_.clear();
            at_ = 0;
            if (ended_) return true;
            if (!pull(cause)) return false;
        }
        return true;
    }
    std::vector<int16_t> pcm_;
    size_t at_ = 0;
    const std::function<bool(const int16_t *, int64_t)> *direct_ = nullptr;
};

}  // namespace nibwell_cli
