// Audio read in pieces from any input the command takes: PCM and ADPCM WAV
// by the toolkit's reader, headerless streams, and every other format by
// libsndfile; 16-bit frames out, whatever the input holds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ima4_file.h"
#include "input.h"
#include "raw_layout.h"
#include "wav_file.h"

namespace nibwell_cli {

// How to read a headerless nibble stream, which says nothing of itself.
struct RawShape {
    int32_t channels = 0;  // 0: not given
    int32_t rate = 0;
    RawLayout layout;  // --start, --nibbles, --planar
};

// True for a name the command takes as a headerless nibble stream.
bool is_raw_name(const std::string &path);

class Source {
  public:
    virtual ~Source() = default;
    // Up to `max` frames of interleaved int16: how many, 0 at the end, -1
    // with *cause (the input's error in the command's words, or what is
    // wrong with the data).
    virtual int64_t read(int16_t *out, int64_t max, std::string *cause) = 0;
    // The next frames where they lie, without a copy: how many, 0 at the
    // end, -1 with *cause; *pcm is valid until the next call.
    virtual int64_t next(const int16_t **pcm, std::string *cause) {
        own_.resize(size_t(65536 * channels));
        *pcm = own_.data();
        return read(own_.data(), 65536, cause);
    }

    int32_t channels = 0, rate = 0;
    int32_t form = 0;            // NIBWELL_FORM_* of an ADPCM input, 0 for PCM
    int64_t frames = -1;         // the exact length when known before the end
    int64_t expected = -1;       // a length to show progress against, or -1
    int64_t clipped = 0;         // samples beyond full scale, clipped to 16 bits
    WavReader *wav = nullptr;    // WAV inputs: their chunks and warnings
    Ima4Reader *ima4 = nullptr;  // IMA4 inputs: their container and loops
    // A loop libsndfile found (an AIFF instrument's sustain loop, say), in
    // frames with the end exclusive; -1 for none.
    int64_t loop_start = -1, loop_end = -1;
    std::string description;  // the format, in the command's words

    // Hands every frame left to `to`, which returns false to stop: 1 when
    // all were taken, 0 when the input failed (*cause), -1 when `to` stopped.
    virtual int drain(const std::function<bool(const int16_t *, int64_t)> &to, std::string *cause);

  private:
    std::vector<int16_t> own_;
};

// Up to the first 12 bytes of `in`, which is left at its start (a pipe
// keeping them, and what follows, until release_start): how many, or -1
// with *cause.
int64_t sniff(Input *in, uint8_t head[12], std::string *cause);

// Opens `in` as audio. False with *cause.
bool open_source(Input *in, const RawShape &raw, std::unique_ptr<Source> *out, std::string *cause);

// --channels and --rate (and --start, --nibbles, --planar) describe
// headerless streams: false with *cause
// naming them and what `description` (a file with a header) is instead.
bool shape_given_for(const RawShape &raw, bool headerless, const std::string &description,
                     std::string *cause);

// Reads until `n` frames or the end: how many, or -1 with *cause.
int64_t read_full(Source *s, int16_t *out, int64_t n, std::string *cause);

// The sources behind open_source.
std::unique_ptr<Source> wav_pcm_source(std::unique_ptr<WavReader> reader);
std::unique_ptr<Source> wav_adpcm_source(std::unique_ptr<WavReader> reader);
std::unique_ptr<Source> ima4_source(std::unique_ptr<Ima4Reader> reader);
bool raw_source(Input *in, const RawShape &raw, std::unique_ptr<Source> *out, std::string *cause);
bool c_array_source(Input *in, std::unique_ptr<Source> *out, std::string *cause);
bool sndfile_source(Input *in, std::unique_ptr<Source> *out, std::string *cause);

// The WAV formats the toolkit names: "16-bit PCM", "IMA ADPCM", ...
std::string wav_encoding_words(int32_t encoding, int32_t bits);

}  // namespace nibwell_cli
