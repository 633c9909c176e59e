// Support of the block, container and packing tests: a plain decoder with its
// own tables, interleaved test signals, and whole-file encode and decode.
#ifndef NIBWELL_TESTS_BLOCKS_SUPPORT_H
#define NIBWELL_TESTS_BLOCKS_SUPPORT_H

#include <math.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "ima_ref.h"
#include "nibwell_host.h"

namespace blocktest {

// The published step sizes, from the tests' shared support layer.
const int32_t *const kSteps = nwtest_ref_step;

// Plain one-code-at-a-time decoder state: p is the last reconstruction and i the index into
// kSteps. The caller must start i in 0 .. 88, since step reads the table before it clamps.
struct coder {
    int32_t p, i;
    // Takes one 4-bit code, bit 3 the sign and bits 0 to 2 the size. From (0, 0) the step is 7, so
    // code 7 adds 0 + 7 + 3 + 1 = 11 and moves the index to 8.
    int32_t step(uint32_t c) {
        const int32_t s = kSteps[i];
        // Each part is shifted and truncated by itself. At step 7, code 3 gives 3 + 1 = 4, where 7
        // * 3 / 4 would give 5 and drift from the format.
        int32_t d = (s >> 3) + ((c & 4) ? s : 0) + ((c & 2) ? s >> 1 : 0) + ((c & 1) ? s >> 2 : 0);
        p += (c & 8) ? -d : d;
        p = p > 32767 ? 32767 : (p < -32768 ? -32768 : p);
        static const int adjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
        i += adjust[c & 7];
        // The new index serves the next code, not this one.
        i = i < 0 ? 0 : (i > 88 ? 88 : i);
        return p;
    }
};

// Reconstruction after each of n codes from a state.
inline std::vector<int16_t> decode_codes(const uint8_t *codes, int64_t n, int32_t p, int32_t i,
                                         int32_t *end_index = nullptr) {
    // One code per byte, not packed two to a byte. With n of 0 the result is empty and *end_index
    // is the starting index.
    coder c{p, i};
    std::vector<int16_t> out;
    for (int64_t t = 0; t < n; ++t) out.push_back((int16_t)c.step(codes[t]));
    if (end_index) *end_index = c.i;
    return out;
}

inline uint32_t next_random(uint32_t *state) {
    *state = *state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so the top 24 are returned.
    return *state >> 8;
}

// Interleaved frames: channel j a tone of its own with some noise, loud and
// quiet by turns, so that blocks want different step indices.
inline std::vector<int16_t> make_pcm(int64_t frames, int32_t channels, uint32_t seed = 1) {
    std::vector<int16_t> pcm;
    uint32_t r = seed;
    for (int64_t t = 0; t < frames; ++t) {
        for (int32_t j = 0; j < channels; ++j) {
            // Integer division makes segments of 300 frames, one in three quiet: channel 0 in
            // frames 0 to 299, channel 1 in 600 to 899.
            const double loud = (t / 300 + j) % 3 == 0 ? 0.02 : 1.0;
            double v = loud * 12000.0 * sin(0.013 * (j + 1) * (double)t + j) +
                       (double)((int32_t)(next_random(&r) % 601) - 300);
            v = v > 32767 ? 32767 : (v < -32768 ? -32768 : v);
            pcm.push_back((int16_t)lround(v));
        }
    }
    return pcm;
}

inline nibwell_layout layout(int32_t form, int32_t channels, int32_t block_align = 0,
                             int32_t pad_last = 0, int32_t rate = 22050) {
    nibwell_layout l{};
    l.form = form;
    l.channels = channels;
    l.rate = rate;
    l.block_align = block_align;
    l.pad_last = pad_last;
    return l;
}

inline nibwell_options options(int32_t kind = NIBWELL_GREEDY, int32_t threads = 1,
                               int32_t carry = 0) {
    nibwell_options o{};
    o.encoder.kind = kind;
    // K must stay 0 for a kind that does not take it: nibwell_encoder_check refuses greedy with
    // survivors set.
    o.encoder.survivors =
        kind == NIBWELL_WIDE_FAST || kind == NIBWELL_WIDE || kind == NIBWELL_MID ? 8 : 0;
    o.threads = threads;
    o.carry_index = carry;
    return o;
}

// A whole file, or empty with *result set to the failure.
inline std::vector<uint8_t> encode(const nibwell_layout &l, const nibwell_options &o,
                                   const std::vector<int16_t> &pcm, int32_t *result = nullptr) {
    const int64_t frames = (int64_t)pcm.size() / l.channels;
    const int64_t size = nibwell_file_size(&l, frames);
    std::vector<uint8_t> file(size > 0 ? (size_t)size : 0);
    // A value no real size has, so a success that leaves the count unset still ends in an empty
    // result.
    int64_t written = -1;
    const int32_t r = nibwell_encode_file(&l, &o, pcm.data(), frames, file.data(), size, &written);
    if (result) *result = r;
    if (r != NIBWELL_OK || written != size) return {};
    return file;
}

inline std::vector<int16_t> decode(const std::vector<uint8_t> &file, nibwell_wav_info *info_out,
                                   int32_t *result) {
    nibwell_wav_info info{};
    const char *why = nullptr;
    *result = nibwell_wav_parse(file.data(), (int64_t)file.size(), &info, &why);
    if (*result != NIBWELL_OK) return {};
    std::vector<int16_t> out((size_t)(info.frames * info.channels));
    *result =
        nibwell_decode_file(file.data(), (int64_t)file.size(), &info, out.data(), info.frames);
    // Set only once the parse succeeded, and even if the decode then failed, so callers check
    // *result first.
    if (info_out) *info_out = info;
    return out;
}

inline double snr_db(const std::vector<int16_t> &ref, const std::vector<int16_t> &got) {
    double s = 0, e = 0;
    for (size_t k = 0; k < ref.size() && k < got.size(); ++k) {
        s += (double)ref[k] * ref[k];
        e += ((double)ref[k] - got[k]) * ((double)ref[k] - got[k]);
    }
    // No error at all, or nothing to compare, gives 999 instead of a division by zero. Only the
    // common length is compared, so callers check sizes themselves.
    return e == 0 ? 999.0 : 10.0 * log10(s / e);
}

}  // namespace blocktest

#endif
