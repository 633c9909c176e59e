// The quality measures every subcommand reports.
#include "quality.h"

#include <cmath>
#include <cstdlib>

namespace nibwell_cli {
namespace {

struct Sums {
    double signal = 0, error = 0, seg_sum = 0;
    int64_t segments = 0;
    int32_t peak = 0;
};

double limited_db(double signal, double error) {
    double v = error == 0 ? 35 : (signal == 0 ? -10 : 10 * std::log10(signal / error));
    return v < -10 ? -10 : (v > 35 ? 35 : v);
}

Quality finish(const Sums &s) {
    Quality q;
    q.snr = s.error == 0 ? INFINITY : 10 * std::log10(s.signal / s.error);
    q.seg_snr = s.segments ? s.seg_sum / double(s.segments) : 0;
    q.peak = s.peak;
    return q;
}

}  // namespace

std::vector<Quality> measure(const Audio &reference, const Audio &test, int64_t frames) {
    const int ch = reference.channels;
    const int64_t seg = reference.rate >= 50 ? reference.rate / 50 : 1;
    std::vector<Sums> sums(size_t(ch) + 1);
    const int16_t *a = reference.samples();
    const int16_t *b = test.samples();
    for (int64_t start = 0; start < frames; start += seg) {
        int64_t end = start + seg < frames ? start + seg : frames;
        double all_sig = 0, all_err = 0;
        for (int c = 0; c < ch; ++c) {
            double sig = 0, err = 0;
            int32_t peak = sums[size_t(c)].peak;
            for (int64_t i = start; i < end; ++i) {
                int32_t x = a[i * ch + c], d = x - b[i * ch + c];
                sig += double(x) * x;
                err += double(d) * d;
                if (std::abs(d) > peak) peak = std::abs(d);
            }
            Sums &s = sums[size_t(c)];
            s.signal += sig;
            s.error += err;
            s.seg_sum += limited_db(sig, err);
            ++s.segments;
            s.peak = peak;
            all_sig += sig;
            all_err += err;
        }
        Sums &all = sums[size_t(ch)];
        all.signal += all_sig;
        all.error += all_err;
        all.seg_sum += limited_db(all_sig, all_err);
        ++all.segments;
    }
    std::vector<Quality> out;
    for (int c = 0; c <= ch; ++c) {
        if (c == ch)
            for (int k = 0; k < ch; ++k)
                if (sums[size_t(k)].peak > sums[size_t(ch)].peak)
                    sums[size_t(ch)].peak = sums[size_t(k)].peak;
        out.push_back(finish(sums[size_t(c)]));
    }
    return out;
}

}  // namespace nibwell_cli
