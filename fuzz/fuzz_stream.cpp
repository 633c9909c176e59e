// Fuzz target for the streaming decoder and encoder: a layout, a length and
// a split drawn from the input, its rest the data. Oracle: the decoder gives
// the same samples, frames and Xbox counters for the drawn split as for one
// piece (and the counters one module call's); the encoder, fed the data as
// PCM in the drawn split on one or three threads, gives the whole-buffer
// call's bytes.
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "nibwell_host.h"

namespace {

// Draws a layout and a split from the front of the input and runs both streaming directions over
// the remaining bytes. decode takes one decoder from create to free while to_pcm gathers its
// samples in a pcm_sink; the entry point calls it twice and compares the results. The same bytes
// then become PCM for the encoder, whose output to_bytes collects for comparison with
// nibwell_encode_file. split_of serves both, counting bytes for the decoder and frames for the
// encoder.
struct pcm_sink {
    std::vector<int16_t> pcm;
    int32_t channels;
};

// frames counts samples per channel, so the sink's channels must be set before the decoder first
// calls this.
int32_t to_pcm(void *user, const int16_t *pcm, int64_t frames) {
    pcm_sink *s = static_cast<pcm_sink *>(user);
    s->pcm.insert(s->pcm.end(), pcm, pcm + frames * s->channels);
    return 0;
}

int32_t to_bytes(void *user, const uint8_t *data, int64_t n) {
    std::vector<uint8_t> *v = static_cast<std::vector<uint8_t> *>(user);
    v->insert(v->end(), data, data + n);
    return 0;
}

// Piece sizes covering n units, from the split's bytes (none: one piece).
std::vector<int64_t> split_of(const std::vector<uint8_t> &split, int64_t n) {
    std::vector<int64_t> pieces;
    // A split of {5} over 20 units gives 5, then 5 + 1 = 6, then 5 * 97 cut to the 9 left. With a
    // split of zeros the k & 1 term still adds one on odd turns, which is what ends the loop.
    for (size_t k = 0; n > 0; ++k) {
        // Empty pieces too, but every other piece moves on.
        int64_t p = split.empty()
                        ? n
                        : int64_t(split[k % split.size()]) * (k % 3 == 2 ? 97 : 1) + int64_t(k & 1);
        if (p > n) p = n;
        pieces.push_back(p);
        n -= p;
    }
    return pieces;
}

struct decoded {
    int32_t result;
    int64_t frames;
    std::vector<int16_t> pcm;
    nibwell_xbox_stats stats;
};

decoded decode(const nibwell_layout &l, int64_t known, int64_t length, const uint8_t *data,
               const std::vector<int64_t> &pieces) {
    // Zeroed, so two runs refused at create compare equal.
    decoded d{};
    pcm_sink sink{{}, l.channels};
    nibwell_stream_decoder *s = nullptr;
    d.result = nibwell_stream_decoder_create(&l, known, to_pcm, &sink, &s);
    if (d.result != NIBWELL_OK) return d;
    int64_t at = 0;
    for (int64_t p : pieces) {
        FUZZ_CHECK(nibwell_stream_decoder_write(s, data + at, p) == NIBWELL_OK);
        at += p;
    }
    d.result = nibwell_stream_decoder_finish(s, length);
    // A refused length must leave the decoder able to finish without one. The added 100 marks that
    // route, so a run that refused the length cannot match one that accepted it.
    if (d.result == NIBWELL_ERR_ARG) d.result = nibwell_stream_decoder_finish(s, -1) + 100;
    d.frames = nibwell_stream_decoder_frames(s);
    nibwell_stream_decoder_xbox_stats(s, &d.stats);
    nibwell_stream_decoder_free(s);
    d.pcm = sink.pcm;
    // The frames the decoder counts must be exactly those it handed to the callback.
    FUZZ_CHECK(int64_t(d.pcm.size()) == d.frames * l.channels);
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    nwfuzz::reader in(bytes, size);
    nibwell_layout l{};
    const uint8_t form = in.byte() % 3;
    l.form = form == 0   ? NIBWELL_FORM_IMA_WAV
             : form == 1 ? NIBWELL_FORM_XBOX_WAV
                         : NIBWELL_FORM_RAW;
    l.channels = 1 + in.byte() % (l.form == NIBWELL_FORM_RAW ? 2 : 3);
    l.rate = 8000;
    // A multiple of 4 bytes per channel, from 1 to 40 times: 2 channels and a drawn byte of 3 give
    // 4 * 2 * 4 = 32.
    l.block_align = l.form == NIBWELL_FORM_IMA_WAV ? 4 * l.channels * (1 + in.byte() % 40) : 0;
    l.nibbles = l.form == NIBWELL_FORM_RAW ? in.byte() & 1 : 0;
    // Bits 0 and 1 decide whether known and length are drawn or stay -1; the higher bits set the
    // encoder's options further down.
    const uint8_t mode = in.byte();
    const int64_t known = mode & 1 ? int64_t(in.take<uint16_t>()) : -1;
    const int64_t length = mode & 2 ? int64_t(in.take<uint16_t>()) : -1;
    std::vector<uint8_t> split(in.byte() % 8);
    for (uint8_t &b : split) b = in.byte();
    std::vector<uint8_t> data(in.left());
    for (uint8_t &b : data) b = in.byte();
    const int64_t n = int64_t(data.size());

    // With no data this still makes one empty write, while split_of gives no pieces at all; both
    // must end alike.
    const decoded one = decode(l, known, length, data.data(), {n});
    const decoded parts = decode(l, known, length, data.data(), split_of(split, n));
    FUZZ_CHECK(one.result == parts.result && one.frames == parts.frames && one.pcm == parts.pcm);
    if (l.form == NIBWELL_FORM_XBOX_WAV) {
        // Each whole block of 36 bytes per channel yields 64 samples per channel: 150 bytes in
        // stereo are 2 blocks, or 256 samples. The extra element keeps the buffer non-empty when
        // there is no whole block.
        std::vector<int16_t> planar(size_t(n / (36 * l.channels)) * 64 * size_t(l.channels) + 1);
        ima_xbox_stats want;
        FUZZ_CHECK(ima_xbox_decode(data.data(), n, l.channels, planar.data(), &want) == IMA_OK);
        FUZZ_CHECK(parts.stats.blocks == want.blocks &&
                   parts.stats.discontinuities == want.discontinuities &&
                   parts.stats.clamped_indices == want.clamped_indices &&
                   parts.stats.reserved_nonzero == want.reserved_nonzero &&
                   parts.stats.trailing_bytes == want.trailing_bytes);
    }

    // The data again, as PCM to encode at level 0.
    const int64_t frames = n / 2 / l.channels;
    std::vector<int16_t> pcm(size_t(frames * l.channels));
    for (size_t k = 0; k < pcm.size(); ++k)
        pcm[k] = int16_t(uint16_t(data[2 * k] | data[2 * k + 1] << 8));
    nibwell_options o{};
    // One to three threads. Bit 4 counts here and in carry_index: a mode of 16 gives 4 % 3 + 1 = 2
    // threads with carry on.
    o.threads = 1 + (mode >> 2) % 3;
    o.carry_index = (mode >> 4) & 1;
    const int64_t file = nibwell_file_size(&l, frames);
    std::vector<uint8_t> whole(size_t(file > 0 ? file : 0));
    int64_t written = 0;
    FUZZ_CHECK(nibwell_encode_file(&l, &o, pcm.data(), frames, whole.data(), file, &written) ==
               NIBWELL_OK);
    std::vector<uint8_t> streamed;
    nibwell_stream_encoder *e = nullptr;
    FUZZ_CHECK(nibwell_stream_encoder_create(&l, &o, -1, to_bytes, &streamed, &e) == NIBWELL_OK);
    int64_t at = 0;
    for (int64_t p : split_of(split, frames)) {
        FUZZ_CHECK(nibwell_stream_encoder_write(e, pcm.data() + at * l.channels, p) == NIBWELL_OK);
        at += p;
    }
    FUZZ_CHECK(nibwell_stream_encoder_finish(e) == NIBWELL_OK);
    nibwell_stream_encoder_free(e);
    // The stream delivers only the body, so the header's size is what remains of the file after
    // the body and, if that is odd, its pad byte. The header's own bytes are not compared.
    const int64_t header = l.form == NIBWELL_FORM_RAW
                               ? 0
                               : file - int64_t(streamed.size()) - int64_t(streamed.size() & 1);
    FUZZ_CHECK(header >= 0 && std::equal(streamed.begin(), streamed.end(), whole.begin() + header));
    return 0;
}
