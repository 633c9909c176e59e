// Every format the toolkit does not read, by libsndfile through the Input:
// 16-bit and 8-bit integers as they are, the rest rounded to nearest.
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "sndfile_names.h"
#include "source.h"

namespace nibwell_cli {
namespace {

sf_count_t vio_length(void *user) {
    Input *in = static_cast<Input *>(user);
    // A pipe has no length; libsndfile then reads to the end.
    return in->seekable() ? sf_count_t(in->length()) : SF_COUNT_MAX;
}

sf_count_t vio_seek(sf_count_t offset, int whence, void *user) {
    Input *in = static_cast<Input *>(user);
    sf_count_t to = whence == SEEK_SET   ? offset
                    : whence == SEEK_CUR ? sf_count_t(in->position()) + offset
                                         : sf_count_t(in->length()) + offset;
    if (whence == SEEK_END && !in->seekable()) return -1;
    if (to < 0 || !in->seek(int64_t(to))) return -1;
    return to;
}

sf_count_t vio_read(void *ptr, sf_count_t count, void *user) {
    Input *in = static_cast<Input *>(user);
    sf_count_t done = 0;
    // libsndfile takes a short read for the end.
    while (done < count) {
        int64_t got = in->read(static_cast<uint8_t *>(ptr) + done, int64_t(count - done));
        if (got <= 0) break;
        done += got;
    }
    return done;
}

sf_count_t vio_write(const void *, sf_count_t, void *) {
    return 0;
}

sf_count_t vio_tell(void *user) {
    return sf_count_t(static_cast<Input *>(user)->position());
}

// Formats whose 16-bit reading in libsndfile is exact; every other one goes
// through doubles, so that 24-bit, 32-bit and float samples are rounded to
// nearest instead of truncated, and clipped instead of wrapped. The doubles
// are read as the toolkit reads a float WAV's bytes: little-endian hosts.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "doubles are passed as WAV bytes");
bool reads_exactly_as_short(int format) {
    int sub = format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8;
}

class SndfileSource : public Source {
  public:
    ~SndfileSource() override {
        if (file_) sf_close(file_);
    }

    bool open(Input *in, std::string *cause) {
        in_ = in;
        io_ = SF_VIRTUAL_IO{vio_length, vio_seek, vio_read, vio_write, vio_tell};
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        file_ = sf_open_virtual(&io_, SFM_READ, &info, in);
        if (!file_) {
            *cause = in->cause().empty() ? "not an audio format nibwell reads" : in->cause();
            return false;
        }
        if (info.channels < 1 || info.samplerate < 1) {
            *cause = "no channels or no sample rate";
            return false;
        }
        channels = info.channels;
        rate = info.samplerate;
        format_ = info.format;
        // Lossy formats only estimate their length; a pipe's is not known.
        const int major = info.format & SF_FORMAT_TYPEMASK;
        const bool estimated = major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG;
        if (info.frames > 0 && info.frames != SF_COUNT_MAX) {
            expected = info.frames;
            if (in->seekable() && !estimated) frames = info.frames;
        }
        description = sndfile_format_words(info.format);
        SF_INSTRUMENT inst;
        std::memset(&inst, 0, sizeof inst);
        if (sf_command(file_, SFC_GET_INSTRUMENT, &inst, sizeof inst) == SF_TRUE &&
            inst.loop_count > 0 && inst.loops[0].end > inst.loops[0].start)
            loop_start = inst.loops[0].start, loop_end = inst.loops[0].end;
        in->release_start();
        return true;
    }

    int64_t read(int16_t *out, int64_t max, std::string *cause) override {
        sf_count_t n;
        if (reads_exactly_as_short(format_)) {
            n = sf_readf_short(file_, out, max);
        } else {
            buf_.resize(size_t(max * channels));
            n = sf_readf_double(file_, buf_.data(), max);
            // The toolkit's rules, as for a 64-bit float WAV: the same
            // samples whichever reader reads a file.
            if (n > 0)
                nibwell_wav_to_int16(NIBWELL_WAV_F64,
                                     reinterpret_cast<const uint8_t *>(buf_.data()), n * channels,
                                     out, &clipped);
        }
        if (n > 0) return n;
        if (!in_->cause().empty()) {
            *cause = in_->cause();
            return -1;
        }
        if (sf_error(file_) != SF_ERR_NO_ERROR) {
            *cause = "the audio data is damaged";
            return -1;
        }
        return 0;
    }

  private:
    Input *in_ = nullptr;
    SF_VIRTUAL_IO io_;
    SNDFILE *file_ = nullptr;
    int format_ = 0;
    std::vector<double> buf_;
};

}  // namespace

bool sndfile_source(Input *in, std::unique_ptr<Source> *out, std::string *cause) {
    std::unique_ptr<SndfileSource> s(new SndfileSource());
    if (!s->open(in, cause)) return false;
    *out = std::move(s);
    return true;
}

}  // namespace nibwell_cli
