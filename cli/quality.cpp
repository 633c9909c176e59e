// The quality measures every subcommand reports.
#include "quality.h"

#include <cmath>
#include <cstdlib>

namespace nibwell_cli {
namespace {

// Zero energies are settled before the division: no error gives 35 even in silence, and error
// against silence gives -10. Energies 1000 and 10 give 20 dB.
double limited_db(double signal, double error) {
    double v = error == 0 ? 35 : (signal == 0 ? -10 : 10 * std::log10(signal / error));
    return v < -10 ? -10 : (v > 35 ? 35 : v);
}

}  // namespace

QualityMeter::QualityMeter(int32_t channels, int32_t rate)
    : channels_(channels),
      segment_(rate >= 50 ? rate / 50 : 1),
      sums_(size_t(channels) + 1),
      seg_sig_(size_t(channels)),
      seg_err_(size_t(channels)) {}

void QualityMeter::close_segment(std::vector<Sums> *sums, const std::vector<double> &sig,
                                 const std::vector<double> &err) const {
    double all_sig = 0, all_err = 0;
    for (int32_t c = 0; c < channels_; ++c) {
        Sums &s = (*sums)[size_t(c)];
        s.signal += sig[size_t(c)];
        s.error += err[size_t(c)];
        s.seg_sum += limited_db(sig[size_t(c)], err[size_t(c)]);
        ++s.segments;
        all_sig += sig[size_t(c)];
        all_err += err[size_t(c)];
    }
    Sums &all = (*sums)[size_t(channels_)];
    all.signal += all_sig;
    all.error += all_err;
    all.seg_sum += limited_db(all_sig, all_err);
    ++all.segments;
}

void QualityMeter::add(const int16_t *a, const int16_t *b, int64_t frames) {
    const int32_t ch = channels_;
    int64_t i = 0;
    while (i < frames) {
        int64_t end = i + (segment_ - in_segment_);
        if (end > frames) end = frames;
        for (int32_t c = 0; c < ch; ++c) {
            double sig = 0, err = 0;
            int32_t peak = sums_[size_t(c)].peak;
            for (int64_t t = i; t < end; ++t) {
                int32_t x = a[t * ch + c], d = x - b[t * ch + c];
                sig += double(x) * x;
                err += double(d) * d;
                if (std::abs(d) > peak) peak = std::abs(d);
            }
            seg_sig_[size_t(c)] += sig;
            seg_err_[size_t(c)] += err;
            sums_[size_t(c)].peak = peak;
        }
        in_segment_ += end - i;
        frames_ += end - i;
        i = end;
        if (in_segment_ == segment_) {
            close_segment(&sums_, seg_sig_, seg_err_);
            seg_sig_.assign(size_t(ch), 0.0);
            seg_err_.assign(size_t(ch), 0.0);
            in_segment_ = 0;
        }
    }
}

std::vector<Quality> QualityMeter::result() const {
    std::vector<Sums> sums = sums_;
    if (in_segment_ > 0) close_segment(&sums, seg_sig_, seg_err_);
    std::vector<Quality> out;
    int32_t all_peak = 0;
    for (int32_t c = 0; c < channels_; ++c)
        if (sums[size_t(c)].peak > all_peak) all_peak = sums[size_t(c)].peak;
    sums[size_t(channels_)].peak = all_peak;
    for (const Sums &s : sums) {
        Quality q;
        q.snr = s.error == 0 ? INFINITY : 10 * std::log10(s.signal / s.error);
        q.seg_snr = s.segments ? s.seg_sum / double(s.segments) : 0;
        q.peak = s.peak;
        out.push_back(q);
    }
    return out;
}

}  // namespace nibwell_cli
