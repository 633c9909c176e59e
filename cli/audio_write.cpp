// Writing PCM through libsndfile, the container chosen by the output's name.
#include "audio_write.h"

#include <sndfile.h>

#include <cstring>

#include "messages.h"

namespace nibwell_cli {
namespace {

// Picks a libsndfile format from the output's name and writes 16-bit frames to an open descriptor.
// The code from pcm_format_for goes to PcmWriter::open, followed by any number of writes and one
// close, which reports a failure to finish. write and close use the handle unchecked, so they need
// a successful open; the destructor closes a handle that close has not.
std::string extension_of(const std::string &name) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    // A dot before the last slash belongs to a directory, so out.d/take has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = name.substr(dot + 1);
    for (char &c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

}  // namespace

int pcm_format_for(const std::string &name, int channels, int rate, std::string *cause) {
    std::string ext = extension_of(name);
    // Names people use that libsndfile lists under another.
    if (ext == "aif") ext = "aiff";
    if (ext == "ogg") ext = "oga";
    if (ext.empty()) {
        *cause = "no extension to choose the output format by (e.g. .wav, .flac)";
        return 0;
    }
    int majors = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majors, sizeof majors);
    for (int i = 0; i < majors; ++i) {
        SF_FORMAT_INFO info;
        // The field carries the index in and the major format out, so it is set again on each
        // pass.
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0) continue;
        if (!info.extension || ext != info.extension) continue;
        // 16-bit PCM where the container has it, else its lossy codec.
        const int subtypes[] = {SF_FORMAT_PCM_16, SF_FORMAT_VORBIS, SF_FORMAT_OPUS,
                                SF_FORMAT_MPEG_LAYER_III};
        // The first subtype accepted together with this channel count and rate wins, so the order
        // is the preference.
        for (int sub : subtypes) {
            SF_INFO probe;
            std::memset(&probe, 0, sizeof probe);
            probe.channels = channels;
            probe.samplerate = rate;
            probe.format = info.format | sub;
            if (sf_format_check(&probe)) return probe.format;
        }
        *cause = "libsndfile cannot write 16-bit audio of this shape as ." + ext;
        return 0;
    }
    *cause = "unknown output format ." + ext;
    return 0;
}

PcmWriter::~PcmWriter() {
    if (file_) sf_close(file_);
}

bool PcmWriter::open(int fd, int format, int channels, int rate, std::string *cause) {
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    file_ = sf_open_fd(fd, SFM_WRITE, &info, 0);
    if (!file_) *cause = tidy_cause(sf_strerror(nullptr));
    return file_ != nullptr;
}

bool PcmWriter::write(const int16_t *frames, int64_t count, std::string *cause) {
    // Counts are in frames, not samples; a short write is a failure.
    if (sf_writef_short(file_, frames, count) == count) return true;
    *cause = tidy_cause(sf_strerror(file_));
    return false;
}

bool PcmWriter::close(std::string *cause) {
    int rc = sf_close(file_);
    // Cleared even when closing failed, so that the destructor does not close the handle again.
    file_ = nullptr;
    if (rc != 0) *cause = "could not finish the output";
    return rc == 0;
}

}  // namespace nibwell_cli
