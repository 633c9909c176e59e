// StreamEncoder and StreamDecoder over the toolkit's streaming objects:
// their callbacks turned into the command's, and their lifetimes owned.
#include "codec_step.h"

#include <cstdio>

namespace nibwell_cli {
namespace {

// Adapts the toolkit's callback to the command's sink: `user` is the address of the State's
// `sink`, and a true result becomes 0, a refusal 1.
int32_t bytes_to(void *user, const uint8_t *data, int64_t n) {
    return (*static_cast<BytesOut *>(user))(data, n) ? 0 : 1;
}

int32_t frames_to(void *user, const int16_t *pcm, int64_t frames) {
    return (*static_cast<FramesOut *>(user))(pcm, frames) ? 0 : 1;
}

}  // namespace

// Owns the encoder handle. The destructor body runs before the members are destroyed, so the sink
// still exists while the encoder is freed.
struct StreamEncoder::State {
    BytesOut sink;
    nibwell_stream_encoder *encoder = nullptr;
    ~State() { nibwell_stream_encoder_free(encoder); }
};

// Defaulted here, where State is complete, because unique_ptr must see the whole type to delete
// it.
StreamEncoder::StreamEncoder() = default;
StreamEncoder::~StreamEncoder() = default;

int32_t StreamEncoder::create(const nibwell_layout &layout, const nibwell_options &options,
                              int64_t frames, BytesOut sink) {
    // Drops any earlier encoder first. The sink is moved into the heap State before its address is
    // handed over, so the pointer stays good even if the StreamEncoder is moved.
    s_.reset(new State());
    s_->sink = std::move(sink);
    return nibwell_stream_encoder_create(&layout, &options, frames, bytes_to, &s_->sink,
                                         &s_->encoder);
}

int32_t StreamEncoder::loops(const std::vector<nibwell_wav_marker> &loops) {
    return nibwell_stream_encoder_loops(s_->encoder, loops.empty() ? nullptr : loops.data(),
                                        int32_t(loops.size()));
}

int32_t StreamEncoder::write(const int16_t *pcm, int64_t frames) {
    return nibwell_stream_encoder_write(s_->encoder, pcm, frames);
}

int32_t StreamEncoder::finish() {
    return nibwell_stream_encoder_finish(s_->encoder);
}

// Answers 0 before create or after one that made no encoder; the writing calls have no such check
// and need create first.
int64_t StreamEncoder::frames() const {
    return s_ && s_->encoder ? nibwell_stream_encoder_frames(s_->encoder) : 0;
}

struct StreamDecoder::State {
    FramesOut sink;
    nibwell_stream_decoder *decoder = nullptr;
    ~State() { nibwell_stream_decoder_free(decoder); }
};

StreamDecoder::StreamDecoder() = default;
StreamDecoder::~StreamDecoder() = default;

int32_t StreamDecoder::create(const nibwell_layout &layout, int64_t frames, FramesOut sink) {
    s_.reset(new State());
    s_->sink = std::move(sink);
    // An empty sink becomes a null callback, since calling an empty std::function would throw.
    return nibwell_stream_decoder_create(&layout, frames, s_->sink ? frames_to : nullptr, &s_->sink,
                                         &s_->decoder);
}

int32_t StreamDecoder::write(const uint8_t *data, int64_t n) {
    return nibwell_stream_decoder_write(s_->decoder, data, n);
}

int32_t StreamDecoder::finish(int64_t frames) {
    return nibwell_stream_decoder_finish(s_->decoder, frames);
}

int64_t StreamDecoder::frames() const {
    return s_ && s_->decoder ? nibwell_stream_decoder_frames(s_->decoder) : 0;
}

bool StreamDecoder::xbox_stats(nibwell_xbox_stats *stats) const {
    return s_ && s_->decoder && nibwell_stream_decoder_xbox_stats(s_->decoder, stats) == NIBWELL_OK;
}

}  // namespace nibwell_cli
