// Decoded PCM written as 16-bit WAV by the toolkit's writer, or handed to
// libsndfile's writer for another format.
#include "sink.h"

namespace nibwell_cli {
namespace {

// Gives decoded PCM a destination behind the PcmSink interface: a 16-bit WAV through WavWriter, or
// the libsndfile sink when a format number is given. Callers hold just the interface, so writing
// and finishing look the same for both.
class WavPcmSink : public PcmSink {
  public:
    bool open(Output *out, const SinkShape &shape, const std::vector<nibwell_wav_chunk> &chunks,
              std::string *cause) {
        nibwell_wav_settings s = {};
        s.encoding = NIBWELL_WAV_S16;
        s.channels = shape.channels;
        s.rate = shape.rate;
        s.drop_chunks = shape.drop_chunks ? 1 : 0;
        s.frames = shape.frames;
        return writer_.open(s, out, chunks, cause);
    }
    bool write(const int16_t *pcm, int64_t frames, std::string *cause) override {
        return writer_.write_pcm16(pcm, frames, cause);
    }
    bool finish(const std::vector<nibwell_wav_chunk> &chunks, std::string *cause) override {
        // This sink keeps no count of its own, so -1 goes where CodedSink passes the coded length.
        return writer_.finish(-1, chunks, cause);
    }
    std::vector<std::string> new_warnings() override { return writer_.new_warnings(); }

  private:
    WavWriter writer_;
};

}  // namespace

bool open_pcm_sink(Output *out, int sndfile_format, const SinkShape &shape,
                   const std::vector<nibwell_wav_chunk> &chunks, std::unique_ptr<PcmSink> *sink,
                   std::string *cause) {
    // pcm_format_for also returns 0 when it fails, so a caller has to stop on that failure first,
    // or it would get a WAV here.
    if (sndfile_format == 0) {
        std::unique_ptr<WavPcmSink> s(new WavPcmSink());
        // *sink is filled after a successful open, so on failure the caller's pointer is
        // unchanged.
        if (!s->open(out, shape, chunks, cause)) return false;
        *sink = std::move(s);
        return true;
    }
    return open_sndfile_sink(out, sndfile_format, shape, sink, cause);
}

}  // namespace nibwell_cli
