// Telling an input's format by its first bytes, and opening its reader.
#include <cstring>

#include "c_array.h"
#include "sndfile_names.h"
#include "source.h"

namespace nibwell_cli {
namespace {

// Chooses the reader for an input and opens it. open_source() sniffs up to 12 bytes, then tries
// WAV, IMA4 containers, C arrays, raw names, libsndfile and last a headerless stream, in that
// order. The input keeps its start until a reader is settled on, so a handover to the next one can
// go back to the first byte. The other functions put formats into words, check the options against
// an opened source, or loop over its frames.
bool ends_with(const std::string &s, const char *suffix) {
    size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[s.size() - n + i];
        // Only the name is lowered, so suffix must be in lower case already: "A.RAW" matches
        // ".raw".
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

}  // namespace

bool is_raw_name(const std::string &path) {
    return ends_with(path, ".raw") || ends_with(path, ".ima");
}

std::string wav_encoding_words(int32_t encoding, int32_t bits) {
    switch (encoding) {
        case NIBWELL_WAV_U8:
            return "8-bit unsigned PCM";
        case NIBWELL_WAV_S16:
            return "16-bit PCM";
        case NIBWELL_WAV_S24:
            return "24-bit PCM";
        case NIBWELL_WAV_S32:
            return "32-bit PCM";
        case NIBWELL_WAV_F32:
            return "32-bit float";
        case NIBWELL_WAV_F64:
            return "64-bit float";
        case NIBWELL_WAV_IMA:
            return "IMA ADPCM";
        case NIBWELL_WAV_XBOX:
            return "Xbox ADPCM";
        default:
            return std::to_string(bits) + "-bit samples of another encoding";
    }
}

int64_t sniff(Input *in, uint8_t head[12], std::string *cause) {
    // A pipe keeps what it gives until a reader is settled on, so that
    // another may start again from the first byte.
    in->keep_start();
    int64_t n = 0;
    // A read may give fewer bytes than asked, so this goes on until there are 12 or the input
    // ends. Bytes of head past the returned count are not set, and callers must pass that count
    // along.
    while (n < 12) {
        int64_t got = in->read(head + n, 12 - n);
        if (got < 0) {
            *cause = in->cause();
            return -1;
        }
        if (got == 0) break;
        n += got;
    }
    if (!in->seek(0)) {
        *cause = in->cause();
        return -1;
    }
    return n;
}

// Returns 1 at the end, 0 on a failure with *cause, and -1 when the consumer returned false.
int Source::drain(const std::function<bool(const int16_t *, int64_t)> &to, std::string *cause) {
    for (;;) {
        const int16_t *pcm = nullptr;
        int64_t got = next(&pcm, cause);
        if (got < 0) return 0;
        if (got == 0) return 1;
        if (!to(pcm, got)) return -1;
    }
}

bool shape_given_for(const RawShape &raw, bool headerless, const std::string &description,
                     std::string *cause) {
    const RawLayout &l = raw.layout;
    // The first option found names the complaint: with both --start and --planar given, only
    // --start is mentioned.
    const char *layout = l.start_predictor || l.start_index ? "--start"
                         : l.nibbles                        ? "--nibbles"
                         : l.planar                         ? "--planar"
                                                            : nullptr;
    if (!headerless && layout) {
        *cause = std::string(layout) + " describes a headerless stream, not " + description +
                 " (which says its own)";
        return false;
    }
    // Zero channels or a zero rate means that the option was not given.
    if (headerless || (raw.channels == 0 && raw.rate == 0)) return true;
    const char *given = raw.channels && raw.rate ? "--channels and --rate describe"
                        : raw.channels           ? "--channels describes"
                                                 : "--rate describes";
    *cause =
        std::string(given) + " a headerless stream, not " + description + " (which says its own)";
    return false;
}

// Gives fewer than n frames only when the source ends first. A failure gives -1 even if some
// frames were already written to out.
int64_t read_full(Source *s, int16_t *out, int64_t n, std::string *cause) {
    int64_t done = 0;
    while (done < n) {
        int64_t got = s->read(out + done * s->channels, n - done, cause);
        if (got < 0) return -1;
        if (got == 0) break;
        done += got;
    }
    return done;
}

bool open_source(Input *in, const RawShape &raw, std::unique_ptr<Source> *out, std::string *cause) {
    uint8_t head[12];
    const int64_t n = sniff(in, head, cause);
    if (n < 0) return false;
    if (looks_like_wav(head, n)) {
        std::unique_ptr<WavReader> reader(new WavReader());
        if (!reader->open(in, cause)) return false;
        const int32_t encoding = reader->format().encoding;
        if (encoding == NIBWELL_WAV_IMA || encoding == NIBWELL_WAV_XBOX) {
            in->release_start();
            *out = wav_adpcm_source(std::move(reader));
            return true;
        }
        if (encoding != NIBWELL_WAV_OTHER) {
            in->release_start();
            *out = wav_pcm_source(std::move(reader));
            return true;
        }
        // A-law, 12-bit and the like: libsndfile's, from the first byte.
        const int32_t tag = reader->format().format_tag;
        const int32_t bits = reader->format().bits_per_sample;
        // The tag and the bits were copied out first: the format goes with the reader, and the
        // message below needs them.
        reader.reset();
        if (!in->seek(0)) {
            *cause = in->cause();
            return false;
        }
        if (sndfile_source(in, out, cause)) return true;
        char hex[8];
        // The mask keeps the tag to four digits, so the text and its terminator take 7 characters
        // and fit hex: a tag of 6 gives 0x0006.
        std::snprintf(hex, sizeof hex, "0x%04X", unsigned(tag) & 0xFFFFu);
        *cause = std::string("WAV of format tag ") + hex + ", " + std::to_string(bits) +
                 "-bit: " + unread_wav_words();
        return false;
    }
    std::string ima4_cause;
    if (looks_like_ima4_container(head, n)) {
        // IMA4 by the toolkit's own reader; other CAF and AIFF audio, or a
        // file it refuses, by libsndfile from the first byte.
        std::unique_ptr<Ima4Reader> reader(new Ima4Reader());
        bool format_fault = false;
        if (reader->open(in, &ima4_cause, &format_fault) && reader->format().ima4) {
            in->release_start();
            *out = ima4_source(std::move(reader));
            return true;
        }
        // An open that leaves a cause without marking a format fault ends here. A marked fault, or
        // no cause at all, goes on to libsndfile.
        if (!format_fault && !ima4_cause.empty()) {
            *cause = ima4_cause;
            return false;
        }
        reader.reset();
        if (!in->seek(0)) {
            *cause = in->cause();
            return false;
        }
        if (sndfile_source(in, out, cause)) return true;
        // If the IMA4 reader left a cause, it replaces the one from libsndfile.
        if (!ima4_cause.empty()) *cause = ima4_cause;
        return false;
    }
    // WAV and IMA4 headers have been tried by now, so they win over a C array's name.
    if (looks_like_c_array(head, n) || is_c_array_name(in->label()))
        return c_array_source(in, out, cause);
    // An empty input gets past here only as a headerless stream, by --channels or by its name.
    if (n == 0 && raw.channels == 0 && !is_raw_name(in->label())) {
        *cause = "is empty";
        return false;
    }
    // A raw name skips libsndfile, yet a .raw file that starts as a WAV has already been taken as
    // one above.
    if (is_raw_name(in->label())) return raw_source(in, raw, out, cause);
    if (sndfile_source(in, out, cause)) return true;
    // --channels names a headerless stream, but libsndfile tells its formats
    // by their headers first: a FLAC reference beside a stream stays FLAC.
    if (raw.channels != 0) {
        // libsndfile may have read some of the input. The start is still kept for a pipe, because
        // sndfile_source() releases it only when it succeeds.
        if (!in->seek(0)) {
            *cause = in->cause();
            return false;
        }
        return raw_source(in, raw, out, cause);
    }
    return false;
}

}  // namespace nibwell_cli
