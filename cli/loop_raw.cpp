// The whole input through the toolkit's loop encoder, packed as a headerless stream.
#include "loop_raw.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace nibwell_cli {
namespace {

// Codes a whole input as a looping headerless stream and measures the result. The samples are all
// read into memory first, then the loop is checked and aligned, each channel is coded separately
// over the same bounds, and the codes are packed into bytes before any output is written. The
// packed bytes are finally decoded again, so the quality reported is that of the stream as
// written.
constexpr int64_t kPiece = 65536;     // frames read at a time
constexpr double kWorthSaying = 0.1;  // dB of the loop's SNR lost to its closing

double db(double signal, double error) {
    // No error at all gives infinity rather than a division by zero. A signal 100 times the error
    // gives 20 dB.
    if (error <= 0) return INFINITY;
    return 10 * std::log10(signal / error);
}

// Two codes a byte (mono, and each planar half in turn) or one frame a
// byte (interleaved stereo), the earlier code or channel 0 in the nibble the
// layout says.
std::vector<uint8_t> pack(const std::vector<std::vector<uint8_t>> &codes, int32_t nibbles,
                          bool planar) {
    // The two shifts are always 4 and 0 in one order or the other, so the two codes of a byte
    // never overlap. Codes must fit in four bits, as nothing masks them here.
    const int shift_first = nibbles == NIBWELL_NIBBLES_HIGH ? 4 : 0, shift_second = 4 - shift_first;
    std::vector<uint8_t> out;
    if (codes.size() == 1 || planar) {
        // Rounds up, so each half starts on a byte of its own: five codes take three bytes, and
        // the last byte's second nibble stays zero.
        const size_t half = (codes[0].size() + 1) / 2;
        out.resize(half * codes.size());
        for (size_t j = 0; j < codes.size(); ++j) {
            // Each byte is built by two ORs, which relies on the resize above having filled `out`
            // with zeros.
            const std::vector<uint8_t> &c = codes[j];
            for (size_t k = 0; k < c.size(); ++k)
                out[j * half + k / 2] |= uint8_t(c[k] << (k & 1 ? shift_second : shift_first));
        }
    } else {
        // Interleaved packing reads exactly two channels and takes their lengths as equal.
        out.resize(codes[0].size());
        for (size_t k = 0; k < out.size(); ++k)
            out[k] = uint8_t(codes[0][k] << shift_first | codes[1][k] << shift_second);
    }
    return out;
}

}  // namespace

bool encode_raw_loop(Source *src, Output *out, const nibwell_layout &layout,
                     const nibwell_encoder &encoder, const LoopPoints &loop,
                     const CArraySettings *c_array, std::vector<std::string> *warnings,
                     RawLoopResult *result, std::string *cause, bool *input_fault) {
    *input_fault = true;
    const int32_t ch = src->channels;
    std::vector<int16_t> pcm;
    for (;;) {
        const size_t at = pcm.size();
        // Makes room for a full piece, then trims to what was read, so a short read leaves no zero
        // samples in the middle. Only a read of 0 ends the input.
        pcm.resize(at + size_t(kPiece * ch));
        const int64_t got = src->read(pcm.data() + at, kPiece, cause);
        if (got < 0) return false;
        pcm.resize(at + size_t(got * ch));
        if (got == 0) break;
    }
    const int64_t n = int64_t(pcm.size()) / ch;
    LoopPoints l = loop;
    // The reader's frame count is known only now, so this is where the loop's end is checked
    // against the real length.
    if (!loop_fits(l, n, cause)) return false;
    // A planar half is packed as a mono stream is, and jumps as one does.
    if (nibwell_loop_align(layout.planar ? 1 : ch, &l.start, &l.end) == 1)
        warnings->push_back(
            std::string(layout.planar ? "each planar half" : "a mono headerless stream") +
            " jumps to a byte of two samples: the loop " + std::to_string(loop.start) + ":" +
            std::to_string(loop.end) + " is coded as " + std::to_string(l.start) + ":" +
            std::to_string(l.end));
    // Checked after the alignment, since rounding the bounds can change the loop's length.
    if (l.end - l.start < NIBWELL_LOOP_MIN) {
        *cause = "a loop of a headerless stream needs at least " +
                 std::to_string(NIBWELL_LOOP_MIN) + " samples to close, not " +
                 std::to_string(l.end - l.start);
        return false;
    }
    // One byte a code until packing, which lets the encoder index codes by frame.
    std::vector<std::vector<uint8_t>> codes(static_cast<size_t>(ch),
                                            std::vector<uint8_t>(static_cast<size_t>(n)));
    std::vector<int32_t> x(static_cast<size_t>(n));
    // Sums over all channels, so the ratios below describe the channels together and not an
    // average of their decibels.
    double signal = 0, error = 0, level_error = 0;
    for (int32_t c = 0; c < ch; ++c) {
        for (int64_t t = 0; t < n; ++t) x[size_t(t)] = pcm[size_t(t * ch + c)];
        // Only frames inside the loop count, to match the loop errors the encoder reports.
        for (int64_t t = l.start; t < l.end; ++t) signal += double(x[size_t(t)]) * x[size_t(t)];
        nibwell_loop_report report = {};
        int32_t state[2];
        const int32_t rc =
            nibwell_encode_loop(&encoder, x.data(), n, layout.start_predictor, layout.start_index,
                                l.start, l.end, 0, codes[size_t(c)].data(), state, &report);
        if (rc != NIBWELL_OK) {
            *cause =
                std::string("cannot close the loop: ") +
                (rc == NIBWELL_ERR_ARG && report.reason ? report.reason : nibwell_strerror(rc));
            return false;
        }
        error += report.loop_error;
        level_error += report.level_loop_error;
    }
    // Nothing from here on depends on the input being good, so later failures are put down to the
    // output.
    const std::vector<uint8_t> bytes = pack(codes, layout.nibbles, layout.planar != 0);
    *input_fault = false;
    if (c_array) {
        CArraySettings settings = *c_array;
        // Uses the aligned bounds, not those asked for. A mono loop coded as 2:8 is bytes 1:4,
        // while interleaved stereo keeps 2:8.
        const LoopPlace at = loop_in_output(l, layout);
        const CArrayLoop constants{l.start, l.end, at.start, at.end};
        settings.loop = &constants;
        CArrayWriter writer;
        if (!writer.open(out, settings, cause) ||
            !writer.write(bytes.data(), int64_t(bytes.size()), cause) || !writer.finish(n, cause))
            return false;
    } else if (!out->write(bytes.data(), int64_t(bytes.size()))) {
        *cause = out->cause();
        return false;
    }

    result->frames = n;
    result->loop = l;
    result->loop_snr = db(signal, error);
    result->level_loop_snr = db(signal, level_error);
    // Every pass of a loop from sample 0 must end on the stream's start
    // state: where the loop ends loud, that costs.
    const double cost = result->level_loop_snr - result->loop_snr;
    // When both errors are zero the cost is infinity less infinity, a NaN; the comparison is then
    // false and no warning is given.
    if (l.start == 0 && cost > kWorthSaying) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the loop from sample 0 must end on the stream's start state "
                      "(%d, %d): that costs %.2f dB of the loop's SNR",
                      (int)layout.start_predictor, (int)layout.start_index, cost);
        warnings->push_back(text);
    }
    // Padding can make the stream hold more frames than the input: five mono codes fill three
    // bytes with room for six. The decode buffer takes them all, but only the first `n` are
    // compared.
    const int64_t held = nibwell_raw_frames(&layout, int64_t(bytes.size()));
    std::vector<int16_t> decoded(size_t(held * ch));
    // The output is already written, so a decode that fails leaves the quality at its default and
    // does not fail the encode.
    if (held >= n && nibwell_raw_decode(&layout, bytes.data(), int64_t(bytes.size()),
                                        decoded.data(), held) == NIBWELL_OK) {
        QualityMeter meter(ch, src->rate);
        meter.add(pcm.data(), decoded.data(), n);
        result->quality = meter.result().back();
    }
    return true;
}

}  // namespace nibwell_cli
