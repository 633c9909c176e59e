// Reading audio: the ADPCM forms by the toolkit, the rest by libsndfile.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio_buffer.h"
#include "file_bytes.h"
#include "messages.h"
#include "nibwell_host.h"

namespace nibwell_cli {
namespace {

// Turns an input file's bytes into interleaved 16-bit frames. load_audio opens the file and offers
// its bytes to decode_adpcm, which takes ADPCM in WAV files and headerless streams; a plain 16-bit
// PCM WAV is then used where it lies, and the rest goes to libsndfile through callbacks over the
// same bytes. Failure is false with a cause, while decode_adpcm returning true with *is_adpcm
// false tells its caller to try the next reader.
bool ends_with(const std::string &s, const char *suffix) {
    size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[s.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// libsndfile reads from the bytes already in memory, so a file is read once.
struct Memory {
    ByteView bytes;
    // Position in bytes, kept between 0 and bytes.size by vio_seek and vio_read.
    sf_count_t at;
};

sf_count_t vio_length(void *user) {
    return sf_count_t(static_cast<Memory *>(user)->bytes.size);
}

sf_count_t vio_seek(sf_count_t offset, int whence, void *user) {
    Memory *m = static_cast<Memory *>(user);
    sf_count_t size = sf_count_t(m->bytes.size);
    sf_count_t to = whence == SEEK_SET   ? offset
                    : whence == SEEK_CUR ? m->at + offset
                                         : size + offset;
    // Seeking exactly to the end is allowed; a refused seek leaves the position as it was. With
    // 100 bytes, SEEK_END and offset -10 give 90, while offset 1 gives 101 and returns -1.
    if (to < 0 || to > size) return -1;
    m->at = to;
    return to;
}

sf_count_t vio_read(void *ptr, sf_count_t count, void *user) {
    Memory *m = static_cast<Memory *>(user);
    sf_count_t left = sf_count_t(m->bytes.size) - m->at;
    // A request past the end is shortened: with 100 bytes, at = 90 and count = 64, 10 bytes are
    // copied and the next call returns 0.
    if (count > left) count = left;
    if (count <= 0) return 0;
    std::memcpy(ptr, m->bytes.data + m->at, size_t(count));
    m->at += count;
    return count;
}

// Only fills its slot in SF_VIRTUAL_IO, since the stream is opened with SFM_READ.
sf_count_t vio_write(const void *, sf_count_t, void *) {
    return 0;
}

sf_count_t vio_tell(void *user) {
    return static_cast<Memory *>(user)->at;
}

// A null handle asks libsndfile why the last open failed, when there is no handle to ask.
std::string sndfile_cause(SNDFILE *f) {
    return tidy_cause(sf_strerror(f));
}

// Formats whose 16-bit reading in libsndfile is exact; every other one goes
// through doubles, so that 24-bit, 32-bit and float samples are rounded to
// nearest instead of truncated, and clipped instead of wrapped.
bool reads_exactly_as_short(int format) {
    int sub = format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8;
}

// Only samples beyond full scale count as clipped: a 24-bit or 32-bit
// sample just under it rounds up past 32767 without being any louder.
inline int16_t to_16(double v, int64_t *clipped) {
    double x = v * 32768.0;
    if (!(x == x)) return 0;  // NaN carries no level
    // In the default rounding mode ties go to the even neighbour: 0.5 becomes 0 and 1.5 becomes 2.
    double r = std::nearbyint(x);
    if (r > 32767.0) {
        // Tests the value before rounding: 32767.6 is stored as 32767 uncounted, while 32768.0 (an
        // input of 1.0) counts.
        if (x >= 32768.0) ++*clipped;
        return 32767;
    }
    // -32768 is a valid sample, so an input of -1.0 passes unclipped, and -32768.4 rounds back to
    // it uncounted.
    if (r < -32768.0) {
        ++*clipped;
        return -32768;
    }
    return int16_t(r);
}

bool read_sndfile(ByteView bytes, Audio *out, std::string *cause) {
    // The callbacks reach m through the pointer given to sf_open_virtual, so the handle must be
    // closed before this frame ends; both returns after a successful open do so.
    Memory m{bytes, 0};
    SF_VIRTUAL_IO io{vio_length, vio_seek, vio_read, vio_write, vio_tell};
    SF_INFO info;
    // libsndfile expects a zero format when opening for reading, except for raw data.
    std::memset(&info, 0, sizeof info);
    SNDFILE *f = sf_open_virtual(&io, SFM_READ, &info, &m);
    if (!f) {
        *cause = sndfile_cause(nullptr);
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(f);
        *cause = "no channels or no sample rate";
        return false;
    }
    out->channels = info.channels;
    out->rate = info.samplerate;
    out->clipped = 0;
    const int64_t ch = info.channels;
    const sf_count_t step = 65536;
    // The frame count is a hint (some formats only estimate it).
    if (info.frames > 0 && info.frames < (int64_t(1) << 40) / ch)
        out->pcm.reserve(size_t(info.frames * ch));
    int64_t frames = 0;
    if (reads_exactly_as_short(info.format)) {
        for (;;) {
            // sf_readf_short writes straight into pcm, so room for a whole step must exist before
            // each read; the surplus is cut off after the loop.
            out->pcm.resize(size_t((frames + step) * ch));
            sf_count_t n = sf_readf_short(f, out->pcm.data() + frames * ch, step);
            if (n <= 0) break;
            frames += n;
        }
    } else {
        std::vector<double> buf(size_t(step * ch));
        for (;;) {
            // By default libsndfile scales integer formats to the range -1.0 to 1.0, which to_16
            // expects.
            sf_count_t n = sf_readf_double(f, buf.data(), step);
            if (n <= 0) break;
            out->pcm.resize(size_t((frames + n) * ch));
            int16_t *dst = out->pcm.data() + frames * ch;
            for (int64_t i = 0; i < n * ch; ++i) dst[i] = to_16(buf[size_t(i)], &out->clipped);
            frames += n;
        }
    }
    // A read of 0 frames can mean the end or an error, so the handle's error state decides, and it
    // must be asked before sf_close. Frames read before an error stay in out.
    bool failed = sf_error(f) != SF_ERR_NO_ERROR;
    if (failed) *cause = sndfile_cause(f);
    sf_close(f);
    out->pcm.resize(size_t(frames * ch));
    out->frames = frames;
    return !failed;
}

// The bytes carry no shape, so channels and rate must both come from raw, and they are checked
// before the channel count sizes any buffer.
bool decode_raw(ByteView bytes, const RawShape &raw, Audio *out, std::string *cause) {
    if (raw.channels != 1 && raw.channels != 2) {
        *cause = "a headerless stream needs --channels 1 or 2";
        return false;
    }
    if (raw.rate < 1) {
        *cause = "a headerless stream needs --rate";
        return false;
    }
    nibwell_layout layout = {};
    layout.form = NIBWELL_FORM_RAW;
    layout.channels = raw.channels;
    const int64_t frames = nibwell_raw_frames(&layout, int64_t(bytes.size));
    out->channels = raw.channels;
    out->rate = raw.rate;
    out->frames = frames;
    out->pcm.resize(size_t(frames * raw.channels));
    const int32_t rc =
        nibwell_raw_decode(&layout, bytes.data, int64_t(bytes.size), out->pcm.data(), frames);
    if (rc != NIBWELL_OK) *cause = nibwell_strerror(rc);
    return rc == NIBWELL_OK;
}

// 16-bit PCM WAV, by far the most common input, is used where it lies in
// the mapped file: no copy, no conversion.
bool take_pcm16(ByteView bytes, const nibwell_wav_info &info, Audio *out) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The bytes will be read as int16_t in place, so frames must be packed without padding
    // (block_align 4 for stereo) and start at an aligned address. A false return leaves out
    // untouched for the libsndfile route.
    if (info.format_tag != 1 || info.bits_per_sample != 16 || info.channels < 1 || info.rate < 1 ||
        info.block_align != 2 * info.channels || (info.data_offset & 1) ||
        uintptr_t(bytes.data) % alignof(int16_t) != 0)
        return false;
    out->channels = info.channels;
    out->rate = info.rate;
    // The division drops an incomplete last frame: 1002 bytes at block_align 4 give 250 frames.
    out->frames = info.data_length / info.block_align;
    out->clipped = 0;
    out->view = reinterpret_cast<const int16_t *>(bytes.data + info.data_offset);
    return true;
#else
    (void)bytes, (void)info, (void)out;
    // WAV samples are little-endian, so without a known little-endian host they cannot be used in
    // place.
    return false;
#endif
}

}  // namespace

bool decode_adpcm(ByteView bytes, const std::string &path, const RawShape &raw, Audio *out,
                  bool *is_adpcm, std::string *cause) {
    *is_adpcm = false;
    if (looks_like_riff(bytes)) {
        nibwell_wav_info info;
        const char *reason = nullptr;
        if (nibwell_wav_parse(bytes.data, int64_t(bytes.size), &info, &reason) != NIBWELL_OK) {
            *cause = reason ? reason : "malformed WAV file";
            return false;
        }
        // A well-formed WAV of another kind is no error here; *is_adpcm stays false.
        if (info.form != NIBWELL_FORM_IMA_WAV && info.form != NIBWELL_FORM_XBOX_WAV) return true;
        *is_adpcm = true;
        out->channels = info.channels;
        out->rate = info.rate;
        out->frames = info.frames;
        out->clipped = 0;
        out->pcm.resize(size_t(info.frames * info.channels));
        int32_t rc = nibwell_decode_file(bytes.data, int64_t(bytes.size), &info, out->pcm.data(),
                                         info.frames);
        if (rc != NIBWELL_OK) {
            *cause = nibwell_strerror(rc);
            return false;
        }
        return true;
    }
    // RIFF bytes have returned by now, so a WAV named .raw is still read as a WAV. For other bytes
    // a given channel count is enough, whatever the name.
    if (raw.channels != 0 || is_raw_name(path)) {
        *is_adpcm = true;
        out->clipped = 0;
        return decode_raw(bytes, raw, out, cause);
    }
    return true;
}

// Upper-case letters in the path are folded, so TAKE.RAW matches too; the suffixes passed must be
// lower-case.
bool is_raw_name(const std::string &path) {
    return ends_with(path, ".raw") || ends_with(path, ".ima");
}

bool load_audio(const std::string &path, const RawShape &raw, Audio *out, std::string *cause) {
    auto file = std::make_shared<FileBytes>();
    if (!file->open(path, cause)) return false;
    ByteView bytes = file->view();
    bool is_adpcm = false;
    if (!decode_adpcm(bytes, path, raw, out, &is_adpcm, cause)) return false;
    if (is_adpcm) return true;
    nibwell_wav_info info;
    if (looks_like_riff(bytes) &&
        nibwell_wav_parse(bytes.data, int64_t(bytes.size), &info, nullptr) == NIBWELL_OK &&
        take_pcm16(bytes, info, out)) {
        // view points into the file's bytes, and without this reference they would be released on
        // return. The other routes fill pcm and need no source.
        out->source = file;
        return true;
    }
    if (read_sndfile(bytes, out, cause)) return true;
    // A WAV file that parsed but that libsndfile cannot read either.
    if (looks_like_riff(bytes)) *cause = unsupported_wav_cause(bytes, *cause);
    return false;
}

std::string unsupported_wav_cause(ByteView bytes, const std::string &cause) {
    nibwell_wav_info info;
    if (nibwell_wav_parse(bytes.data, int64_t(bytes.size), &info, nullptr) != NIBWELL_OK)
        return cause;
    char tag[8];
    // The mask limits the tag to four hex digits, so the text is 6 characters and a terminator,
    // within the 8 bytes. Tag 17 gives 0x0011.
    std::snprintf(tag, sizeof tag, "0x%04X", unsigned(info.format_tag) & 0xFFFFu);
    return std::string("cannot read format tag ") + tag + " (libsndfile: " + cause + ")";
}

}  // namespace nibwell_cli
