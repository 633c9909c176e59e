// Audio held in memory: interleaved 16-bit frames and what they came from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nw {

struct Audio {
    std::vector<int16_t> pcm;  // frames x channels, interleaved
    int32_t channels = 0;
    int32_t rate = 0;
    int64_t frames = 0;
    int64_t clipped = 0;  // samples beyond 16 bits, clipped while converting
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

// The cause to give for a WAV file that neither reader takes, naming its tag.
std::string unsupported_wav_cause(const std::vector<uint8_t> &bytes, const std::string &cause);

// Reads a file by libsndfile only.
bool load_pcm(const std::string &path, Audio *out, std::string *cause);

// The same from bytes already in memory; `path` only tells a headerless
// stream by its name.
bool decode_adpcm(const std::vector<uint8_t> &bytes, const std::string &path, const RawShape &raw,
                  Audio *out, bool *is_adpcm, std::string *cause);

// Decodes one of the three ADPCM forms; *is_adpcm is false (and nothing is
// reported) when the file is not one of them.
bool load_adpcm(const std::string &path, const RawShape &raw, Audio *out, bool *is_adpcm,
                std::string *cause);

}  // namespace nw
