// Audio held in memory: interleaved 16-bit frames and what they came from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "file_bytes.h"

namespace nibwell_cli {

struct Audio {
    int32_t channels = 0;
    int32_t rate = 0;
    int64_t frames = 0;
    int64_t clipped = 0;  // samples beyond full scale, clipped while converting

    // frames x channels, interleaved: in `pcm`, or for a 16-bit WAV input
    // straight from the file's mapping, which `source` keeps alive.
    const int16_t *samples() const { return view ? view : pcm.data(); }
    std::vector<int16_t> pcm;
    const int16_t *view = nullptr;
    std::shared_ptr<FileBytes> source;
};

// How to read a headerless nibble stream, which says nothing of itself.
struct RawShape {
    int32_t channels = 0;  // 0: not given
    int32_t rate = 0;
};

// True for a name the command takes as a headerless nibble stream.
bool is_raw_name(const std::string &path);

// Reads any file the command understands: the ADPCM forms by the toolkit and
// the module, everything else by libsndfile, converted to 16 bits with
// rounding to nearest and clipping. False with *cause set on failure.
bool load_audio(const std::string &path, const RawShape &raw, Audio *out, std::string *cause);

// Decodes one of the three ADPCM forms from bytes in memory; *is_adpcm is
// false (and nothing is reported) when they hold none of them. `path` only
// tells a headerless stream by its name.
bool decode_adpcm(ByteView bytes, const std::string &path, const RawShape &raw, Audio *out,
                  bool *is_adpcm, std::string *cause);

// The cause to give for a WAV file that neither reader takes, naming its tag.
std::string unsupported_wav_cause(ByteView bytes, const std::string &cause);

}  // namespace nibwell_cli
