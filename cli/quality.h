// SNR, segmental SNR and peak error of one signal against another, measured
// as the frames arrive.
#pragma once

#include <cstdint>
#include <vector>

namespace nibwell_cli {

struct Quality {
    double snr;      // dB; infinite when the signals are equal
    double seg_snr;  // dB, the mean over 20 ms frames, each limited to -10 .. 35
    int32_t peak;    // largest absolute difference of one sample
};

class QualityMeter {
  public:
    QualityMeter(int32_t channels, int32_t rate);
    // The next `frames` interleaved frames of both signals.
    void add(const int16_t *reference, const int16_t *test, int64_t frames);
    // Per channel, then all channels together (the last entry); a last
    // segment shorter than 20 ms counts as one.
    std::vector<Quality> result() const;
    int64_t frames() const { return frames_; }

  private:
    struct Sums {
        double signal = 0, error = 0, seg_sum = 0;
        int64_t segments = 0;
        int32_t peak = 0;
    };
    void close_segment(std::vector<Sums> *sums, const std::vector<double> &sig,
                       const std::vector<double> &err) const;
    int32_t channels_;
    int64_t segment_;
    int64_t frames_ = 0, in_segment_ = 0;
    std::vector<Sums> sums_;                 // channels_ + 1
    std::vector<double> seg_sig_, seg_err_;  // the open segment, per channel
};

}  // namespace nibwell_cli
